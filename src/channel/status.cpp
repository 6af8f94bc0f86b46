#include "channel/status.h"

#include <stddef.h>

#include "frame/print.h"

namespace {

// Driver statuses with a message of their own; a null message means none is printed.
// Every other non-zero status gets the generic driver message.
struct StatusMessage {
    int32_t status;
    const char *line;
};

constexpr StatusMessage kStatusMessages[] = {
    {DRV_ERR_TPS_ENABLED,
     "Setting link privilege is not supported while the Total Port Shutdown feature is enabled."},
    {DRV_ERR_NOT_PORT0, nullptr},
    {DRV_ERR_RESET_IN_PROGRESS, "ERROR: Reset in progress."},
    {DRV_ERR_NOT_SUPPORTED, nullptr},
    {DRV_ERR_DEVICE_UNSUPPORTED, "ERROR: Device is not supported!"},
};

} // namespace

int32_t korvel_CheckStatus(int32_t platformStatus, int32_t driverStatus, bool print) {
    if (platformStatus == 0 && driverStatus == 0) {
        return 0;
    }
    if (platformStatus != 0) {
        korvel_Print("ERROR: Unable to get/set info from the kernel, Status: %d.\n",
                     platformStatus);
        return platformStatus;
    }
    if (!print) {
        return driverStatus;
    }
    for (const StatusMessage &row : kStatusMessages) {
        if (row.status == driverStatus) {
            if (row.line != nullptr) {
                korvel_PrintLine("%s", row.line);
            }
            return driverStatus;
        }
    }
    korvel_Print("ERROR: Unable to get/set info from the driver, Status: %d,\n", driverStatus);
    return driverStatus;
}
