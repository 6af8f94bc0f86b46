// korvel-dumpinfo FILE: what a dump file of korvel.debug.fw.dump holds, per cluster and
// table, and whether it is whole. Exit status 0 for a whole file, 2 for a truncated or
// malformed one (what could be read is still shown), 1 when it cannot be read at all.
#include "dump_scan.h"

#include "dump/dump_clusters.h"
#include "dump/dump_record.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Reads one byte past the largest dump, so that a larger file is recognised.
bool readFile(const char *path, std::vector<uint8_t> &bytes) {
    FILE *f = std::fopen(path, "rb");
    if (f == nullptr) {
        return false;
    }
    bytes.resize(kDbgDumpMaxSize + 1);
    const size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    bytes.resize(n);
    return ok;
}

const char *clusterName(uint32_t id) {
    const DbgDumpClusterRow *row = korvel_FindDbgDumpCluster(id);
    return row != nullptr ? row->name : "?";
}

void print(const char *path, const dumpinfo::Scan &scan) {
    std::printf("Dump file: %s\n", path);
    std::printf("Size: %llu bytes in %llu records\n", static_cast<unsigned long long>(scan.size),
                static_cast<unsigned long long>(scan.records));
    if (!scan.hasEetrack) {
        return;
    }
    std::printf("EETrack id: 0x%08x%s\n", scan.eetrack,
                scan.eetrack == 0 ? " (not available)" : "");
    if (scan.tables.empty()) {
        std::printf("No cluster records\n");
        return;
    }
    std::printf("%-10s %3s %6s %6s %10s  %s\n", "Cluster", "Id", "Table", "Reads", "Bytes",
                "Start indexes");
    unsigned long long reads = 0, bytes = 0;
    std::vector<uint32_t> clusters;
    for (const dumpinfo::TableSummary &t : scan.tables) {
        std::printf("%-10s %3u %6u %6llu %10llu  %u to %u\n", clusterName(t.clusterId), t.clusterId,
                    t.tableId, static_cast<unsigned long long>(t.reads),
                    static_cast<unsigned long long>(t.bytes), t.firstIndex, t.lastIndex);
        reads += t.reads;
        bytes += t.bytes;
        bool seen = false;
        for (uint32_t c : clusters) {
            seen = seen || c == t.clusterId;
        }
        if (!seen) {
            clusters.push_back(t.clusterId);
        }
    }
    std::printf("Total: %zu clusters, %zu tables, %llu reads, %llu data bytes\n", clusters.size(),
                scan.tables.size(), reads, bytes);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: korvel-dumpinfo FILE\n"
                             "Shows the EETrack id and, per cluster and table, the reads, bytes "
                             "and start indexes of a dump file of korvel.debug.fw.dump.\n");
        return 1;
    }
    const char *path = argv[1];
    std::vector<uint8_t> bytes;
    if (!readFile(path, bytes)) {
        std::fprintf(stderr, "korvel-dumpinfo: cannot read %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    const dumpinfo::Scan scan = dumpinfo::scanDump(bytes);
    print(path, scan);
    if (scan.problem == dumpinfo::Problem::None) {
        return 0;
    }
    std::fflush(stdout);
    std::fprintf(stderr, "korvel-dumpinfo: %s is %s: %s\n", path,
                 scan.problem == dumpinfo::Problem::Truncated ? "truncated" : "malformed",
                 scan.why.c_str());
    return 2;
}
