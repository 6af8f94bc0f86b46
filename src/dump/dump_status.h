// What a driver status of a debug-dump read means to the administrator.
#ifndef KORVEL_DUMP_DUMP_STATUS_H
#define KORVEL_DUMP_DUMP_STATUS_H

#include <stdint.h>

// 0 for DRV_OK; -1 for any other status, after its message when it has one.
int32_t korvel_CheckDbgDumpStatus(int32_t status);

#endif
