/*
 * Queries a port's package list and prints it, waits for a device to answer after a reset and
 * turns a command's status into a message. Requests go through the shared QueryRequest and
 * DeviceInfoRequest buffers, so a list reply has to be read before the next query overwrites it.
 * For printing, the record count is capped, then each record is copied into a PxqRecord and its
 * texts are kept to one row. The family row decides whether there is a wait and which messages
 * replace the shared ones.
 */
#include "package/pxq_common.h"

#include <unistd.h>

#include "channel/request.h"
#include "channel/status.h"
#include "frame/command_checks.h"
#include "frame/device_table.h"
#include "frame/print.h"

namespace {

// DeviceInfoRequest sub-command 3, the device information query: it answers again once the
// device is back from its reset.
constexpr uint32_t kDeviceInfoSubCommand = 3;
// With a pause of one second after each try, a device that stays silent holds the caller for about
// 30 seconds or more.
constexpr int kResetTries = 30;
constexpr unsigned kResetPollSeconds = 1;

// QueryRequest sub-command 2, the package list: the count at 4, then 230-byte records from 8.
constexpr uint32_t kPxqListSubCommand = 2;
constexpr uint32_t kPxqCountOffset = 4;
constexpr uint32_t kPxqRecordsOffset = 8;
constexpr uint32_t kPxqRecordSize = 230;

// Fields of a record, packed at unaligned offsets.
constexpr uint32_t kRecordNameOffset = 0;
constexpr uint32_t kRecordDevIdOffset = 64;
constexpr uint32_t kRecordTrackIdOffset = 66;
constexpr uint32_t kRecordPciOffset = 70;
constexpr uint32_t kRecordVersionOffset = 198;

constexpr PxqCommand kLoad = PxqCommand::kLoad;
constexpr PxqCommand kRollback = PxqCommand::kRollback;

// The messages both families give; a family's overrides come first.
constexpr PxqResult kPxqResults[] = {
    {kLoad, false, DRV_OK, PxqMessage::kLoaded},
    {kLoad, false, DRV_ERR_MGMT, PxqMessage::kMgmtFailure},
    {kLoad, false, DRV_ERR_NOT_SUPPORTED, PxqMessage::kNotSupported},
    {kLoad, false, DRV_ERR_IO, PxqMessage::kIoFailure},
    {kLoad, false, DRV_ERR_NO_MEMORY, PxqMessage::kNoMemory},
    {kLoad, false, DRV_ERR_EXISTS, PxqMessage::kExists},
    {kLoad, false, DRV_ERR_NOT_PORT0, PxqMessage::kNotPort0},
    {kLoad, false, DRV_ERR_RESET_IN_PROGRESS, PxqMessage::kResetInProgress},
    {kLoad, true, 0, PxqMessage::kLoadFailed},
    {kRollback, false, DRV_OK, PxqMessage::kRolledBack},
    {kRollback, false, DRV_ERR_MGMT, PxqMessage::kMgmtFailure},
    {kRollback, false, DRV_ERR_IO, PxqMessage::kIoFailure},
    {kRollback, false, DRV_ERR_NOT_FOUND, PxqMessage::kDoesNotExist},
    {kRollback, false, DRV_ERR_NOT_PORT0, PxqMessage::kNotPort0},
    {kRollback, false, DRV_ERR_RESET_IN_PROGRESS, PxqMessage::kResetInProgress},
    {kRollback, true, 0, PxqMessage::kRollBackFailed},
};

// solq says nothing about port 0 and speaks of the OS default package after a rollback.
constexpr PxqResult kSolqResults[] = {
    {kLoad, false, DRV_ERR_NOT_PORT0, PxqMessage::kNone},
    {kRollback, false, DRV_OK, PxqMessage::kOsDefaultActive},
    {kRollback, false, DRV_ERR_NOT_FOUND, PxqMessage::kOsDefaultRollbackFailed},
    {kRollback, false, DRV_ERR_NOT_PORT0, PxqMessage::kNone},
    {kRollback, true, 0, PxqMessage::kOsDefaultRollbackFailed},
};

// The final pair is a family's override rows and their count; tolvn has none, and its count of 0
// keeps the search loop from touching the null pointer.
constexpr PxqFamily kPxqFamilyTable[] = {
    {kFamilyTolvn, "/store/vorka/tolvn/pxq/", 102400, "profile", false, nullptr, 0},
    {kFamilySolq, "/store/vorka/solq/pxq/", 2097152, "package", true, kSolqResults,
     sizeof kSolqResults / sizeof kSolqResults[0]},
};

// The row for the status, else the command's row for any other status; null when none.
const PxqResult *korvel_FindPxqResult(const PxqResult *rows, size_t count, PxqCommand command,
                                      int32_t status, bool anyOther) {
    for (size_t i = 0; i < count; ++i) {
        // A fallback row's status of 0 is a filler: the anyOther search doesn't compare it, and
        // the exact search skips such rows, so it can't be taken for a real status of 0.
        if (rows[i].command == command && rows[i].anyOther == anyOther &&
            (anyOther || rows[i].status == status)) {
            return &rows[i];
        }
    }
    return nullptr;
}

void korvel_PrintPxqMessage(PxqMessage message, const char *word, int32_t status) {
    switch (message) {
    case PxqMessage::kNone:
        // No output: solq maps the port 0 status here for both commands, and a status without any
        // row would end here too.
        break;
    case PxqMessage::kLoaded:
        korvel_Print("PXQ %s successfully loaded.\n", word);
        break;
    case PxqMessage::kMgmtFailure:
        korvel_PrintLine("ERROR: Management interface failure.");
        break;
    case PxqMessage::kNotSupported:
        korvel_Print("ERROR: PXQ %s is not supported by the device.\n", word);
        break;
    case PxqMessage::kIoFailure:
        korvel_PrintLine("ERROR: NIC input/output operation failure.");
        break;
    case PxqMessage::kNoMemory:
        korvel_Print("ERROR: Not enough memory to store PXQ %s.\n", word);
        break;
    case PxqMessage::kExists:
        korvel_Print("ERROR: PXQ %s already loaded or overlaps with existing one.\n", word);
        break;
    case PxqMessage::kNotPort0:
        korvel_PrintLine("ERROR: Any PXQ operation can only be used on port 0 of a NIC\nPlease "
                         "use \"esxcli network nic list\" to determine port 0.");
        break;
    case PxqMessage::kResetInProgress:
        korvel_PrintLine("ERROR: Reset in progress.");
        break;
    case PxqMessage::kLoadFailed:
        korvel_Print("ERROR: Unable to load PXQ %s, status = %d\n", word, status);
        break;
    case PxqMessage::kRolledBack:
        // The fixed word fits because solq has its own rows for a successful rollback and for the
        // rollback fallback, which leaves this text and the one for kRollBackFailed to tolvn.
        korvel_PrintLine("PXQ profile successfully rolled back.");
        break;
    case PxqMessage::kDoesNotExist:
        korvel_Print("ERROR: PXQ %s does not exist.\n", word);
        break;
    case PxqMessage::kRollBackFailed:
        korvel_Print("ERROR: Unable to roll back PXQ profile, status = %d\n", status);
        break;
    case PxqMessage::kOsDefaultActive:
        korvel_PrintLine("The OS default PXQ package is now active");
        break;
    case PxqMessage::kOsDefaultRollbackFailed:
        korvel_Print("ERROR: Unable to rollback to the OS default PXQ package. Status = %d\n",
                     status);
        break;
    }
}

} // namespace

bool korvel_WaitForReset(int32_t row) {
    if (row < 0 || row >= kDeviceTableRows) {
        return false;
    }
    const PxqFamily *family = korvel_FindPxqFamily(g_DeviceTable.rows[row].family);
    if (family == nullptr || !family->resets) {
        // A family that doesn't reset needs no wait, so it counts as recovered without any request
        // being sent.
        return true;
    }
    for (int attempt = 1; attempt <= kResetTries; ++attempt) {
        DeviceInfoRequest.clear();
        DeviceInfoRequest.setSubCommand(kDeviceInfoSubCommand);
        int32_t rc = korvel_SendPortRequest(row, DeviceInfoRequest);
        int32_t status = korvel_CheckStatus(rc, DeviceInfoRequest.driverStatus(), false);
        // The pause comes before the status is tested, so even a success on the first try takes a
        // second.
        sleep(kResetPollSeconds);
        if (status == 0) {
            return true;
        }
    }
    korvel_PrintLine("ERROR: Driver was not able to recover after the reset.");
    return false;
}

// Null stands for a missing port name, a port that wasn't found or a failed query. Otherwise the
// result points to the shared buffer itself, not to a copy, so the caller must not free it.
const RequestBuffer *korvel_GetPxqList(const char *vmnic, int32_t deviceCount) {
    if (vmnic == nullptr) {
        return nullptr;
    }
    int32_t row = korvel_FindCommandPort(vmnic, deviceCount, kPxqFamilies);
    if (row < 0) {
        return nullptr;
    }
    int32_t rc = 0;
    int32_t status = 0;
    if (!korvel_QueryPxqList(row, rc, status)) {
        korvel_CheckStatus(rc, status, true);
        return nullptr;
    }
    return &QueryRequest;
}

// Both codes are handed out on failure too, so that the caller can report them; only two zeros
// mean that QueryRequest holds a list.
bool korvel_QueryPxqList(int32_t row, int32_t &platformStatus, int32_t &driverStatus) {
    QueryRequest.setSubCommand(kPxqListSubCommand);
    platformStatus = korvel_SendPortRequest(row, QueryRequest);
    driverStatus = QueryRequest.driverStatus();
    return platformStatus == 0 && driverStatus == 0;
}

uint32_t korvel_PxqRecordCount(const RequestBuffer &reply) {
    // The count comes from the driver's reply, so it is capped at kPxqMaxRecords. That bounds the
    // index a loop over the records can reach; records past the cap are left out.
    uint32_t count = reply.u32(kPxqCountOffset);
    return count < kPxqMaxRecords ? count : kPxqMaxRecords;
}

void korvel_ReadPxqRecord(const RequestBuffer &reply, uint32_t index, PxqRecord &record) {
    // Records follow one another without padding: record 1 starts at 8 + 230 = 238, its track id
    // is at 304 and its version at 436. Callers keep index below korvel_PxqRecordCount.
    uint32_t base = kPxqRecordsOffset + kPxqRecordSize * index;
    reply.text(base + kRecordNameOffset, kPxqNameWidth, record.name, sizeof record.name);
    record.devId = reply.u16(base + kRecordDevIdOffset);
    record.trackId = reply.u32(base + kRecordTrackIdOffset);
    reply.text(base + kRecordPciOffset, kPxqPciWidth, record.pci, sizeof record.pci);
    reply.text(base + kRecordVersionOffset, kPxqVersionWidth, record.version,
               sizeof record.version);
}

void korvel_PrintPxqListHeader() {
    korvel_PrintLine("DevID    D:B:S.F     DevName   TrackID     Version   Name");
    korvel_Print("-----  ------------  -------  ----------  ---------  ----");
    korvel_PrintLine("----------");
}

void korvel_PrintPxqListLines(const RequestBuffer &reply, const char *vmnic) {
    uint32_t count = korvel_PxqRecordCount(reply);
    for (uint32_t index = 0; index < count; ++index) {
        PxqRecord record;
        korvel_ReadPxqRecord(reply, index, record);
        // One record, one row, whatever bytes the driver's texts hold.
        korvel_KeepOnOneLine(record.name);
        korvel_KeepOnOneLine(record.pci);
        korvel_KeepOnOneLine(record.version);
        // The widths are minimums: a longer text pushes the later columns to the right instead of
        // being cut. The name comes last, so its length shifts nothing.
        korvel_Print("%5d  %8s  %7s  0x%08x  %9s  %s\n", record.devId, record.pci, vmnic,
                     record.trackId, record.version, record.name);
    }
}

const PxqFamily *korvel_FindPxqFamily(uint32_t family) {
    for (const PxqFamily &row : kPxqFamilyTable) {
        if (row.family == family) {
            return &row;
        }
    }
    return nullptr;
}

// Exact rows of both tables are tried before either fallback row, and within each step the
// family's rows come first. If solq's fallback were tried earlier, a rollback that meets
// DRV_ERR_RESET_IN_PROGRESS would get the general failure text instead of the shared one for a
// reset.
void korvel_PrintPxqResult(PxqCommand command, const PxqFamily &family, int32_t status) {
    const size_t shared = sizeof kPxqResults / sizeof kPxqResults[0];
    const PxqResult *row =
        korvel_FindPxqResult(family.overrides, family.overrideCount, command, status, false);
    if (row == nullptr) {
        row = korvel_FindPxqResult(kPxqResults, shared, command, status, false);
    }
    if (row == nullptr) {
        // From here the status has no row of its own. For solq an unlisted rollback status stops
        // at this search with kOsDefaultRollbackFailed, while an unlisted load status finds no
        // solq fallback and goes on to the shared kLoadFailed.
        row = korvel_FindPxqResult(family.overrides, family.overrideCount, command, status, true);
    }
    if (row == nullptr) {
        row = korvel_FindPxqResult(kPxqResults, shared, command, status, true);
    }
    korvel_PrintPxqMessage(row != nullptr ? row->message : PxqMessage::kNone, family.word, status);
}
