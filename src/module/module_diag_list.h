// korvel.module.diag.list: one ModuleDiagnostics structure per port, with the module's
// identity, its weakest readings, the margins to its low thresholds and a verdict.
#ifndef KORVEL_MODULE_MODULE_DIAG_LIST_H
#define KORVEL_MODULE_MODULE_DIAG_LIST_H

#include <stdint.h>

#include "frame/structure_output.h"

struct CommandCall;

int32_t korvel_ModuleDiagList(const CommandCall &call);

#endif
