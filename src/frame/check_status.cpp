/*
 * Judges a request's two statuses, prints the message if any and returns the result.
 */
#include "frame/check_status.h"

#include "frame/print.h"

int32_t korvel_CheckStatus(int32_t platformStatus, int32_t driverStatus, bool print) {
    const StatusOutcome outcome = korvel_JudgeStatus(platformStatus, driverStatus, print);
    // `print` takes effect only through korvel_JudgeStatus; a null sentence prints nothing.
    if (outcome.message.sentence != nullptr) {
        char line[256];
        korvel_StatusLine(outcome, line, sizeof line);
        korvel_PrintLine("%s", line);
    }
    return outcome.result;
}
