// Walks the records of a dump file and sums them up per cluster and table; the first record
// that does not fit the layout ends the walk with a problem saying where and why. The walk
// takes the file in pieces of any size, so that a file is read once and never held whole,
// and costs the same for each record however many tables the file names and whatever their
// ids: the table of pairs is hashed under a random key.
#ifndef KORVEL_TOOLS_DUMPINFO_DUMP_SCAN_H
#define KORVEL_TOOLS_DUMPINFO_DUMP_SCAN_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dump/dump_record.h"

namespace dumpinfo {

// Reads and bytes fit 32 bits: a dump holds at most kDbgDumpMaxSize bytes, and the walk
// stops there.
struct TableSummary {
    uint32_t clusterId = 0;
    uint32_t tableId = 0;
    uint32_t reads = 0;
    uint32_t bytes = 0;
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
    uint32_t lastClusterId = 0;       // of the last whole cluster record, when there is one
    Problem problem = Problem::None;
    uint64_t offset = 0; // where the problem lies (for a probable cut: the end of the file)
    std::string why;     // what is wrong, naming the offset
    // A file that fits the layout to its end but whose records say that more was to come:
    // a dump cut at a record boundary.
    bool probablyTruncated = false;
    std::string probablyWhy;
};

// The key of the hash that places (cluster, table) pairs in the scanner's table.
struct HashKey {
    uint64_t k0 = 0, k1 = 0;
};
// SipHash-2-4 of one 64-bit word.
uint64_t sipHash64(const HashKey &key, uint64_t word);
// A key of the system's random bytes, new for each scanner.
HashKey randomHashKey();

class DumpScanner {
  public:
    // `expectedSize`, when known, lets the table of pairs be laid out once; the memory it
    // takes is only touched as far as the file has distinct tables.
    explicit DumpScanner(uint64_t expectedSize = 0, HashKey key = randomHashKey());
    ~DumpScanner();
    DumpScanner(const DumpScanner &) = delete;
    DumpScanner &operator=(const DumpScanner &) = delete;

    // The next piece of the file. After a problem, or beyond the largest dump, the rest is
    // only counted.
    void feed(const uint8_t *data, size_t length);
    // The file has ended: the walk's outcome.
    Scan finish();
    // Slots of the table of pairs looked at so far, one or more per record.
    uint64_t probes() const { return probes_; }

  private:
    void record(const DbgDumpRecordHeader &h);
    void count(const DbgDumpRecordHeader &h);
    void fail(Problem problem, uint64_t offset, const std::string &what);
    void grow();
    size_t slotOf(uint32_t clusterId, uint32_t tableId, size_t slotCount) const;

    Scan scan_;
    uint8_t header_[kDbgDumpRecordHeaderSize] = {};
    uint32_t headerHave_ = 0;
    uint32_t dataLeft_ = 0;     // data bytes of the current record still to come
    uint64_t recordAt_ = 0;     // offset of the current record
    uint32_t lastLength_ = 0;   // data length of the last whole record
    uint32_t *slots_ = nullptr; // open addressing: index into tables + 1, 0 for none
    size_t slotCount_ = 0;      // a power of two, at least 4/3 of the tables
    HashKey key_;
    uint64_t probes_ = 0;
};

// Why a file larger than any dump is refused.
std::string tooLargeReason();

Scan scanDump(const uint8_t *data, size_t size);
Scan scanDump(const std::vector<uint8_t> &file);

} // namespace dumpinfo

#endif
