// korvel.pxq.rollback and korvel.pxq.list.
#include "channel/request.h"
#include "frame/check_status.h"
#include "frame/command_checks.h"
#include "frame/device_table.h"
#include "frame/command_table.h"
#include "frame/print.h"
#include "frame/command_bodies.h"
#include "package/pxq_common.h"

namespace {

// PortRequest sub-command 16; nothing but the sub-command word is written.
constexpr uint32_t kRollbackSubCommand = 16;

} // namespace

// On a family that resets, the command sends nothing without -f: it says that the device will
// reset and returns -1. Otherwise the request is sent, the reset waited for, and one result
// message printed.
int32_t korvel_PxqRollback(const CommandCall &call) {
    const int32_t row = call.port;
    const PxqFamily *family = korvel_FindPxqFamily(g_DeviceTable.rows[row].family);
    if (family != nullptr && family->resets && !call.options.flag('f')) {
        korvel_PrintLine("This will replace the active package and reset the device.");
        korvel_PrintLine(
            "To replace the active package and reset device, execute command with option \"-f\"");
        return -1;
    }

    PortRequest.setSubCommand(kRollbackSubCommand);
    int32_t rc = korvel_SendPortRequest(row, PortRequest);
    // The last argument is false here, where the port commands pass true for the status message;
    // the family's own result line is printed below instead.
    int32_t status = korvel_CheckStatus(rc, PortRequest.driverStatus(), false);
    // A refused rollback is waited for as well: the device may have begun its reset.
    if (!korvel_WaitForReset(row)) {
        // A device that does not answer in time overrides whatever the request returned, even 0.
        status = DRV_ERR_MGMT;
    }
    korvel_PrintPxqResult(PxqCommand::kRollback, *family, status);
    return status;
}

int32_t korvel_PxqList(const CommandCall &call) {
    const int32_t deviceCount = call.deviceCount;
    korvel_PrintPxqListHeader();
    for (int32_t row = 0; row < deviceCount && row < kDeviceTableRows; ++row) {
        if (!korvel_VerifyNicDriver(row, kPxqFamilies)) {
            continue;
        }
        const char *vmnic = g_DeviceTable.rows[row].name;
        // Each reply lies in the shared QueryRequest, so its lines are printed before the next
        // row's query. A null reply skips only that port.
        const RequestBuffer *reply = korvel_GetPxqList(vmnic, deviceCount);
        if (reply != nullptr) {
            korvel_PrintPxqListLines(*reply, vmnic);
        }
    }
    return 0;
}
