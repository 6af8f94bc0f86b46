// The management channels of the six driver families: their signatures, the handles
// and the one way a request is sent.
#ifndef KORVEL_CHANNEL_CHANNEL_H
#define KORVEL_CHANNEL_CHANNEL_H

#include <stdint.h>

#include "channel/request.h"
#include "korvel_drivers.h"
#include "vmk_mgmt.h"

// Opens the six channels in family order; returns 1 AND-ed with every open's status.
int32_t korvel_OpenChannels();
// Closes every open channel in family order.
void korvel_CloseChannels();
// The driver's name ("tolvn"); "" for no family.
const char *korvel_FamilyName(uint32_t family);
// Handle of a family's channel; null while the channel is closed.
vmk_MgmtUserHandle korvel_ChannelHandle(uint32_t family);

// Sends one request through a channel; returns the management call's own status.
int32_t korvel_SendRequest(vmk_MgmtUserHandle handle, const uint8_t deviceId[8],
                           RequestBuffer &buffer);

#endif
