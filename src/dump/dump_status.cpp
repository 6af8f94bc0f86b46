/*
 * Reduces the driver status of a debug-dump read to 0 or -1, taking the line to print from a small
 * table.
 */
#include "dump/dump_status.h"

#include "channel/status.h"
#include "frame/print.h"

namespace {

struct DbgDumpStatusMessage {
    int32_t status;
    const char *line;
};

// Every other non-zero status fails without a message.
constexpr DbgDumpStatusMessage kDbgDumpStatusMessages[] = {
    {DRV_ERR_MGMT, "ERROR: Failed to dump debug data"},
    {DRV_ERR_FW_UNSUPPORTED, "ERROR: Debug dump operation is not supported by current firmware"},
    {DRV_ERR_NOT_SUPPORTED, "ERROR: Debug dump operation is not supported by the current hardware"},
    {DRV_ERR_DEVICE_UNSUPPORTED, "ERROR: Debug dump operation is not supported by the driver"},
};

} // namespace

int32_t korvel_CheckDbgDumpStatus(int32_t status) {
    if (status == DRV_OK) {
        return 0;
    }
    for (const DbgDumpStatusMessage &row : kDbgDumpStatusMessages) {
        if (row.status == status) {
            // Passed as an argument, so a percent sign in a message stays plain text.
            korvel_PrintLine("%s", row.line);
        }
    }
    // Reached with or without a matching row, so the caller cannot tell which status failed.
    return -1;
}
