// What most port commands share: the exchange of one request about the port with both
// statuses folded.
#ifndef KORVEL_PORT_PORT_EXCHANGE_H
#define KORVEL_PORT_PORT_EXCHANGE_H

#include <stdint.h>

#include "channel/channel.h"
#include "frame/check_status.h"
#include "channel/request.h"

// Sends `buffer` as filled about the port of `row` and returns korvel_CheckStatus of the
// call and the driver status word, printing its message.
int32_t korvel_ExchangePortRequest(int32_t row, RequestBuffer &buffer);

#endif
