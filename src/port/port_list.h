// korvel.port.list: one Port structure per port with its PCI location, FEC modes, link
// privilege, active package and module kind, from the requests the other commands send.
#ifndef KORVEL_PORT_PORT_LIST_H
#define KORVEL_PORT_PORT_LIST_H

#include <stdint.h>

#include "frame/structure_output.h"

struct CommandCall;

int32_t korvel_PortList(const CommandCall &call);

#endif
