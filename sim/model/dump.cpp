// Firmware debug dump: the EETrack id and the cluster reads, answered with the cursor the tool
// follows (next index, next table, data length).
#include "model/dump.h"

#include "model/handlers.h"
#include "model/status.h"

#include <algorithm>

namespace ksim {

namespace {

// EETrack query (16/17): the id at 4.
constexpr size_t kEetrackAt = 4;

// Cluster read (19/12), packed: the data area starts at the odd offset 21.
constexpr size_t kNextIndex = 4;
constexpr size_t kStartIndex = 8;
constexpr size_t kDataLength = 12;
constexpr size_t kNextTable = 16;
constexpr size_t kTableId = 18;
constexpr size_t kClusterId = 20;
constexpr size_t kData = 21;
constexpr uint32_t kNoNextIndex = 0xFFFFFFFF;
constexpr uint16_t kNoNextTable = 0x00FF;

uint16_t le16(const Frame &f, size_t at) {
    return static_cast<uint16_t>(f.u8(at) | f.u8(at + 1) << 8);
}

// Data of `n` bytes from `start` and where the next read goes on.
void answer(Frame &f, uint32_t cluster, uint16_t table, uint32_t start, uint32_t n,
            uint32_t nextIndex, uint16_t nextTable) {
    fillDumpBytes(f.bytesAt(kData), cluster, table, start, n);
    f.setLe32(kDataLength, n);
    f.setLe32(kNextIndex, nextIndex);
    f.setLe16(kNextTable, nextTable);
}

} // namespace

// The firmware's clusters in the order of their table, each with the tables it hands out. Sizes
// chosen so that a dump meets every case of the cursor: tables under one read, tables of
// exactly one read, tables over many reads, an empty table, table ids with gaps.
const std::vector<DumpCluster> &dumpClusters() {
    static const std::vector<DumpTable> kTables[] = {
        {{0, 9000}, {1, 4096}, {2, 130}}, // SW
        {{0, 2048}},                      // ACL
        {{0, 0}, {3, 5000}},              // TCSCHED
        {{0, 12288}, {1, 777}},           // PROFILES
        {{0, 512}, {1, 64}, {2, 1}},      // LINK
        {{0, 300}},                       // DCB
        {{0, 20000}},                     // L2P
    };
    static_assert(sizeof kTables / sizeof kTables[0] == kDbgDumpClusterCount,
                  "one list of tables per cluster");
    static const std::vector<DumpCluster> clusters = [] {
        std::vector<DumpCluster> all;
        for (size_t i = 0; i < kDbgDumpClusterCount; ++i) {
            all.push_back({DbgDumpCluster[i].name,
                           static_cast<uint8_t>(DbgDumpCluster[i].clusterId), kTables[i]});
        }
        return all;
    }();
    return clusters;
}

const DumpCluster *findDumpCluster(uint32_t id) {
    for (const DumpCluster &c : dumpClusters()) {
        if (c.id == id) {
            return &c;
        }
    }
    return nullptr;
}

int dumpClusterFromText(const std::string &text) {
    for (const DumpCluster &c : dumpClusters()) {
        if (text == c.name || text == std::to_string(c.id)) {
            return c.id;
        }
    }
    return -1;
}

uint8_t dumpByte(uint32_t cluster, uint32_t table, uint64_t index) {
    return static_cast<uint8_t>(cluster * 0x35 + table * 0x11 + index * 7 + (index >> 9));
}

// dumpByte over a stretch: within each 512 bytes the term index >> 9 stands still, so the
// byte only grows by 7 from one index to the next.
void fillDumpBytes(uint8_t *out, uint32_t cluster, uint32_t table, uint64_t start, size_t n) {
    uint64_t index = start;
    const uint8_t *end = out + n;
    while (out < end) {
        const uint64_t stretchEnd = (index | 511) + 1;
        const size_t count = static_cast<size_t>(
            std::min<uint64_t>(stretchEnd - index, static_cast<uint64_t>(end - out)));
        uint8_t value = dumpByte(cluster, table, index);
        for (size_t i = 0; i < count; ++i) {
            out[i] = value;
            value = static_cast<uint8_t>(value + 7);
        }
        out += count;
        index += count;
    }
}

uint32_t dumpTableBytes(const DumpState &state, const DumpCluster &cluster,
                        const DumpTable &table) {
    const bool isLong = state.longCluster == cluster.id && &table == &cluster.tables.front();
    return isLong ? state.longBytes : table.bytes;
}

// A dump starts with this query, so it also starts the count of reads the faults refer to.
uint32_t readEetrack(DriverCall &call) {
    call.port->dump.reads = 0;
    call.frame.setLe32(kEetrackAt, call.port->dump.eetrack);
    return DRV_OK;
}

// A cluster the firmware does not have is not supported by it; a table or index it does not
// have fails the read.
uint32_t readDumpChunk(DriverCall &call) {
    Frame &f = call.frame;
    DumpState &state = call.port->dump;
    const uint64_t read = ++state.reads;
    if (state.failRead == read) {
        return state.failStatus;
    }
    const uint8_t clusterId = f.u8(kClusterId);
    const uint16_t tableId = le16(f, kTableId);
    const uint32_t start = f.le32(kStartIndex);
    const DumpCluster *cluster = findDumpCluster(clusterId);
    if (cluster == nullptr) {
        return DRV_ERR_FW_UNSUPPORTED;
    }
    size_t t = 0;
    while (t < cluster->tables.size() && cluster->tables[t].id != tableId) {
        ++t;
    }
    if (t == cluster->tables.size()) {
        return DRV_ERR_MGMT;
    }
    if (state.endlessCluster == clusterId) {
        answer(f, clusterId, tableId, start, kDumpChunkSize, start + kDumpChunkSize, tableId);
    } else {
        const uint32_t size = dumpTableBytes(state, *cluster, cluster->tables[t]);
        if (start > size) {
            return DRV_ERR_MGMT;
        }
        const uint32_t n = size - start < kDumpChunkSize ? size - start : kDumpChunkSize;
        if (start + n < size) {
            answer(f, clusterId, tableId, start, n, start + n, tableId);
        } else {
            const uint16_t next =
                t + 1 < cluster->tables.size() ? cluster->tables[t + 1].id : kNoNextTable;
            answer(f, clusterId, tableId, start, n, kNoNextIndex, next);
        }
    }
    if (state.oversizeRead == read) {
        f.setLe32(kDataLength, state.oversizeLength);
    }
    return DRV_OK;
}

} // namespace ksim
