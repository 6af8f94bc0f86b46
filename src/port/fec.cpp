/*
 * Reads, sets and lists the FEC mode of ports, and switches whether No-FEC is added to the
 * Auto-FEC list. Each command writes its sub-command and fields into the shared PortRequest, sends
 * it for a row, and reads the status and reply from the same buffer, so a reply must be used
 * before the next request is sent. The commands fold both statuses into one through
 * korvel_CheckStatus, while korvel_ReadFecModes hands them back separately for callers that print
 * in their own form.
 */
#include "port/fec.h"

#include "frame/command_bodies.h"

#include <strings.h>

#include "channel/request.h"
#include "frame/check_status.h"
#include "frame/command_checks.h"
#include "frame/device_table.h"
#include "frame/command_table.h"
#include "frame/print.h"

namespace {

// PortRequest sub-commands and fields. None of these requests clears the buffer.
constexpr uint32_t kReadFecSubCommand = 4;
constexpr uint32_t kSetFecSubCommand = 5;
constexpr uint32_t kNoFecInAutoSubCommand = 18;
constexpr uint32_t kRequestedModeOffset = 4; // read reply, and the mode to set
constexpr uint32_t kActiveModeOffset = 8;
constexpr uint32_t kNoFecInAutoOffset = 12;

// Also the index of the fallback row in kModeNames, so the row for mode 0 has to stay first there.
constexpr uint32_t kModeNoFec = 0;

struct FecModeRow {
    uint32_t mode;
    const char *name;
};

// Shown names, by value.
constexpr FecModeRow kModeNames[] = {
    {0, "No-FEC"},
    {1, "RS-FEC"},
    {2, "FC-FEC/BASE-R"},
    {3, "Auto-FEC"},
};

// Names accepted by -m, compared in this order.
constexpr FecModeRow kModeChoices[] = {
    {3, "Auto-FEC"},
    {1, "RS-FEC"},
    {2, "FC-FEC/BASE-R"},
    {0, "No-FEC"},
};

} // namespace

// Searches by value rather than by index, so a mode outside the table, such as 7, falls through to
// the "No-FEC" row instead of reading past the end.
const char *korvel_FecModeName(uint32_t mode) {
    for (const FecModeRow &row : kModeNames) {
        if (row.mode == mode) {
            return row.name;
        }
    }
    return kModeNames[kModeNoFec].name;
}

bool korvel_ReadFecModes(int32_t row, int32_t &platformStatus, int32_t &driverStatus,
                         uint32_t &requested, uint32_t &active) {
    PortRequest.setSubCommand(kReadFecSubCommand);
    platformStatus = korvel_SendPortRequest(row, PortRequest);
    driverStatus = PortRequest.driverStatus();
    // Both modes are copied out even when the request failed, and then hold only what the buffer
    // contained. Callers use them only after a true return.
    requested = PortRequest.u32(kRequestedModeOffset);
    active = PortRequest.u32(kActiveModeOffset);
    return platformStatus == 0 && driverStatus == 0;
}

int32_t korvel_FecGet(const CommandCall &call) {
    PortRequest.setSubCommand(kReadFecSubCommand);
    int32_t rc = korvel_SendPortRequest(call.port, PortRequest);
    int32_t result = korvel_CheckStatus(rc, PortRequest.driverStatus(), true);
    // Not supported gets a line naming the port. Other failures return without a further line,
    // since korvel_CheckStatus was called with its messages on.
    if (result == DRV_ERR_NOT_SUPPORTED) {
        korvel_PrintDeviceUnsupported(call.vmnic);
        return result;
    }
    if (result != 0) {
        return result;
    }
    korvel_Print("\nRequested FEC Mode: %s FEC Mode: %s\n",
                 korvel_FecModeName(PortRequest.u32(kRequestedModeOffset)),
                 korvel_FecModeName(PortRequest.u32(kActiveModeOffset)));
    return 0;
}

int32_t korvel_FecSet(const CommandCall &call) {
    const char *modeName = call.options.value('m');
    const FecModeRow *choice = nullptr;
    for (const FecModeRow &candidate : kModeChoices) {
        // The whole name must match, in any letter case: "rs-fec" selects mode 1, while "RS"
        // matches nothing and is refused before a request is sent.
        if (strcasecmp(modeName, candidate.name) == 0) {
            choice = &candidate;
            break;
        }
    }
    if (choice == nullptr) {
        korvel_PrintLine("ERROR: Incorrect FEC mode specified");
        return -1;
    }

    PortRequest.setU32(kRequestedModeOffset, choice->mode);
    PortRequest.setSubCommand(kSetFecSubCommand);
    int32_t rc = korvel_SendPortRequest(call.port, PortRequest);
    int32_t result = korvel_CheckStatus(rc, PortRequest.driverStatus(), true);
    if (result == DRV_ERR_NOT_SUPPORTED) {
        korvel_Print("Requested FEC mode is not supported. Refer to dmesg for more details.");
        return result;
    }
    if (result != 0) {
        return result;
    }
    korvel_Print("Requested FEC mode set to: %s\n", choice->name);
    return 0;
}

int32_t korvel_FecList(const CommandCall &call) {
    const int32_t deviceCount = call.deviceCount;
    korvel_PrintLine("vmnic    Requested FEC  FEC");
    korvel_PrintLine("-------  -------------  -----");
    if (deviceCount <= 0) {
        return -1;
    }
    // Stays -1 until a port has been listed, so a host where no row passes the family check
    // returns failure after the bare header.
    int32_t result = -1;
    for (int32_t row = 0; row < deviceCount && row < kDeviceTableRows; ++row) {
        if (!korvel_VerifyNicDriver(row, call.command.families)) {
            continue;
        }
        PortRequest.setSubCommand(kReadFecSubCommand);
        int32_t rc = korvel_SendPortRequest(row, PortRequest);
        int32_t driverStatus = PortRequest.driverStatus();
        // For its messages only: a port that answers 4 is still listed.
        korvel_CheckStatus(rc, driverStatus, true);
        // A failed call ends the whole list with its status; lines already printed for earlier
        // rows stay.
        if (rc != 0) {
            return rc;
        }
        if (driverStatus != DRV_OK && driverStatus != DRV_ERR_NOT_SUPPORTED) {
            return driverStatus;
        }
        korvel_Print("\n%7s  %13s  %5s\n", g_DeviceTable.rows[row].name,
                     korvel_FecModeName(PortRequest.u32(kRequestedModeOffset)),
                     korvel_FecModeName(PortRequest.u32(kActiveModeOffset)));
        result = 0;
    }
    return result;
}

// Shared body of the on and off commands. The setting is a single byte, 1 or 0, at its own offset,
// apart from the mode words.
int32_t korvel_FecSetNoFecInAuto(const CommandCall &call, bool on) {
    PortRequest.setU8(kNoFecInAutoOffset, on ? 1 : 0);
    PortRequest.setSubCommand(kNoFecInAutoSubCommand);
    int32_t rc = korvel_SendPortRequest(call.port, PortRequest);
    int32_t result = korvel_CheckStatus(rc, PortRequest.driverStatus(), true);
    if (result == DRV_ERR_NOT_SUPPORTED) {
        korvel_PrintLine("This setting is unsupported by Firmware");
        return result;
    }
    if (result != 0) {
        return result;
    }
    // The format holds the common ending, so "en" prints as "enabled" and "dis" as "disabled".
    korvel_Print("Force-adding No-FEC to Auto-FEC list %sabled\n", on ? "en" : "dis");
    return 0;
}

int32_t korvel_FecNoFecInAutoOn(const CommandCall &call) {
    return korvel_FecSetNoFecInAuto(call, true);
}

int32_t korvel_FecNoFecInAutoOff(const CommandCall &call) {
    return korvel_FecSetNoFecInAuto(call, false);
}
