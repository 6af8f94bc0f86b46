/*
 * Builds the table of ports at start-up and answers lookups on it by row number.
 * korvel_FillDeviceTable asks the open channels of the port-listing families for their ports, and
 * korvel_EnterFamilyPorts queries the ports of one list in turn, keeping those that answer without
 * error. Later calls take a row found by name to check its family or to send a request with its
 * stored handle and id, so the table must be filled first.
 */
#include "frame/device_table.h"

#include <string.h>

#include "frame/check_status.h"
#include "frame/print.h"

DeviceTable g_DeviceTable;

namespace {

// QueryRequest sub-command 0: the ports of one family.
constexpr uint32_t kPortListSubCommand = 0;
constexpr uint32_t kPortListCountOffset = 4;
constexpr uint32_t kPortListEntryOffset = 5;
constexpr uint32_t kPortListEntrySize = 10;
constexpr uint32_t kPortListEntryIdOffset = 2; // within an entry

// DeviceInfoRequest sub-command 3: only its status is looked at here.
constexpr uint32_t kDeviceInfoSubCommand = 3;

// PortRequest sub-command 8: port information.
constexpr uint32_t kPortInfoSubCommand = 8;
constexpr uint32_t kPortInfoNameOffset = 10;
constexpr uint32_t kPortInfoNameWidth = 94;

constexpr FamilySet kFamiliesWithPorts = korvel_FamiliesListingPorts();

const uint8_t kNoDeviceId[kDeviceIdSize] = {};

void korvel_PrintIndexFull(int32_t index) {
    korvel_Print("ERROR: Failed to initialize data for index: %u\n", static_cast<unsigned>(index));
}

// Copies the reply's name into the row, keeping 9 characters of a longer one.
void korvel_CopyPortName(DeviceEntry &entry) {
    char fullName[kPortInfoNameWidth + 1];
    size_t length =
        PortRequest.text(kPortInfoNameOffset, kPortInfoNameWidth, fullName, sizeof fullName);
    // A 9-character name is kept whole; a 10-character one such as vmnic10000 is stored as
    // vmnic1000, and lookups then match only that shortened form.
    size_t kept = length < kVmnicNameSize ? length : kVmnicNameSize - 1;
    memcpy(entry.name, fullName, kept);
    entry.name[kept] = '\0';
    if (kept < length) {
        korvel_Print("WARNING: %s name was truncated to %s\n", fullName, entry.name);
    }
}

// Enters the ports of one family from the port list now in QueryRequest.
void korvel_EnterFamilyPorts(uint32_t family, vmk_MgmtUserHandle handle, uint32_t portCount) {
    int32_t &count = g_DeviceTable.count;
    int32_t entered = 0;
    for (uint32_t j = 0; j < portCount; ++j) {
        // Counts entered ports, not j, so a port that fails its queries leaves its row to be
        // overwritten by the next one.
        uint8_t row = static_cast<uint8_t>(count + entered);
        DeviceEntry &entry = g_DeviceTable.rows[row];
        entry.handle = handle;
        // For j = 2 this is 5 + 10 * 2 + 2 = 27, so the 8 id bytes end at 34, the last byte of
        // that entry.
        uint32_t idOffset = kPortListEntryOffset + kPortListEntrySize * j + kPortListEntryIdOffset;
        memcpy(entry.deviceId, QueryRequest.data() + idOffset, kDeviceIdSize);
        entry.family = family;

        bool ok = false;
        // The two queries use their own buffers because QueryRequest still holds the port list
        // that later passes read.
        DeviceInfoRequest.clear();
        DeviceInfoRequest.setSubCommand(kDeviceInfoSubCommand);
        int32_t rc = korvel_SendRequest(handle, entry.deviceId, DeviceInfoRequest);
        if (korvel_CheckStatus(rc, DeviceInfoRequest.driverStatus(), true) == 0) {
            PortRequest.clear();
            PortRequest.setSubCommand(kPortInfoSubCommand);
            rc = korvel_SendRequest(handle, entry.deviceId, PortRequest);
            // An adapter the driver does not support takes its whole family out, silently.
            if (PortRequest.driverStatus() == DRV_ERR_DEVICE_UNSUPPORTED) {
                // The shared count has not been raised yet, so rows already written for this
                // family stay outside the table.
                return;
            }
            ok = korvel_CheckStatus(rc, PortRequest.driverStatus(), true) == 0;
        }
        if (ok) {
            korvel_CopyPortName(entry);
            ++entered;
        }

        // Tested before the full check, so a last port that exactly fills the table brings no
        // error.
        if (j + 1 == portCount) {
            break;
        }
        // With 95 rows before and one entered, 96 > 95 stops the loop, as row 95 is the last.
        if (count + entered > kDeviceTableRows - 1) {
            korvel_PrintIndexFull(count + entered);
            break;
        }
    }
    count += entered;
}

} // namespace

int32_t korvel_FillDeviceTable() {
    g_DeviceTable.count = 0;
    for (uint32_t family = 0; family < kFamilyCount; ++family) {
        vmk_MgmtUserHandle handle = korvel_ChannelHandle(family);
        if (handle == nullptr ||
            (kFamiliesWithPorts & korvel_FamilyBit(DriverFamily(family))) == 0) {
            continue;
        }
        QueryRequest.setSubCommand(kPortListSubCommand);
        int32_t rc = korvel_SendRequest(handle, kNoDeviceId, QueryRequest);
        uint32_t portCount = QueryRequest.u8(kPortListCountOffset);
        if (rc != 0 || QueryRequest.driverStatus() != 0 || portCount == 0) {
            continue;
        }
        // The first port is written without a check in korvel_EnterFamilyPorts, so a free row must
        // exist before the call.
        if (g_DeviceTable.count >= kDeviceTableRows) {
            korvel_PrintIndexFull(g_DeviceTable.count);
            continue;
        }
        korvel_EnterFamilyPorts(family, handle, portCount);
    }
    return g_DeviceTable.count;
}

int32_t korvel_FindDevice(int32_t count, const char *name) {
    // A null name or a count outside 1 to 96 skips the search and ends in the same not-found
    // message.
    if (name != nullptr && count >= 1 && count <= kDeviceTableRows) {
        for (int32_t row = 0; row < count; ++row) {
            if (strcmp(g_DeviceTable.rows[row].name, name) == 0) {
                return row;
            }
        }
    }
    korvel_PrintLine("ERROR: Vmnic specified doesn't exist or is unsupported");
    return -1;
}

bool korvel_VerifyNicDriver(int32_t row, FamilySet accepted) {
    if (row < 0 || row >= kDeviceTableRows) {
        return false;
    }
    uint32_t family = g_DeviceTable.rows[row].family;
    // The range test comes first, so a family bit is formed only for a known family.
    return family < kFamilyCount && (accepted & korvel_FamilyBit(DriverFamily(family))) != 0;
}

int32_t korvel_SendPortRequest(int32_t row, RequestBuffer &buffer) {
    // The row is used as it is: -1 from a failed lookup must be handled before this call.
    const DeviceEntry &entry = g_DeviceTable.rows[row];
    return korvel_SendRequest(entry.handle, entry.deviceId, buffer);
}
