// The dump reader on any file, fed in pieces of fuzzer-chosen sizes: no crash; the same
// outcome as in one piece; a file it calls whole is accounted for to its last byte by the
// records it counted; and both printers run over it, the JSON one giving a document that
// parses and says the same.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <nlohmann/json.hpp>

#include "dump/dump_record.h"
#include "dump_scan.h"
#include "report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const size_t piece = data[0] * 7u + 1; // 1 to 1786 bytes, across headers and data
    ++data;
    --size;
    const dumpinfo::Scan scan = dumpinfo::scanDump(data, size);

    dumpinfo::DumpScanner pieces(size);
    for (size_t at = 0; at < size; at += piece) {
        pieces.feed(data + at, size - at < piece ? size - at : piece);
    }
    const dumpinfo::Scan again = pieces.finish();
    if (again.problem != scan.problem || again.why != scan.why || again.records != scan.records ||
        again.tables.size() != scan.tables.size() ||
        again.probablyTruncated != scan.probablyTruncated) {
        abort(); // the outcome depends on how the file was read
    }

    dumpinfo::FileReport file;
    file.path = std::string(reinterpret_cast<const char *>(data), size < 16 ? size : 16);
    file.readable = true;
    file.scan = scan;
    dumpinfo::Output text;
    dumpinfo::writeText(text, file);
    if (dumpinfo::textComplaint(file).empty() !=
        (scan.problem == dumpinfo::Problem::None && !scan.probablyTruncated)) {
        abort();
    }
    // The listing ends with the file's status, so a saved report says whether it is whole.
    const size_t status = text.text.rfind("\nStatus: ");
    if (status == std::string::npos || text.text.back() != '\n' ||
        text.text.find('\n', status + 1) != text.text.size() - 1) {
        abort();
    }
    dumpinfo::Output json;
    dumpinfo::beginJson(json);
    dumpinfo::writeJson(json, file, true);
    dumpinfo::FileReport unreadable;
    unreadable.path = file.path;
    unreadable.error = "it is not a regular file";
    dumpinfo::writeJson(json, unreadable, false);
    dumpinfo::endJson(json);
    const nlohmann::json doc = nlohmann::json::parse(json.text, nullptr, false);
    if (doc.is_discarded() || doc["files"].size() != 2) {
        abort(); // not a JSON document
    }
    uint64_t jsonTables = 0;
    for (const nlohmann::json &c : doc["files"][0]["clusters"]) {
        jsonTables += c["tables"].size();
    }
    if (jsonTables != scan.tables.size() || doc["files"][0]["records"] != scan.records ||
        doc["files"][0]["eetrack_hex"].is_null() != !scan.hasEetrack ||
        doc["files"][0]["problem"].is_null() !=
            (scan.problem == dumpinfo::Problem::None && !scan.probablyTruncated)) {
        abort();
    }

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
