#include "model/driver.h"

#include "model/faults.h"
#include "model/handlers.h"
#include "model/status.h"

namespace ksim {

namespace {

constexpr uint32_t familyBit(int family) {
    return 1u << family;
}
constexpr uint32_t kAllFamilies = (1u << kFamilyCount) - 1;
constexpr uint32_t kTolvn = familyBit(kFamilyTolvn);
constexpr uint32_t kSolq = familyBit(kFamilySolq);
constexpr uint32_t kTolvnEns = familyBit(kFamilyTolvnEns);
constexpr uint32_t kPxqFamilies = kTolvn | kSolq;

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
    {kPortCallback, 18, kSolq, true, setNoFecInAuto},
    {kPortCallback, 6, kTolvn | kSolq | kTolvnEns, true, setLinkPrivilege},
    {kPortCallback, 7, kTolvn | kSolq | kTolvnEns, true, readLinkPrivilege},
    {kPortCallback, 9, kTolvn | kTolvnEns, true, setVmdqLoopback},
    {kPortCallback, 14, kTolvn | kSolq, true, readRss},
    {kBulkCallback, 5, kTolvn | kSolq, true, setVfTrust},
    {kBulkCallback, 6, kTolvn | kSolq, true, readVfTrust},
    {kBulkCallback, 10, kSolq, true, setOuterTpid},
    {kBulkCallback, 11, kSolq, true, readOuterTpid},
    {kPortCallback, 16, kPxqFamilies, true, rollbackPxq},
    {kDeviceInfoCallback, 3, kSolq, true, readDeviceInfoAfterReset},
    {kPortCallback, 17, kSolq, true, readEetrack},
    {kBulkCallback, 12, kSolq, true, readDumpChunk},
    {kDeviceInfoCallback, 3, kAllFamilies, true, readDeviceInfo},
    {kQueryCallback, 0, kAllFamilies, false, listPorts},
    {kQueryCallback, 1, kAllFamilies, true, readModule},
    {kQueryCallback, 2, kPxqFamilies, true, listPxq},
    {kBulkCallback, 9, kPxqFamilies, true, uploadPxq},
};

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

std::optional<int> openFault(Host &host, int family, bool &changed) {
    const Fault *fault = takeFault(host, family, nullptr, kFaultOnOpen, std::nullopt);
    if (fault == nullptr) {
        return std::nullopt;
    }
    changed = true;
    return static_cast<int>(fault->status);
}

} // namespace ksim
