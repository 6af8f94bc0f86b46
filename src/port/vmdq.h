// Loopback on the VMDQ VSIs of a port.
#ifndef KORVEL_PORT_VMDQ_H
#define KORVEL_PORT_VMDQ_H

#include <stdint.h>

struct CommandCall;

int32_t korvel_MiscVmdqLb(const CommandCall &call);

#endif
