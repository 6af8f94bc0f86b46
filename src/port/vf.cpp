// Trust and spoof check of the SR-IOV virtual functions of a port.
#include "frame/command_bodies.h"

#include "channel/request.h"
#include "frame/check_status.h"
#include "frame/command_table.h"
#include "frame/device_table.h"
#include "frame/print.h"
#include "port/option_values.h"
#include "port/port_exchange.h"

namespace {

// The VF count: PortRequest sub-command 8, only the sub-command word written.
constexpr uint32_t kPortInfoSubCommand = 8;
constexpr uint32_t kPortInfoVfCountOffset = 4; // 16 bits, unsigned

// The payload of BulkRequest for sub-commands 5 (set) and 6 (get). Only these fields are
// written; the rest of the buffer goes out as the last exchange left it.
struct VfTrustRequest {
    static constexpr uint32_t kSetSubCommand = 5;
    static constexpr uint32_t kGetSubCommand = 6;
    static constexpr uint32_t kTrustedOffset = 4;    // 1 trusted, 0 not; read: non-zero
    static constexpr uint32_t kSpoofCheckOffset = 5; // 1 on, 0 off; read: non-zero
    static constexpr uint32_t kVfIdOffset = 6;       // one byte
};

// The request can name VFs 0 to 255 only; a higher id would reach the driver as its low
// eight bits and change another VF.
constexpr uint32_t kAddressableVfs = 256;

const char *korvel_TrueFalse(bool value) {
    return value ? "true" : "false";
}

// Asks the driver how many VFs the port has; returns the folded status.
int32_t korvel_ReadVfCount(int32_t row, uint32_t &vfCount) {
    PortRequest.setSubCommand(kPortInfoSubCommand);
    int32_t result = korvel_ExchangePortRequest(row, PortRequest);
    vfCount = PortRequest.u16(kPortInfoVfCountOffset);
    return result;
}

// The VFs a request can reach: the port's own, but never more than a one-byte id names.
uint32_t korvel_UsableVfs(uint32_t vfCount) {
    return vfCount < kAddressableVfs ? vfCount : kAddressableVfs;
}

// Whether the id names a usable VF; prints the invalid-VF text (no line end) when not. A
// port without VFs has no range to name: "0 to -1" would read as a range.
bool korvel_CheckVfId(int32_t vfId, uint32_t vfCount, const char *vmnic) {
    uint32_t usable = korvel_UsableVfs(vfCount);
    if (static_cast<uint32_t>(vfId) < usable) {
        return true;
    }
    if (usable == 0) {
        korvel_Print("Invalid VF ID %d. %s has no VFs", vfId, vmnic);
    } else {
        korvel_Print("Invalid VF ID %d. VF ID should be in range 0 to %d", vfId,
                     static_cast<int32_t>(usable) - 1);
    }
    return false;
}

// Reads one VF into BulkRequest; returns the folded status.
int32_t korvel_ReadVfTrust(int32_t row, uint32_t vfId) {
    BulkRequest.setU8(VfTrustRequest::kVfIdOffset, static_cast<uint8_t>(vfId));
    BulkRequest.setSubCommand(VfTrustRequest::kGetSubCommand);
    return korvel_ExchangePortRequest(row, BulkRequest);
}

} // namespace

void korvel_PrintSriovUnsupported(const char *vmnic) {
    korvel_Print("ERROR: The Trusted VF and VF Spoof Check settings are not supported on the "
                 "%s device.\n For the regular SRIOV operations please use generic ESXi "
                 "command: 'esxcli network sriovnic'\n",
                 vmnic);
}

int32_t korvel_SriovnicVfSet(const CommandCall &call) {
    const int32_t row = call.port;
    const char *vfText = call.options.value('v');
    const char *trustedText = call.options.value('t');
    const char *spoofCheckText = call.options.value('s');
    // The VF id placeholder has no meaning of its own here: it names VF 0. Without -v at all
    // the id stays -1, which the range check refuses.
    int32_t vfId = -1;
    if (vfText != nullptr && korvel_IsOptionPlaceholder(call.command, 'v', vfText)) {
        vfId = 0;
    } else if (vfText != nullptr && !korvel_ParseVfId(vfText, vfId)) {
        korvel_PrintBadVfId(call.command, 'v');
        return -1;
    }
    bool trusted = false;
    if (!korvel_ParseTrueFalse(trustedText, trusted)) {
        korvel_PrintBadTrueFalse(call.command, 't');
        return -1;
    }
    // Spoof checking left out stays on.
    bool spoofCheck = true;
    if (!korvel_IsOptionPlaceholder(call.command, 's', spoofCheckText) &&
        !korvel_ParseTrueFalse(spoofCheckText, spoofCheck)) {
        korvel_PrintBadTrueFalse(call.command, 's');
        return -1;
    }
    // An untrusted VF always keeps spoof checking.
    if (!spoofCheck && !trusted) {
        korvel_PrintLine("ERROR: Spoof check cannot be disabled in untrusted VF mode");
        return -1;
    }
    uint32_t vfCount = 0;
    int32_t result = korvel_ReadVfCount(row, vfCount);
    if (result != 0) {
        return result;
    }
    if (!korvel_CheckVfId(vfId, vfCount, call.vmnic)) {
        return -1;
    }

    BulkRequest.setU8(VfTrustRequest::kTrustedOffset, trusted ? 1 : 0);
    BulkRequest.setU8(VfTrustRequest::kSpoofCheckOffset, spoofCheck ? 1 : 0);
    BulkRequest.setU8(VfTrustRequest::kVfIdOffset, static_cast<uint8_t>(vfId));
    BulkRequest.setSubCommand(VfTrustRequest::kSetSubCommand);
    int32_t rc = korvel_SendPortRequest(row, BulkRequest);
    // This refusal has its own message, so it is looked at before the status fold.
    if (BulkRequest.driverStatus() == DRV_ERR_PERSISTENT_TRUST) {
        korvel_PrintLine("ERROR: The VF cannot be set to untrusted mode when Persistent Trusted "
                         "VF mode is enabled in the driver");
        return DRV_ERR_PERSISTENT_TRUST;
    }
    result = korvel_CheckStatus(rc, BulkRequest.driverStatus(), true);
    if (result != 0) {
        return result;
    }
    korvel_Print("Trusted mode is set to %s and spoof check is set to %s",
                 korvel_TrueFalse(trusted), korvel_TrueFalse(spoofCheck));
    return 0;
}

int32_t korvel_SriovnicVfGet(const CommandCall &call) {
    const int32_t row = call.port;
    // The parse skips the placeholder: a -v left here picks one VF.
    const char *vfText = call.options.value('v');
    const bool oneVf = vfText != nullptr;
    int32_t vfId = 0;
    if (oneVf && !korvel_ParseVfId(vfText, vfId)) {
        korvel_PrintBadVfId(call.command, 'v');
        return -1;
    }
    uint32_t vfCount = 0;
    int32_t result = korvel_ReadVfCount(row, vfCount);
    if (result != 0) {
        return result;
    }
    if (oneVf && !korvel_CheckVfId(vfId, vfCount, call.vmnic)) {
        return -1;
    }

    korvel_PrintLine("\nVF ID\t\tTrusted\t\tSpoof Check");
    korvel_PrintLine("-----\t\t-------\t\t-----------");
    const uint32_t first = oneVf ? static_cast<uint32_t>(vfId) : 0;
    const uint32_t end = oneVf ? first + 1 : korvel_UsableVfs(vfCount);
    for (uint32_t vf = first; vf < end; ++vf) {
        result = korvel_ReadVfTrust(row, vf);
        if (result != 0) {
            return result;
        }
        korvel_Print("%d\t\t%s\t\t%s\n", static_cast<int32_t>(vf),
                     korvel_TrueFalse(BulkRequest.u8(VfTrustRequest::kTrustedOffset) != 0),
                     korvel_TrueFalse(BulkRequest.u8(VfTrustRequest::kSpoofCheckOffset) != 0));
    }
    if (!oneVf && vfCount > kAddressableVfs) {
        korvel_Print("WARNING: %s reports %u VFs; only VF IDs 0 to %u are listed\n", call.vmnic,
                     static_cast<unsigned>(vfCount), static_cast<unsigned>(kAddressableVfs - 1));
    }
    return 0;
}
