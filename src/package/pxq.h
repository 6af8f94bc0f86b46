// PXQ package commands: load a package from the host's store, roll it back, list the active
// packages.
#ifndef KORVEL_PACKAGE_PXQ_H
#define KORVEL_PACKAGE_PXQ_H

#include <stdint.h>

int32_t korvel_PxqLoad(int argc, char **argv, int32_t deviceCount);
int32_t korvel_PxqRollback(int argc, char **argv, int32_t deviceCount);
int32_t korvel_PxqList(int argc, char **argv, int32_t deviceCount);

#endif
