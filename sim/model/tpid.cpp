// The outer VLAN TPID of a solq port.
#include "model/handlers.h"
#include "model/status.h"

namespace ksim {

namespace {

// Set (19/10) and read (19/11): the TPID, LE16 at 4.
constexpr size_t kTpid = 4;

} // namespace

// A change restarts every VF of the port; setting the active value again is refused.
uint32_t setOuterTpid(DriverCall &call) {
    Port &port = *call.port;
    const uint16_t tpid =
        static_cast<uint16_t>(call.frame.u8(kTpid) | call.frame.u8(kTpid + 1) << 8);
    if (tpid != kTpid8021Q && tpid != kTpid8021ad) {
        return DRV_ERR_NOT_SUPPORTED;
    }
    if (tpid == port.outerTpid) {
        return DRV_ERR_EXISTS;
    }
    port.outerTpid = tpid;
    if (port.vfs > 0) {
        countUp(port.vfRestarts);
    }
    call.changed = true;
    return DRV_OK;
}

uint32_t readOuterTpid(DriverCall &call) {
    call.frame.setLe16(kTpid, call.port->outerTpid);
    return DRV_OK;
}

} // namespace ksim
