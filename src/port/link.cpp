/*
 * Reads, changes and lists the link privilege of ports. A read leaves its reply in the shared
 * PortRequest, and korvel_LinkPrivilegeEnabled then interprets the byte there, so the two belong
 * together with no other port request between them. The set command reads first and sends a change
 * only when the wanted state differs. The quiet read serves callers that need both statuses and no
 * printed message.
 */
#include "port/link.h"

#include "frame/command_bodies.h"

#include <strings.h>

#include "channel/request.h"
#include "channel/status.h"
#include "frame/command_table.h"
#include "frame/device_table.h"
#include "frame/print.h"
#include "port/port_exchange.h"

namespace {

// PortRequest sub-commands and their one field. The read does not clear the buffer; the
// set clears it whole first.
constexpr uint32_t kSetLinkPrivilegeSubCommand = 6;
constexpr uint32_t kReadLinkPrivilegeSubCommand = 7;
constexpr uint32_t kLinkPrivilegeOffset = 4; // read: non-zero enabled; set: 1 or 0

struct PrivilegeChoice {
    const char *mode; // -p value, letter case ignored
    uint8_t value;
    const char *word; // shown once the change is made
};

constexpr PrivilegeChoice kPrivilegeChoices[] = {
    {"enable", 1, "enabled"},
    {"disable", 0, "disabled"},
};

// Reads the port's link privilege into PortRequest; returns the folded status.
int32_t korvel_ReadLinkPrivilege(int32_t row) {
    PortRequest.setSubCommand(kReadLinkPrivilegeSubCommand);
    return korvel_ExchangePortRequest(row, PortRequest);
}

// Meaningful only right after a successful read, before PortRequest is cleared or filled again.
bool korvel_LinkPrivilegeEnabled() {
    return PortRequest.u8(kLinkPrivilegeOffset) != 0;
}

} // namespace

bool korvel_ReadLinkPrivilegeQuietly(int32_t row, int32_t &platformStatus, int32_t &driverStatus,
                                     bool &enabled) {
    PortRequest.setSubCommand(kReadLinkPrivilegeSubCommand);
    // Sent directly rather than through korvel_ExchangePortRequest, which would fold the two
    // statuses into one and print a message.
    platformStatus = korvel_SendPortRequest(row, PortRequest);
    driverStatus = PortRequest.driverStatus();
    // Filled in on failure too, so the caller must test the return value before using it.
    enabled = korvel_LinkPrivilegeEnabled();
    return platformStatus == 0 && driverStatus == 0;
}

int32_t korvel_AdminLinkSet(const CommandCall &call) {
    const char *mode = call.options.value('p');
    // The present setting is read before -p is looked at.
    int32_t result = korvel_ReadLinkPrivilege(call.port);
    if (result != 0) {
        return result;
    }
    const PrivilegeChoice *choice = nullptr;
    for (const PrivilegeChoice &candidate : kPrivilegeChoices) {
        if (strcasecmp(mode, candidate.mode) == 0) {
            choice = &candidate;
            break;
        }
    }
    if (choice == nullptr) {
        korvel_PrintLine("ERROR: Incorrect privilege mode requested");
        return -1;
    }
    // Compared as booleans, because a read may report enabled as a non-zero value other than 1.
    // With 1 in the reply, "enable" gives true on both sides and returns 0 without sending a set.
    if (korvel_LinkPrivilegeEnabled() == (choice->value != 0)) {
        korvel_PrintLine("No change required");
        return 0;
    }

    // The clear wipes the reply just compared, so it comes after that test and before the field
    // and sub-command are written.
    PortRequest.clear();
    PortRequest.setU8(kLinkPrivilegeOffset, choice->value);
    PortRequest.setSubCommand(kSetLinkPrivilegeSubCommand);
    result = korvel_ExchangePortRequest(call.port, PortRequest);
    // Adds a hint only; the status is still returned by the next test.
    if (result == DRV_ERR_NOT_SUPPORTED) {
        korvel_PrintLine("ERROR: Link privileges cannot be changed when the interface is down. "
                         "Retry after interface is up.");
    }
    if (result != 0) {
        return result;
    }
    korvel_Print("Link privilege %s for %s\n", choice->word, call.vmnic);
    return 0;
}

int32_t korvel_AdminLinkGet(const CommandCall &call) {
    int32_t result = korvel_ReadLinkPrivilege(call.port);
    if (result != 0) {
        return result;
    }
    if (korvel_LinkPrivilegeEnabled()) {
        korvel_Print("Link privilege enabled for %s\n", call.vmnic);
    } else {
        korvel_Print("Link privilege disabled for %s\n", call.vmnic);
    }
    return 0;
}

int32_t korvel_AdminLinkList(const CommandCall &call) {
    const int32_t deviceCount = call.deviceCount;
    korvel_PrintLine("vmnic    Link Privilege");
    korvel_PrintLine("-------  ----------------");
    int32_t result = -1;
    for (int32_t row = 0; row < deviceCount && row < kDeviceTableRows; ++row) {
        if (!korvel_VerifyNicDriver(row, call.command.families)) {
            continue;
        }
        int32_t status = korvel_ReadLinkPrivilege(row);
        // A non-zero status, not supported included, ends the list here; korvel_FecList goes on
        // after that answer.
        if (status != 0) {
            return status;
        }
        if (korvel_LinkPrivilegeEnabled()) {
            korvel_Print("\n%s   Enable\n", g_DeviceTable.rows[row].name);
        } else {
            korvel_Print("\n%s   Disable\n", g_DeviceTable.rows[row].name);
        }
        result = 0;
    }
    return result;
}
