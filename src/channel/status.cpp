/*
 * Turns the two statuses of a request into one result and renders its message in two forms.
 * korvel_JudgeStatus picks the result and a message, either a fixed one or one from the status
 * table. korvel_StatusLine formats such an outcome as a printed line, while korvel_DescribeStatus
 * does its own judging and writes a sentence. No state is kept between calls.
 */
#include "channel/status.h"

#include <stdio.h>

namespace {

// Driver statuses with a message of their own; a null sentence means none is printed.
// Every other non-zero status gets the generic driver message.
struct StatusRow {
    int32_t status;
    StatusMessage message;
};

constexpr StatusRow kStatusMessages[] = {
    {DRV_ERR_TPS_ENABLED,
     {false,
      "Setting link privilege is not supported while the Total Port Shutdown feature is enabled",
      false, "."}},
    {DRV_ERR_NOT_PORT0, {}},
    {DRV_ERR_RESET_IN_PROGRESS, {true, "Reset in progress", false, "."}},
    {DRV_ERR_NOT_SUPPORTED, {}},
    {DRV_ERR_DEVICE_UNSUPPORTED, {true, "Device is not supported!", false, ""}},
};

constexpr StatusMessage kPlatformMessage = {true, "Unable to get/set info from the kernel", true,
                                            "."};
constexpr StatusMessage kDriverMessage = {true, "Unable to get/set info from the driver", true,
                                          ","};

} // namespace

StatusOutcome korvel_JudgeStatus(int32_t platformStatus, int32_t driverStatus, bool withMessage) {
    if (platformStatus == 0 && driverStatus == 0) {
        return {0, {}};
    }
    // The call's own failure wins, as the driver word may then be left from an earlier exchange:
    // -1 with 7 gives -1.
    if (platformStatus != 0) {
        return {platformStatus, kPlatformMessage};
    }
    if (!withMessage) {
        return {driverStatus, {}};
    }
    for (const StatusRow &row : kStatusMessages) {
        // A row with an empty message still ends the search, so that status stays silent instead
        // of getting the generic text.
        if (row.status == driverStatus) {
            return {driverStatus, row.message};
        }
    }
    return {driverStatus, kDriverMessage};
}

void korvel_StatusLine(const StatusOutcome &outcome, char *out, size_t size) {
    const StatusMessage &m = outcome.message;
    if (size == 0) {
        return;
    }
    out[0] = '\0';
    if (m.sentence == nullptr) {
        return;
    }
    // The longest text, ", Status: -2147483648", takes 22 bytes with its NUL.
    char number[32] = "";
    if (m.numbered) {
        snprintf(number, sizeof number, ", Status: %d", static_cast<int>(outcome.result));
    }
    snprintf(out, size, "%s%s%s%s", m.error ? "ERROR: " : "", m.sentence, number, m.stop);
}

void korvel_DescribeStatus(int32_t platformStatus, int32_t driverStatus, char *out, size_t size) {
    const StatusOutcome outcome = korvel_JudgeStatus(platformStatus, driverStatus);
    const StatusMessage &m = outcome.message;
    // Judged with messages on, so a null sentence means a silent row, or two zero statuses.
    if (m.sentence == nullptr) {
        snprintf(out, size, "The driver answered status %d.", static_cast<int>(driverStatus));
    } else if (m.numbered) {
        snprintf(out, size, "%s, Status: %d.", m.sentence, static_cast<int>(outcome.result));
    } else {
        snprintf(out, size, "%s.", m.sentence);
    }
}
