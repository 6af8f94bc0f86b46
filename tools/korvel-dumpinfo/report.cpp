/*
 * Turns dump files into reports and prints them as text or JSON. scanFile() reads a path through a
 * DumpScanner into a FileReport; fileStatus() and worstStatus() reduce reports to an exit status,
 * and the writers send their output through Output, which buffers it and remembers a failed write.
 * For JSON, beginJson() comes first, then writeJson() per file, then endJson(). The caller has to
 * flush at the end, or the last buffered piece is lost.
 */
#include "report.h"

#include "korvel_drivers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dumpinfo {

namespace {

constexpr size_t kReadSize = 64 * 1024;
constexpr size_t kOutputPiece = 64 * 1024;
constexpr uint32_t kClusterIds = 256; // cluster records name ids 0 to 255

// Null for an id without a row; the listing then shows "?", the JSON null and the status sentence
// the number.
const char *clusterName(uint32_t id) {
    const DbgDumpClusterRow *row = korvel_FindDbgDumpCluster(id);
    return row != nullptr ? row->name : nullptr;
}

// Meant for a real problem: None would come out as "malformed", so callers test for it first.
const char *problemWord(Problem p) {
    return p == Problem::Truncated ? "truncated" : "malformed";
}

// Paths may hold bytes that are not UTF-8. The replace handler swaps them for the replacement
// character, where the default handler would throw. The -1 keeps the value on one line.
std::string jsonText(const nlohmann::json &value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The name a dump has while korvelcli writes it, until it is moved into place.
constexpr char kPartialSuffix[] = ".partial";

// The length test comes first, because size() - n would wrap around for a path shorter than the
// suffix.
bool hasPartialName(const std::string &path) {
    const size_t n = sizeof kPartialSuffix - 1;
    return path.size() >= n && path.compare(path.size() - n, n, kPartialSuffix) == 0;
}

} // namespace

// Text gathers until it reaches kOutputPiece, which keeps small pieces from costing a write each.
// With no file set it simply stays in text.
void Output::put(const char *piece, size_t length) {
    text.append(piece, length);
    if (file != nullptr && text.size() >= kOutputPiece) {
        flush();
    }
}

void Output::putNumber(uint64_t value) {
    // The largest 64-bit value has 20 digits. to_chars writes no terminator, so the length comes
    // from the end pointer it returns.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    put(digits, static_cast<size_t>(end - digits));
}

void Output::putf(const char *format, ...) {
    // Lines longer than 255 characters are cut here, so text of open length, such as a path, goes
    // through put() instead.
    char line[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0) {
        // vsnprintf returns the length the whole line would have had, which can exceed the buffer;
        // the minimum keeps the copy inside it.
        put(std::string(line, std::min(static_cast<size_t>(n), sizeof line - 1)));
    }
}

void Output::flush() {
    if (file == nullptr) {
        return;
    }
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0) {
        // Stays set once a write fails, and main() then exits with 1. The text is dropped either
        // way, so a later flush does not repeat it.
        failed = true;
    }
    text.clear();
}

FileReport scanFile(const std::string &path) {
    FileReport report;
    report.path = path;
    report.partial = hasPartialName(path);
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, which the file
    // type test below then turns away. O_NOCTTY stops a terminal from becoming the controlling
    // one.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        report.error = std::strerror(errno);
        return report;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        // Taken before close(), which may change errno.
        report.error = std::strerror(errno);
        close(fd);
        return report;
    }
    if (!S_ISREG(st.st_mode)) {
        report.error = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
        close(fd);
        return report;
    }
    // Its size is known now: a file larger than any dump is not read at all.
    if (static_cast<uint64_t>(st.st_size) > kDbgDumpMaxSize) {
        close(fd);
        // Counts as readable although nothing was read, so the file is reported as malformed with
        // status 2 and not as unreadable with status 1.
        report.readable = true;
        report.scan.size = static_cast<uint64_t>(st.st_size);
        report.scan.problem = Problem::Malformed;
        report.scan.offset = kDbgDumpMaxSize;
        report.scan.why = tooLargeReason();
        return report;
    }
    // The size is a hint for laying out the table; the loop reads until end of file, even if the
    // file has grown since.
    DumpScanner scanner(static_cast<uint64_t>(st.st_size));
    // Static to keep 64 KiB off the stack. Calls therefore share the buffer and must not run at
    // the same time.
    static uint8_t chunk[kReadSize];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        // A signal interrupted the read before any data came; the same read is tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // A read error drops what the scanner has gathered so far: the report carries the
            // error and no scan.
            report.error = std::strerror(errno);
            close(fd);
            return report;
        }
        if (n == 0) {
            break;
        }
        scanner.feed(chunk, static_cast<size_t>(n));
    }
    close(fd);
    report.readable = true;
    report.scan = scanner.finish();
    return report;
}

// The first matching case wins, so a partial dump that is also truncated gives 2, not 3.
int fileStatus(const FileReport &file) {
    return !file.readable                                ? 1
           : file.scan.problem != Problem::None          ? 2
           : file.scan.probablyTruncated || file.partial ? 3
                                                         : 0;
}

// 0 gives way to the other value; between two failures the smaller number is the worse one. So 0
// and 3 give 3, 3 and 2 give 2, and the order of the files does not matter.
int worstStatus(int a, int b) {
    if (a == 0 || b == 0) {
        return a + b;
    }
    return a < b ? a : b;
}

namespace {

// The listing's own lines, up to what the file holds.
void writeListing(Output &out, const Scan &scan) {
    // Without an accepted first record there is no id to show and there can be no tables either.
    if (!scan.hasEetrack) {
        return;
    }
    out.putf("EETrack id: 0x%08x%s\n", scan.eetrack, scan.eetrack == 0 ? " (not available)" : "");
    if (scan.tables.empty()) {
        out.put("No cluster records\n");
        return;
    }
    out.putf("%-10s %3s %6s %6s %10s  %s\n", "Cluster", "Id", "Table", "Reads", "Bytes",
             "Start indexes");
    unsigned long long reads = 0, bytes = 0;
    // Counts distinct clusters, since several tables can share one. The scanner rejects ids above
    // 255, so the modulo guards the index without folding two ids together.
    bool seen[kClusterIds] = {};
    size_t clusters = 0;
    for (const TableSummary &t : scan.tables) {
        const char *name = clusterName(t.clusterId);
        out.putf("%-10s %3u %6u %6u %10u  %u to %u\n", name != nullptr ? name : "?", t.clusterId,
                 t.tableId, t.reads, t.bytes, t.firstIndex, t.lastIndex);
        reads += t.reads;
        bytes += t.bytes;
        if (!seen[t.clusterId % kClusterIds]) {
            seen[t.clusterId % kClusterIds] = true;
            ++clusters;
        }
    }
    out.putf("Total: %zu clusters, %zu tables, %llu reads, %llu data bytes\n", clusters,
             scan.tables.size(), reads, bytes);
}

// What is wrong with a readable file, "" for one whose records are whole.
std::string problemText(const Scan &scan) {
    // A definite problem goes before a probable one.
    if (scan.problem != Problem::None) {
        return std::string(problemWord(scan.problem)) + ": " + scan.why;
    }
    return scan.probablyTruncated ? "probably truncated: " + scan.probablyWhy : "";
}

const char kPartialText[] = "partial dump: its name ends in .partial, so korvelcli was "
                            "writing it when it failed or was killed";

// What the walk of a file whose records are whole and in order cannot see.
std::string notKnownText(const Scan &scan) {
    static const char kNoChecksum[] =
        "it has no checksum, so bytes changed inside a record cannot be seen";
    // Has to come before lastClusterId is used, which means nothing until a cluster record was
    // read.
    if (scan.tables.empty()) {
        return kNoChecksum;
    }
    const char *name = clusterName(scan.lastClusterId);
    const std::string last =
        name != nullptr ? std::string(name) : "cluster id " + std::to_string(scan.lastClusterId);
    return "nothing in the format marks a cluster's end, so a dump cut after a whole read of "
           "its last cluster, " +
           last + ", looks the same; and " + kNoChecksum;
}

} // namespace

void writeText(Output &out, const FileReport &file) {
    // An unreadable file has no listing; textComplaint() carries its error to standard error.
    if (!file.readable) {
        return;
    }
    const Scan &scan = file.scan;
    out.put("Dump file: " + file.path + "\n");
    out.putf("Size: %llu bytes in %llu records\n", static_cast<unsigned long long>(scan.size),
             static_cast<unsigned long long>(scan.records));
    writeListing(out, scan);
    // A report passed on without its standard error still says what was found and what
    // could not be checked.
    std::string status = file.partial ? std::string(kPartialText) + "; " : std::string();
    // Empty when the records are whole; the status then names what the format cannot show. A
    // partial dump keeps its notice in front in both cases, as in "partial dump: ...; truncated:
    // ...".
    const std::string problem = problemText(scan);
    status += problem.empty()
                  ? "every record whole and in order; possibly short: " + notKnownText(scan)
                  : problem;
    out.put("Status: " + status + "\n");
}

std::string textComplaint(const FileReport &file) {
    if (!file.readable) {
        return "korvel-dumpinfo: cannot read " + file.path + ": " + file.error + "\n";
    }
    // A partial file with a damaged record gets two lines, one for its name and one for the
    // problem.
    std::string complaint =
        file.partial ? "korvel-dumpinfo: " + file.path + " is a " + kPartialText + "\n" : "";
    const std::string problem = problemText(file.scan);
    if (!problem.empty()) {
        complaint += "korvel-dumpinfo: " + file.path + " is " + problem + "\n";
    }
    return complaint;
}

void beginJson(Output &out) {
    out.put("{\"files\":[");
}

void endJson(Output &out) {
    out.put("]}\n");
}

void writeJson(Output &out, const FileReport &file, bool first) {
    // The separator goes before a file's object, so no comma is left after the last one.
    out.put(first ? "\n" : ",\n");
    out.put("{\"file\":" + jsonText(file.path));
    if (!file.readable) {
        out.put(",\"status\":\"unreadable\",\"error\":" + jsonText(file.error) + "}");
        return;
    }
    const Scan &scan = file.scan;
    // Being partial has its own key and does not change this word: a partial dump with whole
    // records reads "records whole" with "partial" true.
    const char *status = scan.problem != Problem::None ? problemWord(scan.problem)
                         : scan.probablyTruncated      ? "probably truncated"
                                                       : "records whole";
    out.put(",\"status\":" + jsonText(status) +
            ",\"partial\":" + (file.partial ? "true" : "false") + ",\"size\":");
    out.putNumber(scan.size);
    out.put(",\"records\":");
    out.putNumber(scan.records);
    out.put(",\"eetrack\":" +
            (scan.hasEetrack ? std::to_string(scan.eetrack) : std::string("null")));
    // The id as the text listing shows it, for people who compare the two.
    char hex[16];
    // The quotes are part of the text, because the other choice is a bare null. Two quotes, ten
    // characters and the terminator fit the 16 bytes.
    std::snprintf(hex, sizeof hex, "\"0x%08x\"", scan.eetrack);
    out.put(std::string(",\"eetrack_hex\":") + (scan.hasEetrack ? hex : "null"));

    // The tables grouped by cluster, both in the order they first appear: the clusters'
    // totals first, then the tables sorted into place by a counting pass.
    struct Cluster {
        uint32_t id = 0;
        uint64_t reads = 0, bytes = 0;
        // start is the cluster's first position in order; its tables fill the positions from there
        // on.
        size_t tables = 0, start = 0;
    };
    std::vector<Cluster> clusters;
    // Maps a cluster id to its index in clusters, with -1 for an id not met yet.
    int32_t slot[kClusterIds];
    std::fill(slot, slot + kClusterIds, -1);
    for (const TableSummary &t : scan.tables) {
        const uint32_t id = t.clusterId % kClusterIds;
        if (slot[id] < 0) {
            slot[id] = static_cast<int32_t>(clusters.size());
            clusters.push_back({});
            clusters.back().id = t.clusterId;
        }
        Cluster &c = clusters[static_cast<size_t>(slot[id])];
        c.reads += t.reads;
        c.bytes += t.bytes;
        ++c.tables;
    }
    // Running totals: clusters with 3 and 2 tables start at 0 and 3.
    size_t start = 0;
    for (Cluster &c : clusters) {
        c.start = start;
        start += c.tables;
    }
    std::vector<uint32_t> order(scan.tables.size());
    // A moving copy of the starts; the originals have to survive for the output loop.
    std::vector<size_t> next(clusters.size());
    for (size_t i = 0; i < clusters.size(); ++i) {
        next[i] = clusters[i].start;
    }
    // Going through the tables in order keeps them in order inside their cluster. For tables of
    // clusters 5, 9, 5 the starts are 0 and 2, and order becomes 0, 2, 1.
    for (size_t i = 0; i < scan.tables.size(); ++i) {
        order[next[static_cast<size_t>(slot[scan.tables[i].clusterId % kClusterIds])]++] =
            static_cast<uint32_t>(i);
    }

    out.put(",\"clusters\":[");
    // Runs zero times for a file without cluster records, which leaves an empty array and not a
    // missing key.
    for (size_t ci = 0; ci < clusters.size(); ++ci) {
        const Cluster &c = clusters[ci];
        const char *name = clusterName(c.id);
        out.put(std::string(ci == 0 ? "" : ",") + "\n{\"name\":" +
                (name != nullptr ? jsonText(name) : std::string("null")) + ",\"id\":");
        out.putNumber(c.id);
        out.put(",\"reads\":");
        out.putNumber(c.reads);
        out.put(",\"bytes\":");
        out.putNumber(c.bytes);
        out.put(",\"tables\":[");
        // A million tables can come here: numbers straight into the output, no object each.
        for (size_t k = 0; k < c.tables; ++k) {
            const TableSummary &t = scan.tables[order[c.start + k]];
            // Arrays rather than pointers, so that sizeof gives the length at compile time; the 1
            // taken off below is the terminator.
            static const char kId[] = "{\"id\":", kReads[] = ",\"reads\":",
                              kBytes[] = ",\"bytes\":", kFirst[] = ",\"first_index\":",
                              kLast[] = ",\"last_index\":";
            if (k != 0) {
                out.put(",", 1);
            }
            out.put(kId, sizeof kId - 1);
            out.putNumber(t.tableId);
            out.put(kReads, sizeof kReads - 1);
            out.putNumber(t.reads);
            out.put(kBytes, sizeof kBytes - 1);
            out.putNumber(t.bytes);
            out.put(kFirst, sizeof kFirst - 1);
            out.putNumber(t.firstIndex);
            out.put(kLast, sizeof kLast - 1);
            out.putNumber(t.lastIndex);
            out.put("}", 1);
        }
        out.put("]}");
    }
    out.put("]");
    if (scan.problem != Problem::None || scan.probablyTruncated) {
        // Both choices are strings of the scan, so the reference binds to the chosen one without a
        // copy.
        const std::string &why = scan.problem != Problem::None ? scan.why : scan.probablyWhy;
        // For a probable cut the offset is the end of the file, as finish() sets it.
        out.put(",\"problem\":{\"offset\":" + std::to_string(scan.offset) +
                ",\"reason\":" + jsonText(why) + "}");
    } else {
        out.put(",\"problem\":null");
    }
    // What a walk of whole records cannot see; null where the records show a fault.
    out.put(",\"not_known\":" +
            (scan.problem == Problem::None ? jsonText(notKnownText(scan)) : std::string("null")) +
            "}");
}

} // namespace dumpinfo
