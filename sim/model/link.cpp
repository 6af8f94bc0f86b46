// Link privilege as the drivers keep it per port.
#include "model/handlers.h"
#include "model/status.h"

namespace ksim {

namespace {

// Read (16/7) and set (16/6): the privilege byte at 4, 1 or 0 when set.
constexpr size_t kPrivilege = 4;

} // namespace

uint32_t readLinkPrivilege(DriverCall &call) {
    call.frame.setU8(kPrivilege, call.port->link.privilege ? 1 : 0);
    return DRV_OK;
}

// The driver keeps the setting while the interface is down and while the adapter's Total
// Port Shutdown feature is on.
uint32_t setLinkPrivilege(DriverCall &call) {
    LinkState &link = call.port->link;
    const uint8_t value = call.frame.u8(kPrivilege);
    if (value > 1) {
        return DRV_ERR_MGMT;
    }
    if (!link.interfaceUp) {
        return DRV_ERR_NOT_SUPPORTED;
    }
    if (link.tps) {
        return DRV_ERR_TPS_ENABLED;
    }
    link.privilege = value == 1;
    call.changed = true;
    return DRV_OK;
}

} // namespace ksim
