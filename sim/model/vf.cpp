// Trust and spoof check of each SR-IOV virtual function.
#include "model/handlers.h"
#include "model/status.h"

#include <algorithm>

namespace ksim {

namespace {

// Set (19/5) and read (19/6): trusted at 4, spoof check at 5, the one-byte VF id at 6.
constexpr size_t kTrusted = 4;
constexpr size_t kSpoofCheck = 5;
constexpr size_t kVfId = 6;

std::vector<VfSettings>::iterator findVf(Port &port, uint16_t vf) {
    return std::lower_bound(port.vfSettings.begin(), port.vfSettings.end(), vf,
                            [](const VfSettings &s, uint16_t id) { return s.vf < id; });
}

VfSettings settingsOf(Port &port, uint16_t vf) {
    auto it = findVf(port, vf);
    return it != port.vfSettings.end() && it->vf == vf ? *it : VfSettings{vf};
}

// Keeps only VFs that differ from an untrusted VF with spoof check on.
void store(Port &port, const VfSettings &settings) {
    auto it = findVf(port, settings.vf);
    const bool present = it != port.vfSettings.end() && it->vf == settings.vf;
    const bool plain = !settings.trusted && settings.spoofCheck;
    if (present && plain) {
        port.vfSettings.erase(it);
    } else if (present) {
        *it = settings;
    } else if (!plain) {
        port.vfSettings.insert(it, settings);
    }
}

} // namespace

uint32_t setVfTrust(DriverCall &call) {
    Port &port = *call.port;
    const uint8_t vf = call.frame.u8(kVfId);
    const uint8_t trusted = call.frame.u8(kTrusted);
    const uint8_t spoofCheck = call.frame.u8(kSpoofCheck);
    if (vf >= port.vfs) {
        return DRV_ERR_NOT_FOUND;
    }
    if (trusted > 1 || spoofCheck > 1) {
        return DRV_ERR_MGMT;
    }
    if (trusted == 0 && call.host.families[call.family].persistentTrust) {
        return DRV_ERR_PERSISTENT_TRUST;
    }
    // An untrusted VF always keeps spoof checking.
    if (trusted == 0 && spoofCheck == 0) {
        return DRV_ERR_MGMT;
    }
    store(port, VfSettings{vf, trusted == 1, spoofCheck == 1});
    call.changed = true;
    return DRV_OK;
}

uint32_t readVfTrust(DriverCall &call) {
    Port &port = *call.port;
    const uint8_t vf = call.frame.u8(kVfId);
    if (vf >= port.vfs) {
        return DRV_ERR_NOT_FOUND;
    }
    const VfSettings settings = settingsOf(port, vf);
    call.frame.setU8(kTrusted, settings.trusted ? 1 : 0);
    call.frame.setU8(kSpoofCheck, settings.spoofCheck ? 1 : 0);
    return DRV_OK;
}

} // namespace ksim
