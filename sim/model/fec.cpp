#include "model/fec.h"

#include "model/handlers.h"
#include "model/status.h"

namespace ksim {

namespace {

// Read FEC (16/4): requested mode at 4, mode in effect at 8. Set FEC (16/5): mode at 4.
// No-FEC in Auto (16/18): 1 on, 0 off at 12.
constexpr size_t kFecRequested = 4;
constexpr size_t kFecActive = 8;
constexpr size_t kFecSetMode = 4;
constexpr size_t kNoFecSwitch = 12;

bool hasFec(const FecState &fec) {
    for (bool s : fec.supported) {
        if (s) {
            return true;
        }
    }
    return false;
}

} // namespace

bool moduleRunsWithoutFec(const Module &module) {
    // SFP: A0h byte 12 (100 MBd units; FFh: byte 66 in 250 MBd units), byte 36 extended
    // compliance. QSFP: bytes 140 and 222 the same way, byte 192 extended compliance.
    const size_t rate = module.sfp ? 12 : 140;
    const size_t wideRate = module.sfp ? 66 : 222;
    const size_t extended = module.sfp ? 36 : 192;
    const std::vector<uint8_t> &m = module.image;
    constexpr uint8_t kNoFecCable = 0x0d;
    if (m.size() > extended && m[extended] == kNoFecCable) {
        return true;
    }
    if (m.size() <= rate || m[rate] == 0) {
        return false; // rate not given
    }
    uint32_t megabaud = m[rate] * 100u;
    if (m[rate] == 0xff) {
        if (m.size() <= wideRate || m[wideRate] == 0) {
            return false;
        }
        megabaud = m[wideRate] * 250u;
    }
    return megabaud < 25000;
}

uint32_t fecInEffect(const Port &port, uint32_t requested) {
    const FecState &fec = port.fec;
    if (requested != kFecAuto) {
        return requested;
    }
    if (fec.noFecInAuto && fec.supported[kFecNone] && port.module &&
        moduleRunsWithoutFec(*port.module)) {
        return kFecNone;
    }
    if (fec.supported[kFecRs]) {
        return kFecRs;
    }
    if (fec.supported[kFecFc]) {
        return kFecFc;
    }
    return kFecNone;
}

// A port with no FEC mode at all has no FEC settings to read.
uint32_t readFec(DriverCall &call) {
    const FecState &fec = call.port->fec;
    if (!hasFec(fec)) {
        return DRV_ERR_NOT_SUPPORTED;
    }
    call.frame.setLe32(kFecRequested, fec.requested);
    call.frame.setLe32(kFecActive, fec.active);
    return DRV_OK;
}

uint32_t setFec(DriverCall &call) {
    FecState &fec = call.port->fec;
    const uint32_t mode = call.frame.le32(kFecSetMode);
    if (mode >= kFecModeCount || !fec.supported[mode]) {
        return DRV_ERR_NOT_SUPPORTED;
    }
    fec.requested = mode;
    fec.active = fecInEffect(*call.port, mode);
    call.changed = true;
    return DRV_OK;
}

// Only 0 and 1 mean anything; another value is refused as a failed operation.
uint32_t setNoFecInAuto(DriverCall &call) {
    FecState &fec = call.port->fec;
    if (!fec.noFecInAutoFw) {
        return DRV_ERR_NOT_SUPPORTED;
    }
    const uint8_t on = call.frame.u8(kNoFecSwitch);
    if (on > 1) {
        return DRV_ERR_MGMT;
    }
    fec.noFecInAuto = on == 1;
    // Auto-FEC tries its list again: with the switch on, a module that runs without FEC
    // settles on No-FEC.
    if (fec.requested == kFecAuto) {
        fec.active = fecInEffect(*call.port, kFecAuto);
    }
    call.changed = true;
    return DRV_OK;
}

} // namespace ksim
