#include "port/port_exchange.h"

#include "frame/check_status.h"
#include "frame/device_table.h"

int32_t korvel_ExchangePortRequest(int32_t row, RequestBuffer &buffer) {
    // The status word is read only once the call has returned.
    int32_t rc = korvel_SendPortRequest(row, buffer);
    return korvel_CheckStatus(rc, buffer.driverStatus(), true);
}
