// Module memory read (18/1): the driver copies the module's memory into the reply.
#include "model/handlers.h"
#include "model/status.h"

#include "state/demo_modules.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace ksim {

namespace {

// Length at 4, kind at 8 (1: SFP-type memory map, 0: QSFP), memory from 9, at most 640 bytes.
constexpr size_t kModuleLength = 4;
constexpr size_t kModuleKind = 8;
constexpr size_t kModuleMemory = 9;

double wallClockSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

} // namespace

Module driftedModule(const Module &module, double now) {
    Module m = module;
    if (!m.drift) {
        return m;
    }
    const double hours = std::max(0.0, now - m.drift->since) * m.drift->clockRate / 3600.0;
    try {
        lowerRxPower(m, m.drift->rxDbPerHour * hours);
    } catch (const std::invalid_argument &) {
        // Beyond what the module can report: it goes on reporting its last readings.
        return module;
    }
    return m;
}

// An empty port has no module memory to read. Bytes past the image are left as they were.
uint32_t readModule(DriverCall &call) {
    if (!call.port->module) {
        return DRV_ERR_NOT_FOUND;
    }
    const Module m = driftedModule(*call.port->module, wallClockSeconds());
    const size_t room = call.frame.size() - 4 - kModuleMemory;
    const size_t n = std::min({m.image.size(), kMaxModuleImage, room});
    call.frame.setLe32(kModuleLength, m.length);
    call.frame.setU8(kModuleKind, m.sfp ? 1 : 0);
    call.frame.setBytes(kModuleMemory, m.image.data(), n);
    return DRV_OK;
}

} // namespace ksim
