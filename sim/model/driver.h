// The maker's drivers as the simulated host runs them: one request on one family's driver.
#ifndef KORVEL_SIM_MODEL_DRIVER_H
#define KORVEL_SIM_MODEL_DRIVER_H

#include "state/host.h"
#include "model/frame.h"

#include <cstdint>
#include <optional>

namespace ksim {

// One request as a handler sees it. The handler returns the driver status; it sets `changed`
// when it changed the host, which is then saved.
struct DriverCall {
    Host &host;
    int family;
    Port *port; // the family's port with the request's device id, null when there is none
    Frame frame;
    bool changed = false;
};

using Handler = uint32_t (*)(DriverCall &call);

struct InvokeResult {
    int platformStatus = 0;
    bool changed = false; // the host must be saved (a change, or a fault used up)
};

// Runs callback `callback` of `family`'s driver on `buffer`, which is `size` bytes, the size the
// callback carries. Faults come first: a platform fault leaves the buffer alone, a driver
// fault only writes its status word. Then the family's handler for the sub-command runs; the
// drivers answer 4 to a sub-command they do not have and 1024 to a device id they do not own.
InvokeResult invokeDriver(Host &host, int family, uint32_t callback, const DeviceId &deviceId,
                          uint8_t *buffer, size_t size);

// The status an injected fault gives the open of `family`'s channel, if one fires.
std::optional<int> openFault(Host &host, int family, bool &changed);

} // namespace ksim

#endif
