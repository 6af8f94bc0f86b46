// korvel.module.diag.get: the live diagnostics of the transceiver module in a port.
#ifndef KORVEL_MODULE_MODULE_DIAG_H
#define KORVEL_MODULE_MODULE_DIAG_H

#include <stdint.h>

int32_t korvel_ModuleDiagGet(int argc, char **argv, int32_t deviceCount);

#endif
