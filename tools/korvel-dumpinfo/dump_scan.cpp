#include "dump_scan.h"

#include "dump/dump_record.h"

#include <cstdio>

namespace dumpinfo {

namespace {

void fail(Scan &scan, Problem problem, uint64_t offset, const std::string &what) {
    scan.problem = problem;
    scan.why = "the record at offset " + std::to_string(offset) + " " + what;
}

std::string hex32(uint32_t value) {
    char text[11];
    snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

void count(Scan &scan, const DbgDumpRecordHeader &h) {
    for (TableSummary &t : scan.tables) {
        if (t.clusterId == h.clusterId && t.tableId == h.tableId) {
            ++t.reads;
            t.bytes += h.dataLength;
            t.firstIndex = h.startIndex < t.firstIndex ? h.startIndex : t.firstIndex;
            t.lastIndex = h.startIndex > t.lastIndex ? h.startIndex : t.lastIndex;
            return;
        }
    }
    scan.tables.push_back({h.clusterId, h.tableId, 1, h.dataLength, h.startIndex, h.startIndex});
}

} // namespace

Scan scanDump(const std::vector<uint8_t> &file) {
    Scan scan;
    scan.size = file.size();
    if (file.size() > kDbgDumpMaxSize) {
        scan.problem = Problem::Malformed;
        scan.why =
            "it is larger than the " + std::to_string(kDbgDumpMaxSize) + " bytes a dump can hold";
        return scan;
    }
    if (file.empty()) {
        scan.problem = Problem::Truncated;
        scan.why = "it is empty: not even the EETrack record is there";
        return scan;
    }
    uint64_t at = 0;
    while (at < file.size()) {
        const uint64_t left = file.size() - at;
        if (left < kDbgDumpRecordHeaderSize) {
            fail(scan, Problem::Truncated, at,
                 "has " + std::to_string(left) + " of the " +
                     std::to_string(kDbgDumpRecordHeaderSize) + " bytes of its header");
            return scan;
        }
        const DbgDumpRecordHeader h = korvel_GetDbgDumpRecordHeader(file.data() + at);
        if (at == 0) {
            if (h.clusterId != kDbgDumpEetrackMarker || h.dataLength != 0 || h.startIndex != 0) {
                fail(scan, Problem::Malformed, at,
                     "is not the EETrack record a dump begins with (cluster id " +
                         hex32(h.clusterId) + ")");
                return scan;
            }
            scan.hasEetrack = true;
            scan.eetrack = h.tableId;
        } else if (h.clusterId > 0xff) {
            fail(scan, Problem::Malformed, at,
                 "names cluster id " + hex32(h.clusterId) + ", not one from 0 to 255");
            return scan;
        }
        if (h.reserved[0] != 0 || h.reserved[1] != 0) {
            fail(scan, Problem::Malformed, at, "has reserved words that are not 0");
            return scan;
        }
        if (h.dataLength > kDbgDumpDataSize) {
            fail(scan, Problem::Malformed, at,
                 "counts " + std::to_string(h.dataLength) + " data bytes, more than the " +
                     std::to_string(kDbgDumpDataSize) + " one read returns");
            return scan;
        }
        const uint64_t dataLeft = left - kDbgDumpRecordHeaderSize;
        if (h.dataLength > dataLeft) {
            fail(scan, Problem::Truncated, at,
                 "counts " + std::to_string(h.dataLength) + " data bytes, but only " +
                     std::to_string(dataLeft) + " follow");
            return scan;
        }
        if (at != 0) {
            count(scan, h);
        }
        ++scan.records;
        at += kDbgDumpRecordHeaderSize + h.dataLength;
    }
    return scan;
}

} // namespace dumpinfo
