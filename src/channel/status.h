// The one way the outcome of a request is judged, by the driver status codes.
#ifndef KORVEL_CHANNEL_STATUS_H
#define KORVEL_CHANNEL_STATUS_H

#include <stdint.h>

#include "korvel_drivers.h"

// Folds the management call's status and the driver status word into one result and,
// with print on, prints the standard message for it. A failed call is always reported.
int32_t korvel_CheckStatus(int32_t platformStatus, int32_t driverStatus, bool print);

#endif
