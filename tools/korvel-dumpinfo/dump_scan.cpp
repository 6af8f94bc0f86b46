/*
 * Walks a dump as a stream: feed() collects a header, record() checks it, the data bytes are
 * skipped by count, and count() then adds the finished record to its table's summary. An
 * open-addressing hash table of indexes finds the summary for a cluster and table pair, while the
 * summaries themselves stay in order of first appearance. The first problem stops the walk but not
 * the counting of the file's size. finish() comes last, judges what was left open and moves the
 * result out, so a scanner serves one file.
 */
#include "dump_scan.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/random.h>
#include <unistd.h>

namespace dumpinfo {

namespace {

// The buffer holds "0x", eight digits and the terminator, 11 bytes in all.
std::string hex32(uint32_t value) {
    char text[11];
    snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// SipHash-2-4 of one 64-bit word under a 128-bit key. The key is drawn afresh per run, so
// no file can be made whose pairs all fall into one stretch of the table.
uint64_t rotl(uint64_t x, int b) {
    // b has to lie between 1 and 63, since a shift by 64 is undefined; sipRound passes 13, 16, 17,
    // 21 and 32.
    return x << b | x >> (64 - b);
}

// The steps depend on each other's results, so their order is part of the hash.
void sipRound(uint64_t v[4]) {
    v[0] += v[1];
    v[1] = rotl(v[1], 13);
    v[1] ^= v[0];
    v[0] = rotl(v[0], 32);
    v[2] += v[3];
    v[3] = rotl(v[3], 16);
    v[3] ^= v[2];
    v[0] += v[3];
    v[3] = rotl(v[3], 21);
    v[3] ^= v[0];
    v[2] += v[1];
    v[1] = rotl(v[1], 17);
    v[1] ^= v[2];
    v[2] = rotl(v[2], 32);
}

} // namespace

uint64_t sipHash64(const HashKey &key, uint64_t word) {
    uint64_t v[4] = {key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
                     key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL};
    // The word goes into v[3] before its two rounds and into v[0] after them; the length block
    // below is mixed in the same way.
    v[3] ^= word;
    sipRound(v);
    sipRound(v);
    v[0] ^= word;
    const uint64_t last = uint64_t{8} << 56; // the message length, no bytes left over
    v[3] ^= last;
    sipRound(v);
    sipRound(v);
    v[0] ^= last;
    // Separates the finishing rounds from the ones that took in data; the four rounds that follow
    // are the 4 in SipHash-2-4.
    v[2] ^= 0xff;
    for (int i = 0; i < 4; ++i) {
        sipRound(v);
    }
    return v[0] ^ v[1] ^ v[2] ^ v[3];
}

HashKey randomHashKey() {
    uint64_t words[2] = {};
    // GRND_NONBLOCK makes the call fail instead of waiting when the system's pool is not ready. A
    // short answer counts as a failure too, so a half-filled key is not used.
    if (getrandom(words, sizeof words, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof words)) {
        // No entropy yet (early boot): still no key a file could be made for in advance.
        const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
        words[0] = static_cast<uint64_t>(now) ^ reinterpret_cast<uintptr_t>(&words);
        // The process id is widened before the shift; shifting a 32-bit value by 32 would be
        // undefined.
        words[1] = static_cast<uint64_t>(getpid()) << 32 ^ static_cast<uint64_t>(now);
    }
    return {words[0], words[1]};
}

namespace {

// The most records a file of `size` bytes can hold, and so the most tables it can name.
size_t mostRecords(uint64_t size) {
    // The cap keeps the reservation bounded whatever size the caller names. The added 1 makes the
    // result at least 1, even for size 0.
    const uint64_t capped = size < kDbgDumpMaxSize ? size : kDbgDumpMaxSize;
    return static_cast<size_t>(capped / kDbgDumpRecordHeaderSize) + 1;
}

} // namespace

DumpScanner::DumpScanner(uint64_t expectedSize, HashKey key) : key_(key) {
    const size_t tables = mostRecords(expectedSize);
    scan_.tables.reserve(tables);
    slotCount_ = 64;
    // Doubles until the tables fill at most three quarters of the slots: 48 tables fit 64 slots
    // (192 against 192), 49 need 128. Staying with powers of two lets slotOf() mask instead of
    // divide.
    while (slotCount_ * 3 < tables * 4) {
        slotCount_ *= 2;
    }
    // calloc's fresh pages stay untouched, and so take no memory, where no table falls.
    slots_ = static_cast<uint32_t *>(std::calloc(slotCount_, sizeof *slots_));
    if (slots_ == nullptr) {
        throw std::bad_alloc();
    }
}

DumpScanner::~DumpScanner() {
    std::free(slots_);
}

// Records the problem but does not stop anything itself; feed() checks scan_.problem and leaves
// its loop.
void DumpScanner::fail(Problem problem, uint64_t offset, const std::string &what) {
    scan_.problem = problem;
    scan_.offset = offset;
    scan_.why = "the record at offset " + std::to_string(offset) + " " + what;
}

// Both ids fit side by side in one 64-bit word, so different pairs hash different words. The slot
// count is a parameter because grow() needs places in the new array before it replaces the old
// one.
size_t DumpScanner::slotOf(uint32_t clusterId, uint32_t tableId, size_t slotCount) const {
    const uint64_t pair = static_cast<uint64_t>(clusterId) << 32 | tableId;
    return static_cast<size_t>(sipHash64(key_, pair)) & (slotCount - 1);
}

// Rebuilds the index from the summaries, which do not move. The pairs there are already distinct,
// so looking for a free slot is enough. The old array is freed after the new one is filled, and a
// failed allocation leaves it in place.
void DumpScanner::grow() {
    const size_t count = slotCount_ * 2;
    uint32_t *slots = static_cast<uint32_t *>(std::calloc(count, sizeof *slots));
    if (slots == nullptr) {
        throw std::bad_alloc();
    }
    for (size_t i = 0; i < scan_.tables.size(); ++i) {
        size_t s = slotOf(scan_.tables[i].clusterId, scan_.tables[i].tableId, count);
        while (slots[s] != 0) {
            s = (s + 1) & (count - 1);
        }
        slots[s] = static_cast<uint32_t>(i + 1);
    }
    std::free(slots_);
    slots_ = slots;
    slotCount_ = count;
}

// Linear probing: step on from the hashed slot until the pair or an empty slot turns up. The loop
// ends because at least a quarter of the slots stay empty.
void DumpScanner::count(const DbgDumpRecordHeader &h) {
    size_t s = slotOf(h.clusterId, h.tableId, slotCount_);
    ++probes_;
    while (slots_[s] != 0) {
        TableSummary &t = scan_.tables[slots_[s] - 1];
        if (t.clusterId == h.clusterId && t.tableId == h.tableId) {
            ++t.reads;
            t.bytes += h.dataLength;
            t.firstIndex = h.startIndex < t.firstIndex ? h.startIndex : t.firstIndex;
            t.lastIndex = h.startIndex > t.lastIndex ? h.startIndex : t.lastIndex;
            return;
        }
        s = (s + 1) & (slotCount_ - 1);
        ++probes_;
    }
    scan_.tables.push_back({h.clusterId, h.tableId, 1, h.dataLength, h.startIndex, h.startIndex});
    // The size after the push is the new index plus 1, which keeps 0 free to mean an empty slot.
    slots_[s] = static_cast<uint32_t>(scan_.tables.size());
    // With 64 slots the 49th table triggers the growth: 196 is more than 192.
    if (scan_.tables.size() * 4 > slotCount_ * 3) {
        grow();
    }
}

// A whole header has arrived: check it; its data is counted once it has all come.
void DumpScanner::record(const DbgDumpRecordHeader &h) {
    const uint64_t at = recordAt_;
    // The record at offset 0 is special: it must carry the marker and no data, and its table id
    // field holds the EETrack id. The reserved words are checked after that for both kinds of
    // record.
    if (at == 0) {
        if (h.clusterId != kDbgDumpEetrackMarker || h.dataLength != 0 || h.startIndex != 0) {
            fail(Problem::Malformed, at,
                 "is not the EETrack record a dump begins with (cluster id " + hex32(h.clusterId) +
                     ")");
            return;
        }
        scan_.hasEetrack = true;
        scan_.eetrack = h.tableId;
    } else if (h.clusterId > 0xff) {
        fail(Problem::Malformed, at,
             "names cluster id " + hex32(h.clusterId) + ", not one from 0 to 255");
        return;
    }
    if (h.reserved[0] != 0 || h.reserved[1] != 0) {
        fail(Problem::Malformed, at, "has reserved words that are not 0");
        return;
    }
    if (h.dataLength > kDbgDumpDataSize) {
        fail(Problem::Malformed, at,
             "counts " + std::to_string(h.dataLength) + " data bytes, more than the " +
                 std::to_string(kDbgDumpDataSize) + " one read returns");
        return;
    }
    // Set once every check has passed; feed() skips this many bytes before it takes the record as
    // complete.
    dataLeft_ = h.dataLength;
}

void DumpScanner::feed(const uint8_t *data, size_t length) {
    size_t i = 0;
    // Bytes beyond the largest dump are not walked: the file is refused for its size.
    const uint64_t walkable = scan_.size < kDbgDumpMaxSize ? kDbgDumpMaxSize - scan_.size : 0;
    const size_t walk = length < walkable ? length : static_cast<size_t>(walkable);
    // Added after walkable was worked out from the old size, and in full, so finish() can see that
    // a file was too large.
    scan_.size += length;
    while (i < walk && scan_.problem == Problem::None) {
        if (headerHave_ < kDbgDumpRecordHeaderSize) {
            const size_t take = walk - i < kDbgDumpRecordHeaderSize - headerHave_
                                    ? walk - i
                                    : kDbgDumpRecordHeaderSize - headerHave_;
            std::memcpy(header_ + headerHave_, data + i, take);
            headerHave_ += static_cast<uint32_t>(take);
            i += take;
            if (headerHave_ < kDbgDumpRecordHeaderSize) {
                // The piece ended inside a header. Going on would reach the test below with
                // dataLeft_ at 0 and count a record that is not there yet.
                break;
            }
            record(korvel_GetDbgDumpRecordHeader(header_));
            if (scan_.problem != Problem::None) {
                break;
            }
        } else {
            const size_t take = walk - i < dataLeft_ ? walk - i : dataLeft_;
            dataLeft_ -= static_cast<uint32_t>(take);
            i += take;
        }
        // Also true straight after the header of a record without data, such as the EETrack
        // record, which so completes without another pass.
        if (dataLeft_ == 0) {
            // Decoded again from header_, because the data may have ended in a later call than the
            // one that read the header.
            const DbgDumpRecordHeader h = korvel_GetDbgDumpRecordHeader(header_);
            if (recordAt_ != 0) {
                count(h);
                scan_.lastClusterId = h.clusterId;
            }
            ++scan_.records;
            lastLength_ = h.dataLength;
            recordAt_ += kDbgDumpRecordHeaderSize + h.dataLength;
            headerHave_ = 0;
        }
    }
}

Scan DumpScanner::finish() {
    // Tested first and answered with a fresh Scan, so an oversized file reports its size and no
    // summaries, whatever the walk had found.
    if (scan_.size > kDbgDumpMaxSize) {
        Scan large;
        large.size = scan_.size;
        large.problem = Problem::Malformed;
        large.offset = kDbgDumpMaxSize;
        large.why = tooLargeReason();
        return large;
    }
    if (scan_.problem != Problem::None) {
        return std::move(scan_);
    }
    if (scan_.size == 0) {
        scan_.problem = Problem::Truncated;
        scan_.why = "it is empty: not even the EETrack record is there";
    } else if (headerHave_ > 0 && headerHave_ < kDbgDumpRecordHeaderSize) {
        fail(Problem::Truncated, recordAt_,
             "has " + std::to_string(headerHave_) + " of the " +
                 std::to_string(kDbgDumpRecordHeaderSize) + " bytes of its header");
    } else if (headerHave_ == kDbgDumpRecordHeaderSize) {
        // headerHave_ returns to 0 when a record completes, so a full header here means missing
        // data. With 100 bytes counted and 60 still to come, the message says that 40 follow.
        const uint32_t wanted = korvel_GetDbgDumpRecordHeader(header_).dataLength;
        fail(Problem::Truncated, recordAt_,
             "counts " + std::to_string(wanted) + " data bytes, but only " +
                 std::to_string(wanted - dataLeft_) + " follow");
    } else if (scan_.records == 1) {
        // Every dump holds at least one read after the EETrack record.
        scan_.probablyTruncated = true;
        scan_.probablyWhy = "no cluster read follows the EETrack record";
        scan_.offset = scan_.size;
    } else if (lastLength_ == kDbgDumpDataSize) {
        // A read that fills the whole data area is, as a rule, followed by another.
        scan_.probablyTruncated = true;
        // recordAt_ already points past the last record, so its header and data are subtracted to
        // get back to its start.
        scan_.probablyWhy = "its last read, at offset " +
                            std::to_string(recordAt_ - kDbgDumpRecordHeaderSize - lastLength_) +
                            ", filled the whole " + std::to_string(kDbgDumpDataSize) +
                            "-byte data area, and nothing ends its cluster";
        scan_.offset = scan_.size;
    }
    return std::move(scan_);
}

std::string tooLargeReason() {
    return "it is larger than the " + std::to_string(kDbgDumpMaxSize) + " bytes a dump can hold";
}

Scan scanDump(const uint8_t *data, size_t size) {
    // The random key changes where pairs are stored but not the result, because the summaries keep
    // their order of appearance.
    DumpScanner scanner(size);
    scanner.feed(data, size);
    return scanner.finish();
}

Scan scanDump(const std::vector<uint8_t> &file) {
    return scanDump(file.data(), file.size());
}

} // namespace dumpinfo
