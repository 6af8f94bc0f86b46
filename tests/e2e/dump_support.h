// Pieces of the debug dump tests: a folder bound at /scratch/core, scripted cluster reads and
// the records a dump file is expected to hold.
#ifndef KORVEL_TESTS_E2E_DUMP_SUPPORT_H
#define KORVEL_TESTS_E2E_DUMP_SUPPORT_H

#include "harness.h"

#include <string>
#include <vector>

namespace e2e {

// 09:30:07 on 5 January 2024, UTC.
constexpr long long kDumpTime = 1704447007;
const std::string kDumpName = "vmnic2_20240105093007-dump.bin";
const std::string kDumpSuccess = "Debug dump status: SUCCESS\nDump location: /scratch/core/\n";
constexpr uint32_t kEetrack = 0x8000abcd;

// A fresh folder, removed with its files at the end.
struct DumpFolder {
    std::string path;
    DumpFolder();
    ~DumpFolder();
    std::vector<std::string> files() const; // sorted names
    Bytes read(const std::string &name) const;
    void write(const std::string &name, const Bytes &bytes) const;
};

// The folder at /scratch/core, the clock at `time` (none: the real clock) and TZ.
RunOptions dumpOptions(const DumpFolder &folder, const std::string &tz = "UTC",
                       const std::string &time = std::to_string(kDumpTime));

// One reply of the driver to a cluster read.
struct Chunk {
    uint32_t nextIndex;
    uint16_t nextTable;
    uint32_t length;    // data length word
    uint8_t seed = 1;   // the data bytes are a pattern of this seed
    int32_t status = 0; // driver status
    int ret = 0;        // call status
};
constexpr uint32_t kLast = 0xFFFFFFFF;
constexpr uint16_t kNoTable = 0x00FF;

// Data bytes of a chunk: min(length, 4096) bytes of its pattern.
Bytes chunkData(const Chunk &c);
// Rule answering the nth cluster read (0: every read) with the chunk.
json readRule(int nth, const Chunk &c);
// Rule answering the EETrack query of vmnic2 with `id`.
json eetrackRule(uint32_t id = kEetrack);

// The demo host with vmnic2's reads answered by `chunks` in order and its EETrack id.
json dumpHost(const std::vector<Chunk> &chunks, json extraRules = json::array());

Bytes eetrackRecord(uint32_t id);
Bytes clusterRecord(uint32_t cluster, uint32_t table, uint32_t start, const Bytes &data);
Bytes concat(const std::vector<Bytes> &parts);

std::vector<Call> clusterReads(const Outcome &r);

} // namespace e2e

#endif
