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

uint32_t fecInEffect(const FecState &fec, uint32_t requested) {
    if (requested != kFecAuto) {
        return requested;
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
        return kDrvErrNotSupported;
    }
    call.frame.setLe32(kFecRequested, fec.requested);
    call.frame.setLe32(kFecActive, fec.active);
    return kDrvOk;
}

uint32_t setFec(DriverCall &call) {
    FecState &fec = call.port->fec;
    const uint32_t mode = call.frame.le32(kFecSetMode);
    if (mode >= kFecModeCount || !fec.supported[mode]) {
        return kDrvErrNotSupported;
    }
    fec.requested = mode;
    fec.active = fecInEffect(fec, mode);
    call.changed = true;
    return kDrvOk;
}

// Only 0 and 1 mean anything; another value is refused as a failed operation.
uint32_t setNoFecInAuto(DriverCall &call) {
    FecState &fec = call.port->fec;
    if (!fec.noFecInAutoFw) {
        return kDrvErrNotSupported;
    }
    const uint8_t on = call.frame.u8(kNoFecSwitch);
    if (on > 1) {
        return kDrvErrMgmt;
    }
    fec.noFecInAuto = on == 1;
    call.changed = true;
    return kDrvOk;
}

} // namespace ksim
