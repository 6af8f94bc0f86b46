/*
 * Reads a port's RSS state from the driver in one exchange through the shared PortRequest buffer
 * and prints the decoded reply as one block of text. The reply is read from the same buffer that
 * carried the sub-command, so its fields must be taken before another request uses it.
 */
#include "frame/command_bodies.h"

#include "channel/request.h"
#include "frame/command_table.h"
#include "frame/print.h"
#include "port/port_exchange.h"

namespace {

// PortRequest sub-command 14; the request writes the sub-command word only. Reply fields
// are packed without alignment.
constexpr uint32_t kReadRssSubCommand = 14;
constexpr uint32_t kRssSupportOffset = 4;      // 8 bits, non-zero = supported
constexpr uint32_t kRssMaxQueuesOffset = 5;    // 32 bits, unsigned
constexpr uint32_t kRssNetqEnginesOffset = 9;  // 32 bits, signed
constexpr uint32_t kRssActiveModesOffset = 13; // NUL-terminated text
// The text fills bytes 13 to 37, and 13 + 25 = 38 is where the next field starts.
constexpr uint32_t kRssActiveModesWidth = 25;
constexpr uint32_t kRssDefqQueuesOffset = 38; // 32 bits, signed
constexpr uint32_t kRssNetqQueuesOffset = 42; // 32 bits, signed

// Keeps the 32 bits and changes only the sign: a reply of 0xFFFFFFFF prints as -1 through %d.
int32_t korvel_ReplyI32(uint32_t offset) {
    return static_cast<int32_t>(PortRequest.u32(offset));
}

} // namespace

int32_t korvel_RssGet(const CommandCall &call) {
    PortRequest.setSubCommand(kReadRssSubCommand);
    int32_t result = korvel_ExchangePortRequest(call.port, PortRequest);
    if (result != 0) {
        korvel_Print("%s - ERROR: Unable to get RSS information, Status = %d\n", call.vmnic,
                     result);
        return result;
    }
    // Bounded by its field, whether or not the driver ended the text.
    char activeModes[kRssActiveModesWidth + 1];
    // The array is one byte longer than the field, so a text of all 25 characters still has room
    // for its terminator.
    PortRequest.text(kRssActiveModesOffset, kRssActiveModesWidth, activeModes, sizeof activeModes);
    const bool supported = PortRequest.u8(kRssSupportOffset) != 0;
    // The support flag picks only the first two values; the counts and the active modes are
    // printed as replied even when it is zero.
    korvel_Print("Current support: %s\nRSS modes supported: %s\nMaximum supported RSS queues: "
                 "%u\nNumber of NetQ RSS Engines: %d \nActive RSS modes: %s\nDefQ RSS Info:\n  "
                 "Number of active queues: %d\nNetQ RSS Info:\n  Number of active queues: "
                 "%d\nFor additional information in the ENS mode, please refer to the "
                 "nsxdp-cli command.\n",
                 supported ? "Enabled" : "Disabled",
                 supported ? "DefQ RSS (DRSS) and NetQ RSS (RSS)" : "None",
                 static_cast<unsigned>(PortRequest.u32(kRssMaxQueuesOffset)),
                 korvel_ReplyI32(kRssNetqEnginesOffset), activeModes,
                 korvel_ReplyI32(kRssDefqQueuesOffset), korvel_ReplyI32(kRssNetqQueuesOffset));
    return 0;
}
