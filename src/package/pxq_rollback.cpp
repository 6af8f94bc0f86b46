// korvel.pxq.rollback and korvel.pxq.list.
#include "channel/request.h"
#include "channel/status.h"
#include "frame/command_checks.h"
#include "frame/device_table.h"
#include "frame/command_table.h"
#include "frame/print.h"
#include "package/pxq.h"
#include "package/pxq_common.h"

namespace {

// PortRequest sub-command 16; nothing but the sub-command word is written.
constexpr uint32_t kRollbackSubCommand = 16;

constexpr PxqText kSolqRollbackFailed = {
    "ERROR: Unable to rollback to the OS default PXQ package. Status = %d\n", PxqArgs::kStatus};

// Any other status: the last row. The two families spell the verb differently.
constexpr PxqResultRow kRollbackResults[] = {
    {DRV_OK,
     {"PXQ profile successfully rolled back.\n", PxqArgs::kNone},
     {"The OS default PXQ package is now active\n", PxqArgs::kNone}},
    {DRV_ERR_MGMT, kPxqMgmtFailure, kPxqMgmtFailure},
    {DRV_ERR_IO, kPxqIoFailure, kPxqIoFailure},
    {DRV_ERR_NOT_FOUND, {"ERROR: PXQ %s does not exist.\n", PxqArgs::kWord}, kSolqRollbackFailed},
    {DRV_ERR_NOT_PORT0, kPxqNotPort0, kPxqNoText},
    {DRV_ERR_RESET_IN_PROGRESS, kPxqResetInProgress, kPxqResetInProgress},
    {0,
     {"ERROR: Unable to roll back PXQ profile, status = %d\n", PxqArgs::kStatus},
     kSolqRollbackFailed},
};

} // namespace

int32_t korvel_PxqRollback(const CommandCall &call) {
    const int32_t row = call.port;
    uint32_t family = g_DeviceTable.rows[row].family;
    if (family == kFamilySolq && !call.options.flag('f')) {
        korvel_PrintLine("This will replace the active package and reset the device.");
        korvel_PrintLine(
            "To replace the active package and reset device, execute command with option \"-f\"");
        return -1;
    }

    PortRequest.setSubCommand(kRollbackSubCommand);
    int32_t rc = korvel_SendPortRequest(row, PortRequest);
    int32_t status = korvel_CheckStatus(rc, PortRequest.driverStatus(), false);
    // A refused rollback is waited for as well: the device may have begun its reset.
    if (!korvel_WaitForReset(row)) {
        status = DRV_ERR_MGMT;
    }
    korvel_PrintPxqResult(kRollbackResults, sizeof kRollbackResults / sizeof kRollbackResults[0],
                          family, status);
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
        const RequestBuffer *reply = korvel_GetPxqList(vmnic, deviceCount);
        if (reply != nullptr) {
            korvel_PrintPxqListLines(*reply, vmnic);
        }
    }
    return 0;
}
