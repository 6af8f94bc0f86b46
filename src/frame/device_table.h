// The start-up table of the ports the drivers own, and the lookups every command uses.
#ifndef KORVEL_FRAME_DEVICE_TABLE_H
#define KORVEL_FRAME_DEVICE_TABLE_H

#include <stdint.h>

#include "channel/channel.h"

constexpr int32_t kDeviceTableRows = 96;
constexpr uint32_t kDeviceIdSize = 8;
constexpr uint32_t kVmnicNameSize = 10; // at most 9 characters and the NUL

struct DeviceEntry {
    vmk_MgmtUserHandle handle;
    uint8_t deviceId[kDeviceIdSize];
    char name[kVmnicNameSize];
    uint32_t family;
};

struct DeviceTable {
    DeviceEntry rows[kDeviceTableRows];
    int32_t count;
};

extern DeviceTable g_DeviceTable;

// Asks families 0, 3 and 5 for their ports and fills the table; returns the row count.
int32_t korvel_FillDeviceTable();

// Row of the port named exactly `name`, or -1 with the not-found message.
int32_t korvel_FindDevice(int32_t count, const char *name);

// Whether the row's driver family is one of `accepted`. Prints nothing.
bool korvel_VerifyNicDriver(int32_t row, FamilySet accepted);

// Sends a request about the port of a row, through its own family's channel.
int32_t korvel_SendPortRequest(int32_t row, RequestBuffer &buffer);

#endif
