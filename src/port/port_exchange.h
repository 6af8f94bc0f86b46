// What most port commands share: the prologue that finds the port, and the exchange of one
// request about it with both statuses folded.
#ifndef KORVEL_PORT_PORT_EXCHANGE_H
#define KORVEL_PORT_PORT_EXCHANGE_H

#include <stdint.h>

#include "channel/channel.h"
#include "channel/request.h"
#include "frame/command_checks.h"

// The line "ERROR: Missing parameter input" when a required option is missing (`given`
// false); then the lookup and the family check, with `printUnsupported` for a family the
// command does not take. Returns the row, or -1 after the message.
int32_t
korvel_FindGivenPort(bool given, const char *vmnic, int32_t deviceCount, FamilySet accepted,
                     void (*printUnsupported)(const char *vmnic) = korvel_PrintDeviceUnsupported);

// Sends `buffer` as filled about the port of `row` and returns korvel_CheckStatus of the
// call and the driver status word, printing its message.
int32_t korvel_ExchangePortRequest(int32_t row, RequestBuffer &buffer);

#endif
