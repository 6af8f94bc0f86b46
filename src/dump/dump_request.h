// BulkRequest as sub-command 12 lays it out: one read of a debug cluster. Packed, so the
// data area starts at the odd offset 21.
#ifndef KORVEL_DUMP_DUMP_REQUEST_H
#define KORVEL_DUMP_DUMP_REQUEST_H

#include <stdint.h>

#include "dump/dump_record.h"

constexpr uint32_t kDbgDumpSubCommand = 12;
constexpr uint32_t kDbgDumpNextIndexOffset = 4;  // driver: where the table goes on
constexpr uint32_t kDbgDumpStartIndexOffset = 8; // tool
constexpr uint32_t kDbgDumpDataLengthOffset = 12;
constexpr uint32_t kDbgDumpNextTableOffset = 16; // driver, 16 bits
constexpr uint32_t kDbgDumpTableIdOffset = 18;   // tool, 16 bits
constexpr uint32_t kDbgDumpClusterIdOffset = 20; // one byte
constexpr uint32_t kDbgDumpDataOffset = 21;

constexpr uint32_t kDbgDumpNoNextIndex = 0xFFFFFFFF; // the table has no more data
constexpr uint16_t kDbgDumpNoNextTable = 0x00FF;     // the cluster has no more tables

#endif
