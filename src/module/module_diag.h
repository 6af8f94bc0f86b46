// korvel.module.diag.get: the live diagnostics of the transceiver module in a port.
#ifndef KORVEL_MODULE_MODULE_DIAG_H
#define KORVEL_MODULE_MODULE_DIAG_H

#include <stdint.h>

struct CommandCall;

int32_t korvel_ModuleDiagGet(const CommandCall &call);

#endif
