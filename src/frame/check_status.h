// The standard message of a request's outcome, printed: what every command does with a
// status it does not test itself.
#ifndef KORVEL_FRAME_CHECK_STATUS_H
#define KORVEL_FRAME_CHECK_STATUS_H

#include <stdint.h>

#include "channel/status.h"

// Folds the management call's status and the driver status word into one result and,
// with print on, prints the standard message for it. A failed call is always reported.
int32_t korvel_CheckStatus(int32_t platformStatus, int32_t driverStatus, bool print);

#endif
