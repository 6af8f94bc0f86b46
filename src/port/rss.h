// RSS information of a port.
#ifndef KORVEL_PORT_RSS_H
#define KORVEL_PORT_RSS_H

#include <stdint.h>

int32_t korvel_RssGet(int argc, char **argv, int32_t deviceCount);

#endif
