// Link privilege commands.
#ifndef KORVEL_PORT_LINK_H
#define KORVEL_PORT_LINK_H

#include <stdint.h>

struct CommandCall;

int32_t korvel_AdminLinkSet(const CommandCall &call);
int32_t korvel_AdminLinkGet(const CommandCall &call);
int32_t korvel_AdminLinkList(const CommandCall &call);

#endif
