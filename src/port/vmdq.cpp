/*
 * Turns loopback on the VMDQ VSIs of a port on or off with one PortRequest exchange, and reports a
 * refused exchange with its status.
 */
#include "frame/command_bodies.h"

#include "channel/request.h"
#include "frame/command_table.h"
#include "frame/print.h"
#include "port/option_values.h"
#include "port/port_exchange.h"

namespace {

// PortRequest sub-command 9; the buffer is not cleared.
constexpr uint32_t kVmdqLoopbackSubCommand = 9;
constexpr uint32_t kVmdqLoopbackOffset = 4; // 1 = enable, 0 = disable

} // namespace

int32_t korvel_MiscVmdqLb(const CommandCall &call) {
    // Without -e loopback is enabled.
    const char *enable = call.options.value('e');
    bool on = true;
    // The null test comes first, so the parser runs only when -e was given. Text it rejects ends
    // the command before the request buffer is touched.
    if (enable != nullptr && !korvel_ParseTrueFalse(enable, on)) {
        korvel_PrintBadTrueFalse(call.command, 'e');
        return -1;
    }

    // The flag must be in the buffer before the exchange below sends it.
    PortRequest.setU8(kVmdqLoopbackOffset, on ? 1 : 0);
    PortRequest.setSubCommand(kVmdqLoopbackSubCommand);
    int32_t result = korvel_ExchangePortRequest(call.port, PortRequest);
    if (result != 0) {
        korvel_Print("ERROR: Unable to update the VMDQ VSIs loopback, status = %d\n", result);
        return result;
    }
    korvel_Print("Loopback traffic on the VMDQ VSIs successfully %s.\n",
                 on ? "enabled" : "disabled");
    return 0;
}
