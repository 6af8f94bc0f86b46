// Walks the records of a dump file and sums them up per cluster and table; the first record
// that does not fit the layout ends the walk with a problem saying where and why.
#ifndef KORVEL_TOOLS_DUMPINFO_DUMP_SCAN_H
#define KORVEL_TOOLS_DUMPINFO_DUMP_SCAN_H

#include <cstdint>
#include <string>
#include <vector>

namespace dumpinfo {

struct TableSummary {
    uint32_t clusterId = 0;
    uint32_t tableId = 0;
    uint64_t reads = 0;
    uint64_t bytes = 0;
    uint32_t firstIndex = 0; // lowest and highest start index of its reads
    uint32_t lastIndex = 0;
};

enum class Problem { None, Truncated, Malformed };

struct Scan {
    uint64_t size = 0;
    uint64_t records = 0;
    bool hasEetrack = false;
    uint32_t eetrack = 0;
    std::vector<TableSummary> tables; // in the order they first appear
    Problem problem = Problem::None;
    std::string why; // what is wrong, naming the offset
};

Scan scanDump(const std::vector<uint8_t> &file);

} // namespace dumpinfo

#endif
