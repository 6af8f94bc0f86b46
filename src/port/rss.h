// RSS information of a port.
#ifndef KORVEL_PORT_RSS_H
#define KORVEL_PORT_RSS_H

#include <stdint.h>

struct CommandCall;

int32_t korvel_RssGet(const CommandCall &call);

#endif
