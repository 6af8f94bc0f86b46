// The firmware's debug clusters, in dump and listing order. Shared with korvel-dumpinfo,
// which names the clusters it finds in a file.
#ifndef KORVEL_DUMP_DUMP_CLUSTERS_H
#define KORVEL_DUMP_DUMP_CLUSTERS_H

#include <stddef.h>
#include <stdint.h>

constexpr uint32_t kDbgDumpClusterNameSize = 12;

// Type 1: read table after table. Type 0 ends on an empty reply at the end of its table.
constexpr uint32_t kDbgDumpClusterType0 = 0;
constexpr uint32_t kDbgDumpClusterType1 = 1;

struct DbgDumpClusterRow {
    char name[kDbgDumpClusterNameSize];
    uint32_t type;
    uint32_t clusterId; // only the low 8 bits are sent
};

inline constexpr DbgDumpClusterRow DbgDumpCluster[] = {
    {"SW", 1, 0},   {"ACL", 1, 1}, {"TCSCHED", 1, 2}, {"PROFILES", 1, 3},
    {"LINK", 1, 5}, {"DCB", 1, 7}, {"L2P", 1, 8},
};
constexpr size_t kDbgDumpClusterCount = sizeof DbgDumpCluster / sizeof DbgDumpCluster[0];

// The row of a cluster id, or null.
inline const DbgDumpClusterRow *korvel_FindDbgDumpCluster(uint32_t clusterId) {
    for (const DbgDumpClusterRow &row : DbgDumpCluster) {
        if (row.clusterId == clusterId) {
            return &row;
        }
    }
    return nullptr;
}

#endif
