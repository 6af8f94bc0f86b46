// The dump image: a heap block that grows by exactly one record per extend, so that it never
// holds spare room, up to kDbgDumpMaxSize.
#ifndef KORVEL_DUMP_DUMP_BUFFER_H
#define KORVEL_DUMP_DUMP_BUFFER_H

#include <stdint.h>

#include "dump/dump_record.h"

struct DbgDumpBuffer {
    uint32_t capacity; // bytes allocated
    uint32_t used;     // bytes filled, from the start
    uint8_t *data;     // null while nothing is allocated
};

// Makes room for one record of `dataLength` data bytes. On failure the block is released and
// the capacity is 0.
int32_t korvel_DbgDumpExtendBuffer(uint32_t dataLength, DbgDumpBuffer *buffer);

// Appends the header and the data of the debug-dump reply now in BulkRequest.
int32_t korvel_DbgDumpAppendToBuffer(const DbgDumpRecordHeader &header, DbgDumpBuffer *buffer);

// Releases the block; the buffer is empty again.
void korvel_DbgDumpReleaseBuffer(DbgDumpBuffer *buffer);

#endif
