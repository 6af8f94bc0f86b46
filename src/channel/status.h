// The one way the outcome of a request is judged, by the driver status codes: a value, the
// result and its standard message, which the caller prints or keeps.
#ifndef KORVEL_CHANNEL_STATUS_H
#define KORVEL_CHANNEL_STATUS_H

#include <stddef.h>
#include <stdint.h>

#include "korvel_drivers.h"

// A standard message: "ERROR: " when `error`, the sentence, ", Status: <result>" when
// `numbered`, then `stop`.
struct StatusMessage {
    bool error;
    const char *sentence; // null: the outcome has nothing to say
    bool numbered;
    const char *stop; // "" when the sentence ends itself
};

struct StatusOutcome {
    int32_t result; // 0, the platform status or the driver status
    StatusMessage message;
};

// Folds the management call's status and the driver status word into one result with its
// standard message. A failed call always has its message; with `withMessage` off, a driver
// refusal has none.
StatusOutcome korvel_JudgeStatus(int32_t platformStatus, int32_t driverStatus,
                                 bool withMessage = true);

// The message as it is printed, without its line feed; "" for none.
void korvel_StatusLine(const StatusOutcome &outcome, char *out, size_t size);

// The standard message of a failed request as one sentence for a Reason field, without its
// "ERROR: "; a refusal without a message of its own gives its code.
void korvel_DescribeStatus(int32_t platformStatus, int32_t driverStatus, char *out, size_t size);

#endif
