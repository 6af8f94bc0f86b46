/*
 * Builds both sides of a dump test: the scripted driver replies that a run consumes and the bytes
 * its file should then hold. A chunk becomes a rule for the host, and the same chunk's pattern
 * goes into the expected record, so the two can be compared byte for byte. A temporary folder,
 * bound into the run, carries the result back.
 */
#include "dump_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace e2e {

// mkdtemp rewrites the X's in place, hence the writable, terminated copy. On failure path stays
// empty and files() returns nothing.
DumpFolder::DumpFolder() {
    const char *base = getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr ? base : "/tmp") + "/korvel-dump-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a temporary folder";
        return;
    }
    path = buf.data();
}

// rmdir needs an empty folder and unlink does not remove directories, so a test that makes a
// subfolder must remove it first.
DumpFolder::~DumpFolder() {
    for (const std::string &name : files()) {
        unlink((path + "/" + name).c_str());
    }
    rmdir(path.c_str());
}

std::vector<std::string> DumpFolder::files() const {
    std::vector<std::string> names;
    DIR *dir = opendir(path.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(dir);
    // readdir gives no fixed order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

Bytes DumpFolder::read(const std::string &name) const {
    std::ifstream in(path + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void DumpFolder::write(const std::string &name, const Bytes &bytes) const {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file on
    // return.
    std::ofstream(path + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<long>(bytes.size()));
}

RunOptions dumpOptions(const DumpFolder &folder, const std::string &tz, const std::string &time) {
    RunOptions o;
    o.folders = {{"/scratch/core", folder.path, ""}};
    o.env = {"TZ=" + tz};
    if (!time.empty()) {
        o.env.push_back("KORVEL_FAKE_TIME=" + time);
    }
    o.preload = {KORVEL_FAKE_TIME_LIB};
    return o;
}

Bytes chunkData(const Chunk &c) {
    // The cap keeps a length word such as 0xFFFFFFFF from sizing the buffer; readRule still sends
    // that word uncut.
    Bytes data(std::min<uint32_t>(c.length, 4096));
    for (size_t i = 0; i < data.size(); ++i) {
        // i * 7 alone repeats every 256 bytes; i >> 8 shifts each block. With seed 1, byte 0 is 31
        // and byte 256 is 32.
        data[i] = static_cast<uint8_t>(c.seed * 31 + i * 7 + (i >> 8));
    }
    return data;
}

json readRule(int nth, const Chunk &c) {
    const Bytes table = {uint8_t(c.nextTable), uint8_t(c.nextTable >> 8)};
    json rule = {{"callback", 19},
                 {"sub", 12},
                 {"default", false},
                 {"status", c.status},
                 {"ret", c.ret},
                 {"writes",
                  {{{"at", 4}, {"hex", hexOf(le32Bytes(c.nextIndex))}},
                   {{"at", 12}, {"hex", hexOf(le32Bytes(c.length))}},
                   {{"at", 16}, {"hex", hexOf(table)}}}}};
    if (c.length != 0) {
        rule["writes"].push_back({{"at", 21}, {"hex", hexOf(chunkData(c))}});
    }
    if (nth > 0) {
        rule["nth"] = nth;
    }
    return rule;
}

json eetrackRule(uint32_t id) {
    return {{"callback", 16},
            {"sub", 17},
            {"port", "vmnic2"},
            {"status", 0},
            {"writes", {{{"at", 4}, {"hex", hexOf(le32Bytes(id))}}}}};
}

json dumpHost(const std::vector<Chunk> &chunks, json extraRules) {
    json host = demoHost();
    // Extra rules come first, ahead of the default EETrack rule.
    host["rules"] = extraRules;
    host["rules"].push_back(eetrackRule());
    for (size_t i = 0; i < chunks.size(); ++i) {
        host["rules"].push_back(readRule(static_cast<int>(i + 1), chunks[i]));
    }
    return host;
}

Bytes concat(const std::vector<Bytes> &parts) {
    Bytes all;
    for (const Bytes &p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

Bytes eetrackRecord(uint32_t id) {
    return concat({le32Bytes(0x80000001), le32Bytes(id), Bytes(16, 0)});
}

// The header is 24 bytes, so 4096 data bytes make a record of 4120. Its length field is the size
// of data, not a chunk's length word.
Bytes clusterRecord(uint32_t cluster, uint32_t table, uint32_t start, const Bytes &data) {
    return concat({le32Bytes(cluster), le32Bytes(table),
                   le32Bytes(static_cast<uint32_t>(data.size())), le32Bytes(start), Bytes(8, 0),
                   data});
}

std::vector<Call> clusterReads(const Outcome &r) {
    std::vector<Call> reads;
    for (const Call &c : commandCalls(r)) {
        if (c.callback == 19) {
            reads.push_back(c);
        }
    }
    return reads;
}

} // namespace e2e
