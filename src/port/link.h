// Link privilege commands.
#ifndef KORVEL_PORT_LINK_H
#define KORVEL_PORT_LINK_H

#include <stdint.h>

int32_t korvel_AdminLinkSet(int argc, char **argv, int32_t deviceCount);
int32_t korvel_AdminLinkGet(int argc, char **argv, int32_t deviceCount);
int32_t korvel_AdminLinkList(int argc, char **argv, int32_t deviceCount);

#endif
