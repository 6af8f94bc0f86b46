// RSS information and the VMDQ loopback switch of a port.
#include "model/handlers.h"
#include "model/status.h"

namespace ksim {

namespace {

// RSS information (16/14), packed without alignment.
constexpr size_t kRssSupport = 4;     // 8 bits
constexpr size_t kRssMaxQueues = 5;   // LE32
constexpr size_t kRssEngines = 9;     // LE32, signed
constexpr size_t kRssModes = 13;      // NUL-terminated text
constexpr size_t kRssModesWidth = 25; //
constexpr size_t kRssDefq = 38;       // LE32, signed
constexpr size_t kRssNetq = 42;       // LE32, signed

// VMDQ loopback (16/9): 1 on, 0 off at 4.
constexpr size_t kLoopback = 4;

} // namespace

uint32_t readRss(DriverCall &call) {
    Frame &f = call.frame;
    const RssState &rss = call.port->rss;
    f.setU8(kRssSupport, rss.supported ? 1 : 0);
    f.setLe32(kRssMaxQueues, rss.maxQueues);
    f.setLe32(kRssEngines, static_cast<uint32_t>(rss.netqEngines));
    f.setText(kRssModes, kRssModesWidth, rss.activeModes);
    f.setLe32(kRssDefq, static_cast<uint32_t>(rss.defqQueues));
    f.setLe32(kRssNetq, static_cast<uint32_t>(rss.netqQueues));
    return DRV_OK;
}

// Only 0 and 1 mean anything; another value is refused as a failed operation.
uint32_t setVmdqLoopback(DriverCall &call) {
    const uint8_t on = call.frame.u8(kLoopback);
    if (on > 1) {
        return DRV_ERR_MGMT;
    }
    call.port->vmdqLoopback = on == 1;
    call.changed = true;
    return DRV_OK;
}

} // namespace ksim
