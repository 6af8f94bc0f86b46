/*
 * Walks one debug cluster reply by reply and appends each good reply to the dump image as a
 * record. BulkRequest holds the cursor: the next table and index of one reply become the table id
 * and start index of the following request, so nothing else may use that buffer during the walk.
 * The helpers read the same reply to build the record header and to decide whether the walk is
 * over.
 */
#include "dump/cluster_read.h"

#include "channel/request.h"
#include "dump/dump_request.h"
#include "dump/dump_status.h"
#include "frame/device_table.h"
#include "frame/print.h"

namespace {

// The request fields from the next index up to the end of the data area.
constexpr uint32_t kDbgDumpCursorLength =
    kDbgDumpDataOffset + kDbgDumpDataSize - kDbgDumpNextIndexOffset;

} // namespace

int32_t korvel_GetDgbDump(int32_t row, uint8_t clusterId, DbgDumpBuffer *buffer) {
    // The first read asks for table 0 from index 0.
    BulkRequest.clearRange(kDbgDumpNextIndexOffset, kDbgDumpCursorLength);
    BulkRequest.setU8(kDbgDumpClusterIdOffset, clusterId);
    // Each pass that goes on has grown the image by at least a record header, so a firmware that
    // never reports the end is stopped by kDbgDumpMaxSize.
    for (;;) {
        // Old data and length go, the cursor stays: the next lines still need it.
        BulkRequest.clearRange(kDbgDumpDataOffset, kDbgDumpDataSize);
        BulkRequest.setU32(kDbgDumpDataLengthOffset, 0);
        uint16_t tableId = BulkRequest.u16(kDbgDumpNextTableOffset);
        uint32_t startIndex = BulkRequest.u32(kDbgDumpNextIndexOffset);
        // The driver may have answered for another cluster; its byte is the one that counts.
        const DbgDumpClusterRow *current =
            korvel_FindDbgDumpCluster(BulkRequest.u8(kDbgDumpClusterIdOffset));
        // A finished table with another one behind it: that one starts from its beginning.
        if (current != nullptr && current->type == kDbgDumpClusterType1 &&
            tableId != kDbgDumpNoNextTable && startIndex == kDbgDumpNoNextIndex) {
            // For example, next table 3 with no next index becomes table 3, index 0.
            startIndex = 0;
        }
        BulkRequest.setU16(kDbgDumpTableIdOffset, tableId);
        BulkRequest.setU32(kDbgDumpStartIndexOffset, startIndex);
        BulkRequest.setSubCommand(kDbgDumpSubCommand);

        int32_t rc = korvel_SendPortRequest(row, BulkRequest);
        if (rc != 0) {
            korvel_Print("ERROR: Unable to get info from the kernel, Status: %d\n", rc);
            return -1;
        }
        if (korvel_CheckDbgDumpStatus(BulkRequest.driverStatus()) != 0) {
            return -1;
        }
        DbgDumpRecordHeader header;
        const DbgDumpClusterRow *cluster = nullptr;
        // The header takes the table and index that were asked for, since the reply's cursor
        // already points to the next read.
        if (korvel_PrepareDbgDumpHeader(tableId, startIndex, &header, &cluster) != 0) {
            korvel_PrintLine("ERROR: Failed to prepare table header");
            return -1;
        }
        if (korvel_DbgDumpExtendBuffer(header.dataLength, buffer) != 0) {
            korvel_PrintLine("ERROR: Failed to extend data buffer");
            return -1;
        }
        if (korvel_DbgDumpAppendToBuffer(header, buffer) != 0) {
            korvel_Print("ERROR: %s Failed to append data\n", __func__);
            return -1;
        }
        // Tested after the append, so the last reply is stored too, as a bare header when it has
        // no data.
        if (korvel_IsDbgDumpClusterEnd(cluster->type)) {
            return 0;
        }
    }
}

// Both outputs are written only on success; the row points into the constant cluster table and
// needs no release.
int32_t korvel_PrepareDbgDumpHeader(uint32_t tableId, uint32_t startIndex,
                                    DbgDumpRecordHeader *header,
                                    const DbgDumpClusterRow **cluster) {
    uint8_t clusterId = BulkRequest.u8(kDbgDumpClusterIdOffset);
    const DbgDumpClusterRow *row = korvel_FindDbgDumpCluster(clusterId);
    if (row == nullptr || row->type > kDbgDumpClusterType1) {
        korvel_Print("ERROR: %s Unknown debug dump cluster type %d for cluster id %u\n", __func__,
                     row == nullptr ? -1 : static_cast<int>(row->type),
                     static_cast<unsigned>(clusterId));
        return -1;
    }
    *header = DbgDumpRecordHeader{
        clusterId, tableId, BulkRequest.u32(kDbgDumpDataLengthOffset), startIndex, {0, 0}};
    *cluster = row;
    return 0;
}

bool korvel_IsDbgDumpClusterEnd(uint32_t type) {
    bool lastIndex = BulkRequest.u32(kDbgDumpNextIndexOffset) == kDbgDumpNoNextIndex;
    if (type == kDbgDumpClusterType1) {
        return lastIndex && BulkRequest.u16(kDbgDumpNextTableOffset) == kDbgDumpNoNextTable;
    }
    // A type 0 reply with data and no next index is not the end yet; a later read must come back
    // empty.
    return lastIndex && BulkRequest.u32(kDbgDumpDataLengthOffset) == 0;
}
