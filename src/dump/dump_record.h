// The dump file: records back to back, each a 24-byte header of six little-endian words and
// the data bytes its length word counts. The tool writes it and korvel-dumpinfo reads it
// through these definitions, so the two cannot disagree on the layout.
#ifndef KORVEL_DUMP_DUMP_RECORD_H
#define KORVEL_DUMP_DUMP_RECORD_H

#include <stdint.h>

// The whole image, and so the file, stays below 25 MiB.
constexpr uint32_t kDbgDumpMaxSize = 26214399;
// One reply's data area, and so the most data one record can hold.
constexpr uint32_t kDbgDumpDataSize = 4096;

constexpr uint32_t kDbgDumpRecordHeaderSize = 24;
constexpr uint32_t kDbgDumpRecordClusterIdOffset = 0;
constexpr uint32_t kDbgDumpRecordTableIdOffset = 4;
constexpr uint32_t kDbgDumpRecordDataLengthOffset = 8;
constexpr uint32_t kDbgDumpRecordStartIndexOffset = 12;
constexpr uint32_t kDbgDumpRecordReservedOffset = 16; // two words, always 0

// Cluster id of the first record, whose table id carries the adapter's EETrack id.
constexpr uint32_t kDbgDumpEetrackMarker = 0x80000001;

struct DbgDumpRecordHeader {
    uint32_t clusterId;
    uint32_t tableId;
    uint32_t dataLength;
    uint32_t startIndex;
    uint32_t reserved[2];
};

inline void korvel_PutDbgDumpWord(uint8_t *at, uint32_t value) {
    for (uint32_t i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

inline uint32_t korvel_GetDbgDumpWord(const uint8_t *at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// Writes the header's 24 bytes at `out`.
inline void korvel_PutDbgDumpRecordHeader(const DbgDumpRecordHeader &header, uint8_t *out) {
    korvel_PutDbgDumpWord(out + kDbgDumpRecordClusterIdOffset, header.clusterId);
    korvel_PutDbgDumpWord(out + kDbgDumpRecordTableIdOffset, header.tableId);
    korvel_PutDbgDumpWord(out + kDbgDumpRecordDataLengthOffset, header.dataLength);
    korvel_PutDbgDumpWord(out + kDbgDumpRecordStartIndexOffset, header.startIndex);
    korvel_PutDbgDumpWord(out + kDbgDumpRecordReservedOffset, header.reserved[0]);
    korvel_PutDbgDumpWord(out + kDbgDumpRecordReservedOffset + 4, header.reserved[1]);
}

// Reads a header from 24 bytes at `in`.
inline DbgDumpRecordHeader korvel_GetDbgDumpRecordHeader(const uint8_t *in) {
    DbgDumpRecordHeader header;
    header.clusterId = korvel_GetDbgDumpWord(in + kDbgDumpRecordClusterIdOffset);
    header.tableId = korvel_GetDbgDumpWord(in + kDbgDumpRecordTableIdOffset);
    header.dataLength = korvel_GetDbgDumpWord(in + kDbgDumpRecordDataLengthOffset);
    header.startIndex = korvel_GetDbgDumpWord(in + kDbgDumpRecordStartIndexOffset);
    header.reserved[0] = korvel_GetDbgDumpWord(in + kDbgDumpRecordReservedOffset);
    header.reserved[1] = korvel_GetDbgDumpWord(in + kDbgDumpRecordReservedOffset + 4);
    return header;
}

#endif
