// What the package commands share: the reset wait, the package list query and its records,
// the list's header and lines, and the result messages by status and family.
#ifndef KORVEL_PACKAGE_PXQ_COMMON_H
#define KORVEL_PACKAGE_PXQ_COMMON_H

#include <stddef.h>
#include <stdint.h>

#include "channel/channel.h"

constexpr FamilySet kPxqFamilies = korvel_FamiliesWith(kFeaturePackages);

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

// The package list query for the port of `row`, nothing printed: whether it succeeded, with
// both statuses; the reply stays in QueryRequest until its next request.
bool korvel_QueryPxqList(int32_t row, int32_t &platformStatus, int32_t &driverStatus);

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

// Every result message of the two commands; each is printed through its own literal format.
enum class PxqMessage : uint8_t {
    kNone,
    kLoaded,
    kMgmtFailure,
    kNotSupported,
    kIoFailure,
    kNoMemory,
    kExists,
    kNotPort0,
    kResetInProgress,
    kLoadFailed,
    kRolledBack,
    kDoesNotExist,
    kRollBackFailed,
    kOsDefaultActive,
    kOsDefaultRollbackFailed,
};

enum class PxqCommand : uint8_t { kLoad, kRollback };

// The message of a command for a status, or for any status without a row of its own.
struct PxqResult {
    PxqCommand command;
    bool anyOther;
    int32_t status;
    PxqMessage message;
};

// What differs between the families that hold packages.
struct PxqFamily {
    uint32_t family;
    const char *directory;      // the store, ending in a slash
    uint32_t maxSize;           // bytes; a package of exactly this size is accepted
    const char *word;           // "profile" or "package" in the messages
    bool resets;                // the device resets after a change: -f is needed and waited for
    const PxqResult *overrides; // where this family's messages differ from the shared ones
    size_t overrideCount;
};

// A family that holds packages; null for any other family.
const PxqFamily *korvel_FindPxqFamily(uint32_t family);

// Prints the family's message for the command's status.
void korvel_PrintPxqResult(PxqCommand command, const PxqFamily &family, int32_t status);

#endif
