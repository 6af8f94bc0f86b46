#include "port/vmdq.h"

#include <string.h>

#include "channel/request.h"
#include "frame/command_checks.h"
#include "frame/options.h"
#include "frame/print.h"
#include "port/port_exchange.h"

namespace {

// PortRequest sub-command 9; the buffer is not cleared.
constexpr uint32_t kVmdqLoopbackSubCommand = 9;
constexpr uint32_t kVmdqLoopbackOffset = 4; // 1 = enable, 0 = disable

constexpr FamilySet kVmdqFamilies =
    korvel_FamilyBit(kFamilyTolvn) | korvel_FamilyBit(kFamilyTolvnEns);

} // namespace

int32_t korvel_MiscVmdqLb(int argc, char **argv, int32_t deviceCount) {
    CommandOptions options(argc, argv, "n:e:");
    const char *vmnic = options.value('n');
    // Without -e loopback is enabled; only the exact word "true" enables it otherwise.
    const char *enable = options.value('e');
    const bool on = enable == nullptr || strcmp(enable, "true") == 0;
    // A missing -n is left to the lookup, which reports no name as not found.
    int32_t row = korvel_FindGivenPort(true, vmnic, deviceCount, kVmdqFamilies);
    if (row < 0) {
        return -1;
    }

    PortRequest.setU8(kVmdqLoopbackOffset, on ? 1 : 0);
    PortRequest.setSubCommand(kVmdqLoopbackSubCommand);
    int32_t result = korvel_ExchangePortRequest(row, PortRequest);
    if (result != 0) {
        korvel_Print("ERROR: Unable to update the VMDQ VSIs loopback, status = %d\n", result);
        return result;
    }
    korvel_Print("Loopback traffic on the VMDQ VSIs successfully %s.\n",
                 on ? "enabled" : "disabled");
    return 0;
}
