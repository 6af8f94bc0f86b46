#include "dump/dump_buffer.h"

#include <stdlib.h>
#include <string.h>

#include "channel/request.h"
#include "dump/dump_request.h"
#include "frame/print.h"

int32_t korvel_DbgDumpExtendBuffer(uint32_t dataLength, DbgDumpBuffer *buffer) {
    // Summed wide: a length near 4 GiB must not wrap into a small or zero-sized block.
    uint64_t capacity =
        static_cast<uint64_t>(buffer->capacity) + dataLength + kDbgDumpRecordHeaderSize;
    if (capacity > kDbgDumpMaxSize) {
        korvel_DbgDumpReleaseBuffer(buffer);
        korvel_PrintLine("ERROR: Debug dump buffer exceeded maximum size");
        return -1;
    }
    uint32_t newCapacity = static_cast<uint32_t>(capacity);
    void *grown = realloc(buffer->data, newCapacity);
    if (grown == nullptr) {
        korvel_DbgDumpReleaseBuffer(buffer);
        korvel_PrintLine("ERROR: Failed to extend debug dump buffer size");
        return -1;
    }
    buffer->data = static_cast<uint8_t *>(grown);
    buffer->capacity = newCapacity;
    memset(buffer->data + buffer->used, 0, newCapacity - buffer->used);
    return 0;
}

int32_t korvel_DbgDumpAppendToBuffer(const DbgDumpRecordHeader &header, DbgDumpBuffer *buffer) {
    uint32_t dataLength = BulkRequest.u32(kDbgDumpDataLengthOffset);
    // A length beyond the reply's data area would copy bytes that are no data, one beyond the
    // room made for this record would run off the block, and a header that counts other bytes
    // than follow it would break the file. None of them is stored.
    bool fits = buffer->used <= buffer->capacity && header.dataLength == dataLength &&
                dataLength <= kDbgDumpDataSize &&
                buffer->capacity - buffer->used >= kDbgDumpRecordHeaderSize + dataLength;
    if (!fits) {
        korvel_Print("ERROR: %s Invalid parameters\n", __func__);
        return -1;
    }
    korvel_PutDbgDumpRecordHeader(header, buffer->data + buffer->used);
    buffer->used += kDbgDumpRecordHeaderSize;
    if (dataLength != 0) {
        memcpy(buffer->data + buffer->used, BulkRequest.data() + kDbgDumpDataOffset, dataLength);
        buffer->used += dataLength;
    }
    return 0;
}

void korvel_DbgDumpReleaseBuffer(DbgDumpBuffer *buffer) {
    free(buffer->data);
    buffer->data = nullptr;
    buffer->capacity = 0;
    buffer->used = 0;
}
