// The debug clusters the simulated solq firmware offers: for each cluster of the drivers' cluster
// table, tables of fixed sizes filled with bytes that follow from where they stand, so a test
// knows every byte a dump must hold.
#ifndef KORVEL_SIM_MODEL_DUMP_H
#define KORVEL_SIM_MODEL_DUMP_H

#include "state/host.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ksim {

// One read returns at most this many bytes.
constexpr uint32_t kDumpChunkSize = 4096;

struct DumpTable {
    uint16_t id;
    uint32_t bytes;
};

struct DumpCluster {
    const char *name;
    uint8_t id;
    std::vector<DumpTable> tables; // in the order the firmware hands them out
};

const std::vector<DumpCluster> &dumpClusters();
// By id, or null.
const DumpCluster *findDumpCluster(uint32_t id);
// By name (as the tool lists it) or number; -1 when it is neither.
int dumpClusterFromText(const std::string &text);

// The byte at `index` of a table.
uint8_t dumpByte(uint32_t cluster, uint32_t table, uint64_t index);
// The `n` bytes of a table from `start` on, as dumpByte gives them.
void fillDumpBytes(uint8_t *out, uint32_t cluster, uint32_t table, uint64_t start, size_t n);
// The size of a table on this port, counting the port's long-table setting.
uint32_t dumpTableBytes(const DumpState &state, const DumpCluster &cluster, const DumpTable &table);

} // namespace ksim

#endif
