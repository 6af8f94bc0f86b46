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

const char *korvel_PxqWord(uint32_t family) {
    return family == kFamilyTolvn ? "profile" : "package";
}

} // namespace

bool korvel_WaitForReset(int32_t row) {
    if (row < 0 || row >= kDeviceTableRows) {
        return false;
    }
    if (g_DeviceTable.rows[row].family != kFamilySolq) {
        return true;
    }
    for (int attempt = 1; attempt <= kResetTries; ++attempt) {
        DeviceInfoRequest.clear();
        DeviceInfoRequest.setSubCommand(kDeviceInfoSubCommand);
        int32_t rc = korvel_SendPortRequest(row, DeviceInfoRequest);
        int32_t status = korvel_CheckStatus(rc, DeviceInfoRequest.driverStatus(), false);
        sleep(kResetPollSeconds);
        if (status == 0) {
            return true;
        }
    }
    korvel_PrintLine("ERROR: Driver was not able to recover after the reset.");
    return false;
}

const RequestBuffer *korvel_GetPxqList(const char *vmnic, int32_t deviceCount) {
    if (vmnic == nullptr) {
        return nullptr;
    }
    int32_t row = korvel_FindCommandPort(vmnic, deviceCount, kPxqFamilies);
    if (row < 0) {
        return nullptr;
    }
    QueryRequest.setSubCommand(kPxqListSubCommand);
    int32_t rc = korvel_SendPortRequest(row, QueryRequest);
    if (korvel_CheckStatus(rc, QueryRequest.driverStatus(), true) != 0) {
        return nullptr;
    }
    return &QueryRequest;
}

uint32_t korvel_PxqRecordCount(const RequestBuffer &reply) {
    uint32_t count = reply.u32(kPxqCountOffset);
    return count < kPxqMaxRecords ? count : kPxqMaxRecords;
}

void korvel_ReadPxqRecord(const RequestBuffer &reply, uint32_t index, PxqRecord &record) {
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
        korvel_Print("%5d  %8s  %7s  0x%08x  %9s  %s\n", record.devId, record.pci, vmnic,
                     record.trackId, record.version, record.name);
    }
}

void korvel_PrintPxqResult(const PxqResultRow *rows, size_t count, uint32_t family,
                           int32_t status) {
    const PxqResultRow *row = &rows[count - 1];
    for (size_t i = 0; i + 1 < count; ++i) {
        if (rows[i].status == status) {
            row = &rows[i];
            break;
        }
    }
    const PxqText &text = family == kFamilyTolvn ? row->tolvn : row->solq;
    const char *word = korvel_PxqWord(family);
    switch (text.args) {
    case PxqArgs::kNone:
        if (text.format != nullptr) {
            korvel_Print("%s", text.format);
        }
        break;
    case PxqArgs::kWord:
        korvel_Print(text.format, word);
        break;
    case PxqArgs::kStatus:
        korvel_Print(text.format, status);
        break;
    case PxqArgs::kWordStatus:
        korvel_Print(text.format, word, status);
        break;
    }
}
