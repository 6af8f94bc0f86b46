// What the package commands share: the reset wait, the package list query and its records,
// the list's header and lines, and the result messages by status and family.
#ifndef KORVEL_PACKAGE_PXQ_COMMON_H
#define KORVEL_PACKAGE_PXQ_COMMON_H

#include <stddef.h>
#include <stdint.h>

#include "channel/channel.h"

constexpr FamilySet kPxqFamilies = korvel_FamilyBit(kFamilyTolvn) | korvel_FamilyBit(kFamilySolq);

// One active package as the driver reports it, each text bounded by its field.
constexpr uint32_t kPxqNameWidth = 64;
constexpr uint32_t kPxqPciWidth = 128;
constexpr uint32_t kPxqVersionWidth = 32;

struct PxqRecord {
    char name[kPxqNameWidth + 1];
    uint16_t devId;
    uint32_t trackId;
    char pci[kPxqPciWidth + 1];
    char version[kPxqVersionWidth + 1];
};

// Only 13 records fit between the count and the status word of QueryRequest.
constexpr uint32_t kPxqMaxRecords = 13;

// Polls a solq device after a package change until it answers, one second apart, at most 30
// times. Other families do not reset and return true at once; row -1 returns false.
bool korvel_WaitForReset(int32_t row);

// Sends the package list query for the port; the reply stays in QueryRequest until its next
// request. Null (after the lookup's or the status check's message) when there is none.
const RequestBuffer *korvel_GetPxqList(const char *vmnic, int32_t deviceCount);

// Records in a list reply: its count, never more than fit in the buffer.
uint32_t korvel_PxqRecordCount(const RequestBuffer &reply);
// Record `index` (below korvel_PxqRecordCount) of a list reply.
void korvel_ReadPxqRecord(const RequestBuffer &reply, uint32_t index, PxqRecord &record);

void korvel_PrintPxqListHeader();
// One list line per record of the reply, with vmnic in the DevName column.
void korvel_PrintPxqListLines(const RequestBuffer &reply, const char *vmnic);

// A result message: a format and what fills it.
enum class PxqArgs { kNone, kWord, kStatus, kWordStatus };
struct PxqText {
    const char *format; // null: no message
    PxqArgs args;
};
struct PxqResultRow {
    int32_t status;
    PxqText tolvn;
    PxqText solq;
};

// Messages both commands give for the same status.
constexpr PxqText kPxqNoText = {nullptr, PxqArgs::kNone};
constexpr PxqText kPxqMgmtFailure = {"ERROR: Management interface failure.\n", PxqArgs::kNone};
constexpr PxqText kPxqIoFailure = {"ERROR: NIC input/output operation failure.\n", PxqArgs::kNone};
constexpr PxqText kPxqNotPort0 = {
    "ERROR: Any PXQ operation can only be used on port 0 of a NIC\nPlease use \"esxcli network "
    "nic list\" to determine port 0.\n",
    PxqArgs::kNone};
constexpr PxqText kPxqResetInProgress = {"ERROR: Reset in progress.\n", PxqArgs::kNone};

// Prints the message of the row for `status` (the last row answers every other status) for
// the family, with "profile" (tolvn) or "package" (solq) as the word.
void korvel_PrintPxqResult(const PxqResultRow *rows, size_t count, uint32_t family, int32_t status);

#endif
