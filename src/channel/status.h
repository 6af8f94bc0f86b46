// Driver status codes and the one way the outcome of a request is judged.
#ifndef KORVEL_CHANNEL_STATUS_H
#define KORVEL_CHANNEL_STATUS_H

#include <stdint.h>

enum DriverStatus : int32_t {
    DRV_OK = 0,
    DRV_ERR_MGMT = 1,
    DRV_ERR_FW_UNSUPPORTED = 2,
    DRV_ERR_NOT_SUPPORTED = 4,
    DRV_ERR_IO = 8,
    DRV_ERR_DEVICE_UNSUPPORTED = 16,
    DRV_ERR_NO_MEMORY = 32,
    DRV_ERR_PERSISTENT_TRUST = 128,
    DRV_ERR_TPS_ENABLED = 256,
    DRV_ERR_EXISTS = 512,
    DRV_ERR_NOT_FOUND = 1024,
    DRV_ERR_NOT_PORT0 = 2048,
    DRV_ERR_RESET_IN_PROGRESS = 4096,
};

// Folds the management call's status and the driver status word into one result and,
// with print on, prints the standard message for it. A failed call is always reported.
int32_t korvel_CheckStatus(int32_t platformStatus, int32_t driverStatus, bool print);

#endif
