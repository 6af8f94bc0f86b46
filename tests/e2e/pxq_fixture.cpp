/*
 * Sets up package stores and driver replies for a run of the tool, then extracts what the run did.
 * PxqStores creates temporary folders, and its options() binds them at the tool's fixed paths for
 * runPxq(). listRule() and statusRule() script the driver, with listWrites() laying out the reply
 * and listLine() giving the matching printed line. Afterwards afterStartUp() finds where the
 * command's own requests begin, which pxqCalls(), leftBuffers() and steps() build on, while
 * sleeps() covers the whole run.
 */
#include "pxq_fixture.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>

namespace e2e {

namespace {

// Record i starts at 8 + 230 * i, so the second is at 238; the four bytes before the first hold
// the count.
constexpr size_t kRecordsAt = 8;
constexpr size_t kRecordSize = 230;

Bytes le16Bytes(uint16_t v) {
    return {uint8_t(v), uint8_t(v >> 8)};
}

} // namespace

PxqStores::PxqStores() {
    const char *base = getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr ? base : "/tmp") + "/korvel-pxq-XXXXXX";
    // mkdtemp() replaces the X's in place, so it needs a writable copy that ends in a zero byte.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        // Fatal assertions cannot be used in a constructor. The failure is recorded and root_
        // stays empty, which tells the destructor there is nothing to remove.
        ADD_FAILURE() << "cannot make a temporary folder";
        return;
    }
    root_ = buf.data();
    std::filesystem::create_directories(folder("tolvn"));
    std::filesystem::create_directories(folder("solq"));
}

PxqStores::~PxqStores() {
    if (!root_.empty()) {
        // With an error code remove_all() reports a failed removal there instead of throwing out
        // of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
}

std::string PxqStores::folder(const std::string &family) const {
    return root_ + "/" + family;
}

void PxqStores::put(const std::string &family, const std::string &name,
                    const Bytes &content) const {
    std::ofstream out(folder(family) + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char *>(content.data()),
              static_cast<std::streamsize>(content.size()));
    // Ends put() alone; the calling test runs on unless it checks for the failure itself.
    ASSERT_TRUE(out.good()) << "cannot write " << name;
}

std::string PxqStores::listing(const std::string &family) const {
    std::string text;
    DIR *dir = opendir(folder(family).c_str());
    if (dir == nullptr) {
        ADD_FAILURE() << "cannot list " << folder(family);
        return text;
    }
    // Neither sorted nor filtered: "." and ".." are included, and the order is the one readdir()
    // gives.
    for (dirent *e = readdir(dir); e != nullptr; e = readdir(dir)) {
        text += std::string(e->d_name) + "\n";
    }
    closedir(dir);
    return text;
}

RunOptions PxqStores::options() const {
    RunOptions o;
    o.folders = {{"/store/vorka/tolvn/pxq", folder("tolvn"), ""},
                 {"/store/vorka/solq/pxq", folder("solq"), ""}};
    o.preload = {KORVEL_SLEEP_LIB};
    return o;
}

Outcome runPxq(const PxqStores &stores, const json &script, const std::vector<std::string> &args) {
    return run(script, args, stores.options());
}

Bytes packageBytes(size_t size, uint32_t segment, Bytes version) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) {
        b[i] = static_cast<uint8_t>((i * 7 + 3) & 0xff);
    }
    // With the default segment of 16, bytes 8 to 11 hold 16 and the version lands at 60. Widening
    // before adding 44 keeps a segment near the 32-bit limit from wrapping round to a small
    // offset.
    b = patched(b, 8, le32Bytes(segment));
    return patched(b, size_t(segment) + 44, version);
}

json listWrites(uint32_t count, const std::vector<ListRecord> &records) {
    json writes = {{{"at", 4}, {"hex", hexOf(le32Bytes(count))}}};
    for (size_t i = 0; i < records.size(); ++i) {
        const ListRecord &rec = records[i];
        const size_t at = kRecordsAt + kRecordSize * i;
        // The zero fill must come before the fields: it clears old buffer content and leaves zeros
        // behind each text. A name has 64 bytes before the device id begins.
        writes.push_back({{"at", at}, {"fill", 0}, {"len", kRecordSize}});
        writes.push_back({{"at", at}, {"ascii", rec.name}});
        writes.push_back({{"at", at + 64}, {"hex", hexOf(le16Bytes(rec.devId))}});
        writes.push_back({{"at", at + 66}, {"hex", hexOf(le32Bytes(rec.trackId))}});
        writes.push_back({{"at", at + 70}, {"ascii", rec.pci}});
        writes.push_back({{"at", at + 198}, {"ascii", rec.version}});
    }
    return writes;
}

json listRule(const std::string &port, uint32_t count, const std::vector<ListRecord> &records) {
    return {{"callback", 18},
            {"sub", 2},
            {"port", port},
            {"status", 0},
            {"writes", listWrites(count, records)}};
}

json statusRule(const std::string &port, uint32_t callback, uint32_t sub, int32_t status, int ret) {
    return {{"callback", callback}, {"sub", sub}, {"port", port}, {"status", status}, {"ret", ret}};
}

const std::string kListHeader = "DevID    D:B:S.F     DevName   TrackID     Version   Name\n"
                                "-----  ------------  -------  ----------  ---------  "
                                "--------------\n";

std::string listLine(const ListRecord &record, const std::string &vmnic) {
    char line[512];
    snprintf(line, sizeof line, "%5d  %8s  %7s  0x%08x  %9s  %s\n", record.devId,
             record.pci.c_str(), vmnic.c_str(), record.trackId, record.version.c_str(),
             record.name.c_str());
    return line;
}

namespace {

// Index in r.calls just past the start-up: its last request is the port information of the
// last port. (The harness's commandCalls cannot be used: the reset wait polls with the
// device information request of the start-up.)
size_t afterStartUp(const Outcome &r) {
    size_t start = 0;
    for (size_t i = 0; i < r.calls.size(); ++i) {
        const Call &c = r.calls[i];
        // The last match wins, so start ends up behind the final port query. Without a match it
        // stays 0 and the whole run counts.
        if (c.kind == "invoke" && c.callback == 16 && c.sub == 8) {
            start = i + 1;
        }
    }
    return start;
}

} // namespace

std::vector<Call> pxqCalls(const Outcome &r) {
    std::vector<Call> out;
    for (size_t i = afterStartUp(r); i < r.calls.size(); ++i) {
        if (r.calls[i].kind == "invoke") {
            out.push_back(r.calls[i]);
        }
    }
    return out;
}

std::vector<Bytes> leftBuffers(const Outcome &r) {
    std::map<uint64_t, Bytes> left;
    std::vector<Bytes> out;
    const size_t start = afterStartUp(r);
    // Starts at 0, not at start, because the first command request may find a buffer left by the
    // start-up.
    for (size_t i = 0; i < r.calls.size(); ++i) {
        const Call &c = r.calls[i];
        if (c.kind != "invoke") {
            continue;
        }
        if (i >= start) {
            // Must run before the map is updated, or each request would be paired with its own
            // reply.
            out.push_back(left[c.callback]);
        }
        left[c.callback] = c.reply;
    }
    return out;
}

std::vector<Call> callsOf(const Outcome &r, uint64_t callback) {
    std::vector<Call> out;
    for (const Call &c : pxqCalls(r)) {
        if (c.callback == callback) {
            out.push_back(c);
        }
    }
    return out;
}

std::vector<unsigned> sleeps(const Outcome &r) {
    std::vector<unsigned> out;
    for (const Call &c : r.calls) {
        if (c.kind == "sleep") {
            out.push_back(c.raw.value("seconds", 0u));
        }
    }
    return out;
}

// Keeps requests and sleeps in one sequence, so a test can check that a wait falls between two
// polls.
std::vector<std::string> steps(const Outcome &r) {
    std::vector<std::string> out;
    for (size_t i = afterStartUp(r); i < r.calls.size(); ++i) {
        const Call &c = r.calls[i];
        if (c.kind == "invoke") {
            out.push_back(std::to_string(c.callback) + "/" + std::to_string(c.sub));
        } else if (c.kind == "sleep") {
            out.push_back("sleep " + std::to_string(c.raw.value("seconds", 0u)));
        }
    }
    return out;
}

} // namespace e2e
