// Loopback on the VMDQ VSIs of a port.
#ifndef KORVEL_PORT_VMDQ_H
#define KORVEL_PORT_VMDQ_H

#include <stdint.h>

int32_t korvel_MiscVmdqLb(int argc, char **argv, int32_t deviceCount);

#endif
