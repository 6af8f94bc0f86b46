#include "dump/dump_command.h"

#include "frame/command_bodies.h"

#include <stdlib.h>
#include <string.h>

#include "channel/request.h"
#include "frame/check_status.h"
#include "dump/cluster_read.h"
#include "dump/dump_buffer.h"
#include "dump/dump_file.h"
#include "frame/command_checks.h"
#include "frame/command_table.h"
#include "frame/device_table.h"
#include "frame/print.h"
#include "korvel_drivers.h"

namespace {

// PortRequest sub-command 17: the EETrack id at offset 4 of the reply.
constexpr uint32_t kEetrackSubCommand = 17;
constexpr uint32_t kEetrackOffset = 4;
constexpr uint32_t kEetrackClearLength = 100; // bytes 4 to 103

// A slot per cluster row: the row's id when chosen, else this.
constexpr uint16_t kSlotUnused = 0xFFFF;
// Pieces of the -c list are compared with the names over at most this many characters.
constexpr size_t kClusterNameCompare = 10;

// The command's name in its messages.
const char kDbgDumpName[] = "korvel_DbgDump";
const char kInvalidUserParameters[] = "ERROR: Invalid user parameters";

void korvel_PrintInvalidCluster() {
    korvel_PrintLine("ERROR: Debug dump failed because an invalid cluster was specified");
    korvel_PrintLine(kInvalidUserParameters);
}

void korvel_PrintClusterListing() {
    korvel_Print("%*.*s   %s\n", 10, 10, "Cluster", "Value");
    korvel_Print("%*.*s   %s\n", 10, 10, "--------", "--------");
    for (const DbgDumpClusterRow &row : DbgDumpCluster) {
        korvel_Print("%*.*s   %u\n", 10, 10, row.name, static_cast<unsigned>(row.clusterId));
    }
}

// Marks the slot of every cluster the comma-separated list names; the order of the list does
// not matter and a name given twice is read once. 0, or -1 after the messages.
int32_t korvel_ParseDbgDumpClusters(const char *list, uint16_t slots[kDbgDumpClusterCount]) {
    char *copy = strdup(list);
    if (copy == nullptr) {
        korvel_PrintLine("ERROR: NULL pointer: cpClusters");
        korvel_PrintLine(kInvalidUserParameters);
        return -1;
    }
    bool anyPiece = false;
    char *rest = nullptr;
    for (char *piece = strtok_r(copy, ",", &rest); piece != nullptr;
         piece = strtok_r(nullptr, ",", &rest)) {
        anyPiece = true;
        size_t found = kDbgDumpClusterCount;
        for (size_t i = 0; i < kDbgDumpClusterCount && found == kDbgDumpClusterCount; ++i) {
            if (strncmp(piece, DbgDumpCluster[i].name, kClusterNameCompare) == 0) {
                found = i;
            }
        }
        if (found == kDbgDumpClusterCount) {
            free(copy);
            korvel_PrintInvalidCluster();
            return -1;
        }
        slots[found] = static_cast<uint16_t>(DbgDumpCluster[found].clusterId);
    }
    free(copy);
    if (!anyPiece) {
        korvel_PrintInvalidCluster();
        return -1;
    }
    return 0;
}

// The image of the EETrack record and every chosen cluster, stored in one file. Nothing is
// stored when any read fails.
int32_t korvel_DumpClusters(int32_t row, const char *vmnic,
                            const uint16_t slots[kDbgDumpClusterCount]) {
    uint32_t eetrack = korvel_GetEetrackId(row);
    DbgDumpBuffer buffer = {0, 0, nullptr};
    if (korvel_DbgDumpExtendBuffer(0, &buffer) != 0) {
        korvel_PrintLine("ERROR: Failed to extend data buffer");
        return -1;
    }
    // BulkRequest has carried nothing yet this run, so its data length is 0: no data follows.
    DbgDumpRecordHeader eetrackHeader = {kDbgDumpEetrackMarker, eetrack, 0, 0, {0, 0}};
    int32_t result = korvel_DbgDumpAppendToBuffer(eetrackHeader, &buffer);
    if (result != 0) {
        korvel_PrintLine("ERROR: Failed to append EEtrack header");
        korvel_DbgDumpReleaseBuffer(&buffer);
        return result;
    }
    for (size_t i = 0; i < kDbgDumpClusterCount; ++i) {
        if (slots[i] != kSlotUnused &&
            korvel_GetDgbDump(row, static_cast<uint8_t>(slots[i]), &buffer) != 0) {
            korvel_DbgDumpReleaseBuffer(&buffer);
            return -1;
        }
    }
    result = korvel_DbgDumpStoreBufferToFile(&buffer, vmnic);
    korvel_DbgDumpReleaseBuffer(&buffer);
    if (result == 0) {
        korvel_Print("Debug dump status: SUCCESS\nDump location: %s\n", kDbgDumpDirectory);
    }
    return result;
}

} // namespace

uint32_t korvel_GetEetrackId(int32_t row) {
    PortRequest.clearRange(kEetrackOffset, kEetrackClearLength);
    PortRequest.setSubCommand(kEetrackSubCommand);
    int32_t rc = korvel_SendPortRequest(row, PortRequest);
    int32_t status = korvel_CheckStatus(rc, PortRequest.driverStatus(), true);
    if (status != 0) {
        korvel_Print("ERROR: %s Unable to get EETrack ID. Status: %d.\n", __func__, status);
        korvel_PrintLine("WARNING: Failed to get EEtrack Id");
        return 0;
    }
    return PortRequest.u32(kEetrackOffset);
}

void korvel_PrintDbgDumpMissing() {
    korvel_Print("ERROR: %s Invalid parameters\n", kDbgDumpName);
}

void korvel_PrintDbgDumpNotFound() {
    korvel_PrintLine("ERROR: Failed to find vmnic index");
    korvel_PrintLine(kInvalidUserParameters);
}

void korvel_PrintDbgDumpUnsupported(const char *vmnic) {
    korvel_PrintDeviceUnsupported(vmnic);
    korvel_PrintLine(kInvalidUserParameters);
}

int32_t korvel_DbgDump(const CommandCall &call) {
    const int32_t row = call.port;
    const char *vmnic = call.vmnic;
    const char *clusters = call.options.value('c');
    uint16_t slots[kDbgDumpClusterCount];
    for (uint16_t &slot : slots) {
        slot = kSlotUnused;
    }
    if (call.options.flag('l')) {
        korvel_PrintClusterListing();
        return 0;
    }
    if (korvel_IsOptionPlaceholder(call.command, 'c', clusters)) {
        korvel_PrintLine("ERROR: Debug Dump failed because no cluster was specified");
        korvel_PrintLine(kInvalidUserParameters);
        return -1;
    }
    if (korvel_ParseDbgDumpClusters(clusters, slots) != 0) {
        return -1;
    }
    return korvel_DumpClusters(row, vmnic, slots);
}
