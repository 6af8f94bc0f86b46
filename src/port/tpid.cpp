#include "port/tpid.h"

#include "frame/command_bodies.h"

#include <ctype.h>
#include <strings.h>

#include "channel/request.h"
#include "frame/check_status.h"
#include "frame/command_table.h"
#include "frame/device_table.h"
#include "frame/print.h"
#include "port/port_exchange.h"

namespace {

// The payload of BulkRequest for sub-commands 10 (set) and 11 (get); only these fields
// are written.
struct OuterTpidRequest {
    static constexpr uint32_t kSetSubCommand = 10;
    static constexpr uint32_t kGetSubCommand = 11;
    static constexpr uint32_t kTpidOffset = 4; // 16 bits
};

constexpr uint16_t kTpid8021Q = 0x8100;
constexpr uint16_t kTpid8021ad = 0x88A8;

} // namespace

void korvel_PrintTpidUnsupported(const char *vmnic) {
    korvel_Print("ERROR: The Outer VLAN TPID settings are not supported on the %s device.\n",
                 vmnic);
}

bool korvel_ParseTpid(const char *text, uint16_t &tpid) {
    const char *digits = strncasecmp(text, "0x", 2) == 0 ? text + 2 : text;
    if (digits[0] == '\0') {
        return false;
    }
    // Every character a hexadecimal digit, and the whole number within 16 bits: a longer
    // value or a tail of other characters is no TPID, whatever its low 16 bits say.
    uint32_t value = 0;
    for (const char *c = digits; *c != '\0'; ++c) {
        if (!isxdigit(static_cast<unsigned char>(*c))) {
            return false;
        }
        const uint32_t digit = static_cast<uint32_t>(
            isdigit(static_cast<unsigned char>(*c)) ? *c - '0' : tolower(*c) - 'a' + 10);
        value = value * 16 + digit;
        if (value > UINT16_MAX) {
            return false;
        }
    }
    tpid = static_cast<uint16_t>(value);
    return true;
}

int32_t korvel_QinqTpidSet(const CommandCall &call) {
    const char *tpidText = call.options.value('s');
    uint16_t tpid = 0;
    const bool parsed = tpidText != nullptr && korvel_ParseTpid(tpidText, tpid);
    if (!parsed || (tpid != kTpid8021Q && tpid != kTpid8021ad)) {
        korvel_Print("ERROR: Unsupported value, allowed TPID values are 0x%04x, 0x%04x\n",
                     kTpid8021Q, kTpid8021ad);
        return -1;
    }
    korvel_PrintLine(
        "This action will configure TPID for outer VLANs. All underlying VFs will restart.\n");

    BulkRequest.setU16(OuterTpidRequest::kTpidOffset, tpid);
    BulkRequest.setSubCommand(OuterTpidRequest::kSetSubCommand);
    int32_t rc = korvel_SendPortRequest(call.port, BulkRequest);
    // This refusal has its own message, so it is looked at before the status fold.
    if (BulkRequest.driverStatus() == DRV_ERR_EXISTS) {
        korvel_Print("The Outer VLAN TPID 0x%04x is already set in the driver\n", tpid);
        return DRV_ERR_EXISTS;
    }
    int32_t result = korvel_CheckStatus(rc, BulkRequest.driverStatus(), true);
    if (result != 0) {
        korvel_PrintLine("ERROR: Outer VLAN's TPID set failure");
        return result;
    }
    korvel_Print("Outer VLAN's TPID successfully set to 0x%04x\n", tpid);
    return 0;
}

int32_t korvel_QinqTpidGet(const CommandCall &call) {
    BulkRequest.setSubCommand(OuterTpidRequest::kGetSubCommand);
    int32_t result = korvel_ExchangePortRequest(call.port, BulkRequest);
    if (result != 0) {
        return result;
    }
    korvel_Print("0x%04x\n", BulkRequest.u16(OuterTpidRequest::kTpidOffset));
    return 0;
}
