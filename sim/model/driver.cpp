/*
 * Answers a call to a simulated driver. invokeDriver wraps the caller's buffer in a Frame, finds
 * the port, and lets a planned fault take the call before anything else; otherwise it looks the
 * sub-command up in a constant table and runs its handler on the shared DriverCall. The outcome
 * goes back through the status in the frame, while the returned result carries the platform status
 * and whether the host changed. openFault is the counterpart for opening a driver.
 */
#include "model/driver.h"

#include "model/faults.h"
#include "model/handlers.h"
#include "model/status.h"

namespace ksim {

namespace {

constexpr uint32_t familyBit(int family) {
    return 1u << family;
}
// One bit for each family: a count of 3 would give (1 << 3) - 1 = 7, bits 0 to 2.
constexpr uint32_t kAllFamilies = (1u << kFamilyCount) - 1;
// The families that do a thing are the ones the family table says; a sub-command every
// driver answers stays with all of them.
constexpr uint32_t with(uint32_t features) {
    return korvel_FamiliesWith(features);
}
// The families whose devices reset after a package change, and so are waited for and asked
// for their track id.
constexpr uint32_t resetting() {
    uint32_t set = 0;
    for (const DriverFamilyRow &row : kDriverFamilies) {
        set |= row.store.resets ? familyBit(row.family) : 0;
    }
    return set;
}

struct SubCommand {
    uint32_t callback;
    uint32_t subcommand;
    uint32_t families; // bit per family whose driver has it
    bool aboutPort;    // needs a device id the driver owns
    Handler run;
};

// Every sub-command the simulated drivers know.
constexpr SubCommand kSubCommands[] = {
    {kPortCallback, 4, kAllFamilies, true, readFec},
    {kPortCallback, 5, kAllFamilies, true, setFec},
    {kPortCallback, 8, kAllFamilies, true, readPortInfo},
    {kPortCallback, 18, with(kFeatureNoFecInAuto), true, setNoFecInAuto},
    {kPortCallback, 6, with(kFeatureLinkPrivilege), true, setLinkPrivilege},
    {kPortCallback, 7, with(kFeatureLinkPrivilege), true, readLinkPrivilege},
    {kPortCallback, 9, with(kFeatureVmdqLoopback), true, setVmdqLoopback},
    {kPortCallback, 14, with(kFeatureRss), true, readRss},
    {kBulkCallback, 5, with(kFeatureVfTrust), true, setVfTrust},
    {kBulkCallback, 6, with(kFeatureVfTrust), true, readVfTrust},
    {kBulkCallback, 10, with(kFeatureOuterTpid), true, setOuterTpid},
    {kBulkCallback, 11, with(kFeatureOuterTpid), true, readOuterTpid},
    {kPortCallback, 16, with(kFeaturePackages), true, rollbackPxq},
    {kDeviceInfoCallback, 3, resetting(), true, readDeviceInfoAfterReset},
    {kPortCallback, 17, resetting(), true, readEetrack},
    {kBulkCallback, 12, with(kFeatureDebugDump), true, readDumpChunk},
    {kDeviceInfoCallback, 3, kAllFamilies, true, readDeviceInfo},
    {kQueryCallback, 0, kAllFamilies, false, listPorts},
    {kQueryCallback, 1, kAllFamilies, true, readModule},
    {kQueryCallback, 2, with(kFeaturePackages), true, listPxq},
    {kBulkCallback, 9, with(kFeaturePackages), true, uploadPxq},
};

// The first match wins, so row order matters: kDeviceInfoCallback 3 is listed for the resetting
// families before the row for all families, and swapping them would make the special handler
// unreachable.
const SubCommand *findSubCommand(int family, uint32_t callback, uint32_t subcommand) {
    for (const SubCommand &s : kSubCommands) {
        if (s.callback == callback && s.subcommand == subcommand &&
            (s.families & familyBit(family)) != 0) {
            return &s;
        }
    }
    return nullptr;
}

} // namespace

InvokeResult invokeDriver(Host &host, int family, uint32_t callback, const DeviceId &deviceId,
                          uint8_t *buffer, size_t size) {
    InvokeResult result;
    DriverCall call{host, family, host.findPort(family, deviceId), Frame(buffer, size)};
    const uint32_t subcommand = call.frame.subcommand();

    // Comes before the lookup, so a fault can also hit an unknown sub-command or a device without
    // a port. A platform fault leaves the status in the frame alone, a driver fault leaves
    // platformStatus alone, and in both cases no handler runs.
    if (const Fault *fault = takeFault(host, family, call.port, callback, subcommand)) {
        result.changed = true;
        if (fault->platform) {
            result.platformStatus = static_cast<int>(fault->status);
        } else {
            call.frame.setStatus(static_cast<uint32_t>(fault->status));
        }
        return result;
    }

    const SubCommand *sub = findSubCommand(family, callback, subcommand);
    uint32_t status = DRV_OK;
    if (sub == nullptr) {
        status = DRV_ERR_NOT_SUPPORTED;
    } else if (sub->aboutPort && call.port == nullptr) {
        status = DRV_ERR_NOT_FOUND;
    } else {
        status = sub->run(call);
    }
    call.frame.setStatus(status);
    result.changed = call.changed;
    return result;
}

// No port or sub-command exists yet at open, so none is passed on. `changed` is set but never
// cleared here, so the caller has to initialise it; no value means the open is not disturbed.
std::optional<int> openFault(Host &host, int family, bool &changed) {
    const Fault *fault = takeFault(host, family, nullptr, kFaultOnOpen, std::nullopt);
    if (fault == nullptr) {
        return std::nullopt;
    }
    changed = true;
    return static_cast<int>(fault->status);
}

} // namespace ksim
