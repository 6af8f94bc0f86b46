#include "port/port_exchange.h"

#include "channel/status.h"
#include "frame/command_checks.h"
#include "frame/device_table.h"

int32_t korvel_FindGivenPort(bool given, const char *vmnic, int32_t deviceCount, FamilySet accepted,
                             void (*printUnsupported)(const char *vmnic)) {
    if (!given) {
        korvel_PrintMissingParameter();
        return -1;
    }
    return korvel_FindCommandPort(vmnic, deviceCount, accepted, printUnsupported);
}

int32_t korvel_ExchangePortRequest(int32_t row, RequestBuffer &buffer) {
    // The status word is read only once the call has returned.
    int32_t rc = korvel_SendPortRequest(row, buffer);
    return korvel_CheckStatus(rc, buffer.driverStatus(), true);
}
