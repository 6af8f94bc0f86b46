// The dump reader on any file: no crash, and a file it calls whole is accounted for to its
// last byte by the records it counted.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dump/dump_record.h"
#include "dump_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    const dumpinfo::Scan scan = dumpinfo::scanDump(file);
    if (scan.problem != dumpinfo::Problem::None) {
        if (scan.why.empty()) {
            abort(); // a damaged file must say what is wrong
        }
        return 0;
    }
    uint64_t reads = 0, bytes = 0;
    for (const dumpinfo::TableSummary &t : scan.tables) {
        reads += t.reads;
        bytes += t.bytes;
        if (t.firstIndex > t.lastIndex) {
            abort();
        }
    }
    // Every record but the EETrack one is a read of some table; each has a header.
    const uint64_t records = reads + (scan.hasEetrack ? 1 : 0);
    if (scan.size != size || scan.records != records ||
        records * kDbgDumpRecordHeaderSize + bytes != size) {
        abort();
    }
    return 0;
}
