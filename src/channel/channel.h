// The management channels of the six driver families: their signatures, the handles
// and the one way a request is sent.
#ifndef KORVEL_CHANNEL_CHANNEL_H
#define KORVEL_CHANNEL_CHANNEL_H

#include <stdint.h>

#include "channel/request.h"
#include "vmk_mgmt.h"

enum DriverFamily : uint32_t {
    kFamilyTolvn = 0,
    kFamilyPirk = 1,
    kFamilyMarvek = 2,
    kFamilySolq = 3,
    kFamilyMarvekEns = 4,
    kFamilyTolvnEns = 5,
};
constexpr uint32_t kFamilyCount = 6;

// A set of accepted families, one bit per DriverFamily.
using FamilySet = uint32_t;
constexpr FamilySet korvel_FamilyBit(DriverFamily family) {
    return FamilySet{1} << family;
}

constexpr uint32_t kSignatureRevision = 0x01000314;
constexpr const char *kSignatureVendor = "Vorka Corporation";

// Opens the six channels in family order; returns 1 AND-ed with every open's status.
int32_t korvel_OpenChannels();
// Closes every open channel in family order.
void korvel_CloseChannels();
// The driver's name, as its signature begins ("tolvn"); "" for no family.
const char *korvel_FamilyName(uint32_t family);
// Handle of a family's channel; null while the channel is closed.
vmk_MgmtUserHandle korvel_ChannelHandle(uint32_t family);

// Sends one request through a channel; returns the management call's own status.
int32_t korvel_SendRequest(vmk_MgmtUserHandle handle, const uint8_t deviceId[8],
                           RequestBuffer &buffer);

#endif
