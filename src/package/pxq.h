// PXQ package commands: load a package from the host's store, roll it back, list the active
// packages.
#ifndef KORVEL_PACKAGE_PXQ_H
#define KORVEL_PACKAGE_PXQ_H

#include <stdint.h>

struct CommandCall;

int32_t korvel_PxqLoad(const CommandCall &call);
int32_t korvel_PxqRollback(const CommandCall &call);
int32_t korvel_PxqList(const CommandCall &call);

#endif
