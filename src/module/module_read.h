// korvel.module.read: the memory map of the transceiver module in a port, field by field.
#ifndef KORVEL_MODULE_MODULE_READ_H
#define KORVEL_MODULE_MODULE_READ_H

#include <stdint.h>

struct CommandCall;

int32_t korvel_ModuleRead(const CommandCall &call);

#endif
