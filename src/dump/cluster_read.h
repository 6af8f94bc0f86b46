// Reading one debug cluster from the firmware, read after read, into the dump image.
#ifndef KORVEL_DUMP_CLUSTER_READ_H
#define KORVEL_DUMP_CLUSTER_READ_H

#include <stdint.h>

#include "dump/dump_buffer.h"
#include "korvel_drivers.h"

// Reads the cluster through the port of `row` until the firmware reports its end, one record
// per read. 0, or -1 after the message; the image may then already be released.
int32_t korvel_GetDgbDump(int32_t row, uint8_t clusterId, DbgDumpBuffer *buffer);

// The record header of the read now in BulkRequest, and the row of the cluster it answered.
int32_t korvel_PrepareDbgDumpHeader(uint32_t tableId, uint32_t startIndex,
                                    DbgDumpRecordHeader *header, const DbgDumpClusterRow **cluster);

// Whether the reply now in BulkRequest ends a cluster of that type.
bool korvel_IsDbgDumpClusterEnd(uint32_t type);

#endif
