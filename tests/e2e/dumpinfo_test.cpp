// korvel-dumpinfo over files that korvelcli wrote, whole, cut short and damaged, over things
// that are no files, several at once, as JSON, and over the worst case for its table of pairs.

#include "dump_support.h"

#include <gtest/gtest.h>

#include "dump_scan.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <set>
#include <spawn.h>
#include <thread>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace e2e {
namespace {

struct Info {
    int status = -1;
    std::string out, err;
    long peakKib = 0; // peak resident memory of the run
};

std::string drain(int fd) {
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return text;
}

// Runs korvel-dumpinfo; a run still going after `limit` is killed (status 128 + 9).
Info dumpinfo(const std::vector<std::string> &args,
              std::chrono::seconds limit = std::chrono::seconds(300)) {
    std::vector<std::string> words = {KORVEL_DUMPINFO_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    int out[2], err[2];
    Info info;
    if (pipe(out) != 0 || pipe(err) != 0) {
        ADD_FAILURE() << "pipe";
        return info;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, err[0]);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    close(err[1]);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start korvel-dumpinfo";
        return info;
    }
    std::mutex m;
    std::condition_variable ended;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(m);
        if (!ended.wait_for(lock, limit, [&] { return done; })) {
            kill(pid, SIGKILL);
        }
    });
    // The standard error is a few lines: reading the output first cannot block the child.
    info.out = drain(out[0]);
    info.err = drain(err[0]);
    int ws = 0;
    struct rusage usage {};
    wait4(pid, &ws, 0, &usage);
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    ended.notify_one();
    watchdog.join();
    info.peakKib = usage.ru_maxrss;
    info.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    return info;
}

// SW: table 0 in two reads, then an empty table 2; LINK: one read.
const std::vector<Chunk> kChunks = {
    {4096, 0, 4096, 1},
    {kLast, 2, 100, 2},
    {kLast, kNoTable, 0, 3},
    {kLast, kNoTable, 30, 4},
};
const size_t kSize = 24 + (24 + 4096) + (24 + 100) + 24 + (24 + 30);

const std::string kTableHead = "Cluster     Id  Table  Reads      Bytes  Start indexes\n";
const std::string kSwTable0 = "SW           0      0      2       4196  0 to 4096\n";
const std::string kSwTable2 = "SW           0      2      1          0  0 to 0\n";
const std::string kLinkTable0 = "LINK         5      0      1         30  0 to 0\n";

// The status of a file whose records are whole: what was checked, and what no walk of the
// records can see, naming the cluster the file ends in.
std::string wholeStatus(const std::string &lastCluster) {
    return "Status: every record whole and in order; possibly short: nothing in the format "
           "marks a cluster's end, so a dump cut after a whole read of its last cluster, " +
           lastCluster +
           ", looks the same; and it has no checksum, so bytes changed inside a record cannot "
           "be seen\n";
}

class DumpInfo : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!hostFoldersAvailable(why)) {
            GTEST_SKIP() << "cannot bind folders at fixed host paths: " << why;
        }
        Outcome r =
            run(dumpHost(kChunks), {"korvel.debug.fw.dump", "-n", "vmnic2", "-c", "LINK,SW"},
                dumpOptions(folder_));
        ASSERT_EQ(r.status, 0) << r.out;
        file_ = folder_.read(kDumpName);
        ASSERT_EQ(file_.size(), kSize);
    }
    // Bytes made from the tool's file, under a name of their own in the folder.
    std::string variant(const std::string &name, Bytes bytes) {
        folder_.write(name, bytes);
        return folder_.path + "/" + name;
    }
    std::string head(const std::string &path, size_t size, size_t records) {
        return "Dump file: " + path + "\nSize: " + std::to_string(size) + " bytes in " +
               std::to_string(records) + " records\n";
    }
    DumpFolder folder_;
    Bytes file_;
};

TEST_F(DumpInfo, ShowsTheClustersTablesAndSizesTheToolWrote) {
    const std::string path = folder_.path + "/" + kDumpName;
    Info info = dumpinfo({path});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out, head(path, kSize, 5) + "EETrack id: 0x8000abcd\n" + kTableHead + kSwTable0 +
                            kSwTable2 + kLinkTable0 +
                            "Total: 2 clusters, 3 tables, 4 reads, 4226 data bytes\n" +
                            wholeStatus("LINK"));
    EXPECT_EQ(info.err, "");
}

// What the records cannot show: a dump cut at a record boundary after a short read, and
// bytes changed inside a record. Both read as whole records; the status says they may be
// short or changed, and names the cluster whose end is not marked.
TEST_F(DumpInfo, StatusSaysWhatTheRecordsCannotShow) {
    const std::string cut = variant("cut", Bytes(file_.begin(), file_.begin() + 24 + 4120 + 124));
    Info info = dumpinfo({cut});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out, head(cut, 24 + 4120 + 124, 3) + "EETrack id: 0x8000abcd\n" + kTableHead +
                            kSwTable0 + "Total: 1 clusters, 1 tables, 2 reads, 4196 data bytes\n" +
                            wholeStatus("SW"));
    Bytes changed = file_;
    for (size_t i = 0; i < 100; ++i) {
        changed[48 + i] ^= 0xff;
    }
    const std::string flipped = variant("flipped", changed);
    Info same = dumpinfo({flipped});
    EXPECT_EQ(same.status, 0);
    const Info original = dumpinfo({folder_.path + "/" + kDumpName});
    EXPECT_EQ(same.out.substr(same.out.find('\n')), original.out.substr(original.out.find('\n')));
    // A cluster id without a name in the table is named by its id.
    Info unnamed = dumpinfo({variant("unnamed", patched(file_, kSize - 54, le32Bytes(9)))});
    EXPECT_EQ(unnamed.status, 0);
    EXPECT_NE(unnamed.out.find("last cluster, cluster id 9, looks"), std::string::npos)
        << unnamed.out;
}

// A file under the name a dump has while it is written: a partial dump, whatever its records
// show, with what they show besides.
TEST_F(DumpInfo, FileNamedPartialIsAPartialDump) {
    const std::string partial = "partial dump: its name ends in .partial, so korvelcli was "
                                "writing it when it failed or was killed";
    const std::string whole = variant(std::string(kDumpName) + ".partial", file_);
    Info info = dumpinfo({whole});
    EXPECT_EQ(info.status, 3);
    EXPECT_NE(info.out.find("Status: " + partial + "; every record whole and in order; "),
              std::string::npos)
        << info.out;
    EXPECT_EQ(info.err, "korvel-dumpinfo: " + whole + " is a " + partial + "\n");

    const std::string torn =
        variant("torn.partial", Bytes(file_.begin(), file_.begin() + 24 + 4120 + 7));
    Info cut = dumpinfo({torn});
    EXPECT_EQ(cut.status, 2);
    const std::string why = "truncated: the record at offset 4144 has 7 of the 24 bytes of its "
                            "header";
    EXPECT_NE(cut.out.find("Status: " + partial + "; " + why + "\n"), std::string::npos) << cut.out;
    EXPECT_EQ(cut.err, "korvel-dumpinfo: " + torn + " is a " + partial +
                           "\nkorvel-dumpinfo: " + torn + " is " + why + "\n");

    const json doc = json::parse(dumpinfo({"--json", whole, torn}).out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded());
    EXPECT_EQ(doc["files"][0]["partial"], true);
    EXPECT_EQ(doc["files"][0]["status"], "records whole");
    EXPECT_EQ(doc["files"][1]["partial"], true);
    EXPECT_EQ(doc["files"][1]["status"], "truncated");
    // Only the name's end counts.
    EXPECT_EQ(dumpinfo({variant("a.partial.bin", file_)}).status, 0);
}

TEST_F(DumpInfo, SaysWhereAFileIsCutShortAndShowsWhatCameBefore) {
    const std::string sw0 = kTableHead + "SW           0      0      1       4096  0 to 0\n" +
                            "Total: 1 clusters, 1 tables, 1 reads, 4096 data bytes\n";
    struct Case {
        size_t size;
        size_t records;
        std::string tables;
        std::string why;
    } cases[] = {
        {0, 0, "", "it is empty: not even the EETrack record is there"},
        {10, 0, "", "the record at offset 0 has 10 of the 24 bytes of its header"},
        {24 + 23, 1, "No cluster records\n",
         "the record at offset 24 has 23 of the 24 bytes of its header"},
        {24 + 24 + 100, 1, "No cluster records\n",
         "the record at offset 24 counts 4096 data bytes, but only 100 follow"},
        {24 + 4120 + 1, 2, sw0, "the record at offset 4144 has 1 of the 24 bytes of its header"},
        {kSize - 1, 4,
         kTableHead + kSwTable0 + kSwTable2 +
             "Total: 1 clusters, 2 tables, 3 reads, 4196 data bytes\n",
         "the record at offset 4292 counts 30 data bytes, but only 29 follow"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        const std::string path =
            variant("cut", Bytes(file_.begin(), file_.begin() + static_cast<long>(c.size)));
        Info info = dumpinfo({path});
        EXPECT_EQ(info.status, 2);
        const std::string eetrack = c.size >= 24 ? "EETrack id: 0x8000abcd\n" : "";
        // The report says it too, for when it is passed on without its standard error.
        EXPECT_EQ(info.out, head(path, c.size, c.records) + eetrack + c.tables +
                                "Status: truncated: " + c.why + "\n");
        EXPECT_EQ(info.err, "korvel-dumpinfo: " + path + " is truncated: " + c.why + "\n");
    }
}

TEST_F(DumpInfo, SaysWhatIsWrongWithADamagedRecord) {
    struct Case {
        size_t at;
        uint32_t word;
        std::string why;
    } cases[] = {
        {0, 5,
         "the record at offset 0 is not the EETrack record a dump begins with (cluster id "
         "0x00000005)"},
        {8, 1,
         "the record at offset 0 is not the EETrack record a dump begins with (cluster id "
         "0x80000001)"},
        {20, 1, "the record at offset 0 has reserved words that are not 0"},
        {24 + 8, 4097,
         "the record at offset 24 counts 4097 data bytes, more than the 4096 one "
         "read returns"},
        {24 + 8, 0xFFFFFFFF,
         "the record at offset 24 counts 4294967295 data bytes, more than the "
         "4096 one read returns"},
        {24, 0x80000001,
         "the record at offset 24 names cluster id 0x80000001, not one from 0 to "
         "255"},
        {24 + 16, 7, "the record at offset 24 has reserved words that are not 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = variant("damaged", patched(file_, c.at, le32Bytes(c.word)));
        Info info = dumpinfo({path});
        EXPECT_EQ(info.status, 2);
        EXPECT_EQ(info.out.rfind(head(path, kSize, c.at < 24 ? 0 : 1), 0), 0u) << info.out;
        const std::string status = "Status: malformed: " + c.why + "\n";
        ASSERT_GE(info.out.size(), status.size());
        EXPECT_EQ(info.out.substr(info.out.size() - status.size()), status);
        EXPECT_EQ(info.err, "korvel-dumpinfo: " + path + " is malformed: " + c.why + "\n");
    }
    // A length word that is short by some bytes makes data read as a header: still no crash.
    Info info = dumpinfo({variant("short", patched(file_, 24 + 8, le32Bytes(4000)))});
    EXPECT_EQ(info.status, 2);
    EXPECT_NE(info.err.find(" is "), std::string::npos);
}

TEST_F(DumpInfo, FileThatIsNoneOrTooLarge) {
    Info missing = dumpinfo({folder_.path + "/none"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "korvel-dumpinfo: cannot read " + folder_.path +
                               "/none: No such file or directory\n");
    EXPECT_EQ(dumpinfo({}).status, 1);

    Bytes large = file_;
    large.resize(26214400, 0);
    const std::string path = variant("large", large);
    Info info = dumpinfo({path});
    EXPECT_EQ(info.status, 2);
    EXPECT_EQ(info.err,
              "korvel-dumpinfo: " + path +
                  " is malformed: it is larger than the 26214399 bytes a dump can hold\n");
    EXPECT_EQ(info.out, head(path, 26214400, 0) +
                            "Status: malformed: it is larger than the 26214399 bytes a dump "
                            "can hold\n");
}

// A file larger than any dump is refused on the size it has when opened, none of it read:
// 64 MiB of valid records takes no memory for their tables, an 8 GB sparse file no time.
TEST_F(DumpInfo, FileLargerThanAnyDumpIsNotRead) {
    const std::string sparse = variant("sparse", eetrackRecord(1));
    ASSERT_EQ(truncate(sparse.c_str(), off_t{8} << 30), 0);
    // Empty reads of distinct tables, written a piece at a time: a child started while the
    // test held the whole file would count the test's memory as its own.
    const std::string big = variant("big", eetrackRecord(1));
    {
        FILE *f = std::fopen(big.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        Bytes piece(4096 * 24, 0);
        for (uint32_t i = 0; i < ((64u << 20) - 24) / 24; i += 4096) {
            for (uint32_t r = 0; r < 4096; ++r) {
                const uint32_t words[] = {(i + r) % 256, (i + r) / 256};
                for (size_t b = 0; b < 8; ++b) {
                    piece[r * 24 + b] = static_cast<uint8_t>(words[b / 4] >> (8 * (b % 4)));
                }
            }
            ASSERT_EQ(std::fwrite(piece.data(), 1, piece.size(), f), piece.size());
        }
        std::fclose(f);
    }
    for (const std::string &path : {big, sparse}) {
        SCOPED_TRACE(path);
        const auto start = std::chrono::steady_clock::now();
        Info info = dumpinfo({path}, std::chrono::seconds(60));
        // Reading the sparse file took 18 s and more.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        EXPECT_EQ(info.status, 2);
        EXPECT_EQ(info.err, "korvel-dumpinfo: " + path +
                                " is malformed: it is larger than the 26214399 bytes a dump "
                                "can hold\n");
        EXPECT_NE(info.out.find(" bytes in 0 records\n"), std::string::npos);
#if !defined(__SANITIZE_ADDRESS__)
        // Tabling the 64 MiB file's first 25 MiB took 36 MiB.
        EXPECT_LT(info.peakKib, 12 * 1024);
#endif
    }
    unlink(big.c_str());
    unlink(sparse.c_str());
}

// A file cut at a record boundary fits the layout; where its records show that more was to
// come (no read at all, or a last read that filled the data area), it is probably truncated.
TEST_F(DumpInfo, FileCutAtARecordBoundaryIsProbablyTruncated) {
    struct Case {
        size_t size;
        std::string why;
    } cases[] = {
        {24, "no cluster read follows the EETrack record"},
        {24 + 4120, "its last read, at offset 24, filled the whole 4096-byte data area, and "
                    "nothing ends its cluster"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        const std::string path =
            variant("cut", Bytes(file_.begin(), file_.begin() + static_cast<long>(c.size)));
        Info info = dumpinfo({path});
        EXPECT_EQ(info.status, 3);
        EXPECT_EQ(info.err, "korvel-dumpinfo: " + path + " is probably truncated: " + c.why + "\n");
        EXPECT_EQ(info.out.rfind(head(path, c.size, c.size == 24 ? 1 : 2), 0), 0u) << info.out;
        const std::string status = "Status: probably truncated: " + c.why + "\n";
        ASSERT_GE(info.out.size(), status.size());
        EXPECT_EQ(info.out.substr(info.out.size() - status.size()), status);
    }
    // The tool's own file ends with a short read: nothing shows that more was to come.
    EXPECT_EQ(dumpinfo({folder_.path + "/" + kDumpName}).status, 0);
}

// Several files in one call, each listed, each complaint after its listing; the exit status
// is the gravest: unreadable before damaged before probably truncated.
TEST_F(DumpInfo, SeveralFilesInOneCall) {
    const std::string whole = folder_.path + "/" + kDumpName;
    const std::string cut = variant("cut", Bytes(file_.begin(), file_.begin() + 24 + 4120 + 5));
    const std::string bare = variant("bare", Bytes(file_.begin(), file_.begin() + 24));
    const std::string none = folder_.path + "/none";
    Info info = dumpinfo({whole, bare, cut});
    EXPECT_EQ(info.status, 2);
    EXPECT_EQ(info.out.find("Dump file: " + whole + "\n"), 0u);
    EXPECT_NE(info.out.find("Total: 2 clusters, 3 tables, 4 reads, 4226 data bytes\n" +
                            wholeStatus("LINK") + "\nDump file: " + bare + "\n"),
              std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("No cluster records\nStatus: probably truncated: no cluster read "
                            "follows the EETrack record\n\nDump file: " +
                            cut + "\n"),
              std::string::npos);
    EXPECT_EQ(info.err, "korvel-dumpinfo: " + bare +
                            " is probably truncated: no cluster read follows the EETrack record\n"
                            "korvel-dumpinfo: " +
                            cut +
                            " is truncated: the record at offset 4144 has 5 of the 24 bytes of "
                            "its header\n");
    EXPECT_EQ(dumpinfo({bare, whole}).status, 3);
    EXPECT_EQ(dumpinfo({none, cut, bare}).status, 1);
    EXPECT_EQ(dumpinfo({whole, whole}).status, 0);
}

// A FIFO (no writer: an open that waited would never return), a device and a folder are
// refused at once.
TEST_F(DumpInfo, WhatIsNoRegularFileIsRefusedAtOnce) {
    const std::string fifo = folder_.path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string dir = folder_.path + "/dir";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    struct Case {
        std::string path, why;
    } cases[] = {{fifo, "it is not a regular file"},
                 {"/dev/zero", "it is not a regular file"},
                 {dir, "it is a folder"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const auto start = std::chrono::steady_clock::now();
        Info info = dumpinfo({c.path});
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(info.status, 1);
        EXPECT_EQ(info.out, "");
        EXPECT_EQ(info.err, "korvel-dumpinfo: cannot read " + c.path + ": " + c.why + "\n");
    }
    rmdir(dir.c_str());
    // A file whose size says 0 is still read to its end, and found to be no dump.
    const auto start = std::chrono::steady_clock::now();
    Info proc = dumpinfo({"/proc/self/status"}, std::chrono::seconds(20));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(proc.status, 2);
    EXPECT_EQ(proc.err.rfind("korvel-dumpinfo: /proc/self/status is malformed: the record at "
                             "offset 0 is not the EETrack record",
                             0),
              0u)
        << proc.err;
}

TEST_F(DumpInfo, HelpAndUsage) {
    Info help = dumpinfo({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: korvel-dumpinfo [--json] FILE...\n", 0), 0u);
    EXPECT_EQ(help.err, "");
    Info version = dumpinfo({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "korvel-dumpinfo " KORVEL_VERSION "\n");
    EXPECT_EQ(version.err, "");
    Info unknown = dumpinfo({"--jsn", folder_.path + "/" + kDumpName});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err.rfind("korvel-dumpinfo: unknown option --jsn\nusage:", 0), 0u);
    // After "--" a name that begins with "-" is a file.
    Info dash = dumpinfo({"--", "--help"});
    EXPECT_EQ(dash.status, 1);
    EXPECT_EQ(dash.err, "korvel-dumpinfo: cannot read --help: No such file or directory\n");
}

TEST_F(DumpInfo, JsonHoldsTheSameFacts) {
    const std::string whole = folder_.path + "/" + kDumpName;
    const std::string cut = variant("cut", Bytes(file_.begin(), file_.end() - 1));
    const std::string bare = variant("bare", Bytes(file_.begin(), file_.begin() + 24));
    const std::string none = folder_.path + "/none";
    Info info = dumpinfo({"--json", whole, cut, bare, none});
    EXPECT_EQ(info.status, 1);
    EXPECT_EQ(info.err, "");
    const json doc = json::parse(info.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << info.out;
    const json sw = {
        {"name", "SW"},
        {"id", 0},
        {"reads", 3},
        {"bytes", 4196},
        {"tables",
         {{{"id", 0}, {"reads", 2}, {"bytes", 4196}, {"first_index", 0}, {"last_index", 4096}},
          {{"id", 2}, {"reads", 1}, {"bytes", 0}, {"first_index", 0}, {"last_index", 0}}}}};
    const json link = {
        {"name", "LINK"},
        {"id", 5},
        {"reads", 1},
        {"bytes", 30},
        {"tables",
         {{{"id", 0}, {"reads", 1}, {"bytes", 30}, {"first_index", 0}, {"last_index", 0}}}}};
    const auto notKnown = [](const std::string &last) {
        const std::string status = wholeStatus(last);
        const std::string lead = "Status: every record whole and in order; possibly short: ";
        return status.substr(lead.size(), status.size() - lead.size() - 1);
    };
    const json want = {
        {"files",
         {{{"file", whole},
           {"status", "records whole"},
           {"partial", false},
           {"size", kSize},
           {"records", 5},
           {"eetrack", 0x8000abcd},
           {"eetrack_hex", "0x8000abcd"},
           {"clusters", {sw, link}},
           {"problem", nullptr},
           {"not_known", notKnown("LINK")}},
          {{"file", cut},
           {"status", "truncated"},
           {"partial", false},
           {"size", kSize - 1},
           {"records", 4},
           {"eetrack", 0x8000abcd},
           {"eetrack_hex", "0x8000abcd"},
           {"clusters", {sw}},
           {"problem",
            {{"offset", 4292},
             {"reason", "the record at offset 4292 counts 30 data bytes, but only 29 follow"}}},
           {"not_known", nullptr}},
          {{"file", bare},
           {"status", "probably truncated"},
           {"partial", false},
           {"size", 24},
           {"records", 1},
           {"eetrack", 0x8000abcd},
           {"eetrack_hex", "0x8000abcd"},
           {"clusters", json::array()},
           {"problem", {{"offset", 24}, {"reason", "no cluster read follows the EETrack record"}}},
           {"not_known", "it has no checksum, so bytes changed inside a record cannot be seen"}},
          {{"file", none}, {"status", "unreadable"}, {"error", "No such file or directory"}}}}};
    EXPECT_EQ(doc, want) << doc.dump(2);

    // Without an EETrack record neither form of the id is there.
    const json early = json::parse(
        dumpinfo({"--json", variant("early", Bytes(file_.begin(), file_.begin() + 10))}).out,
        nullptr, false);
    ASSERT_FALSE(early.is_discarded());
    EXPECT_TRUE(early["files"][0]["eetrack"].is_null());
    EXPECT_TRUE(early["files"][0]["eetrack_hex"].is_null());

    // A name that is no UTF-8 still gives a document that parses.
    const std::string odd = variant("odd\xff", file_);
    Info oddInfo = dumpinfo({"--json", odd});
    EXPECT_EQ(oddInfo.status, 0);
    EXPECT_FALSE(json::parse(oddInfo.out, nullptr, false).is_discarded()) << oddInfo.out;
}

// The file is read as it is, not into a buffer of the largest dump: a small file takes
// little memory. (The sanitizers' own memory would hide it.)
TEST_F(DumpInfo, MemoryFollowsTheFile) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer runtime's memory hides the tool's";
#endif
    for (size_t size : {size_t{0}, kSize}) {
        SCOPED_TRACE(size);
        const std::string path =
            variant("small", Bytes(file_.begin(), file_.begin() + static_cast<long>(size)));
        Info info = dumpinfo({path});
        EXPECT_LT(info.peakKib, 12 * 1024);
    }
}

// The worst case for the table of (cluster, table) pairs: a file of the largest size made of
// nothing but empty reads, each of a pair not seen before. Searching the table per record made
// this take minutes; it must take about as long as reading the file.
TEST_F(DumpInfo, MillionDistinctTablesTakeSeconds) {
    const uint32_t reads = (26214399 - 24) / 24;
    Bytes crafted = eetrackRecord(1);
    crafted.resize(24 + size_t{reads} * 24, 0);
    for (uint32_t i = 0; i < reads; ++i) {
        const uint32_t words[] = {i % 256, i / 256, 0, i}; // cluster, table, length, start
        for (size_t b = 0; b < 16; ++b) {
            crafted[24 + size_t{i} * 24 + b] = static_cast<uint8_t>(words[b / 4] >> (8 * (b % 4)));
        }
    }
    const std::string path = variant("crafted", crafted);
    const auto start = std::chrono::steady_clock::now();
    Info info = dumpinfo({path});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(info.status, 0) << info.err;
    // The sanitizers slow it several times over; a search per record took ten minutes.
    EXPECT_LT(took, std::chrono::seconds(60));
    const std::string total = "Total: 256 clusters, " + std::to_string(reads) + " tables, " +
                              std::to_string(reads) + " reads, 0 data bytes\n" +
                              wholeStatus("cluster id " + std::to_string((reads - 1) % 256));
    ASSERT_GE(info.out.size(), total.size());
    EXPECT_EQ(info.out.substr(info.out.size() - total.size()), total);
    unlink(path.c_str());
}

// (cluster, table) pairs whose multiplicative hash ((k * 0x9e3779b97f4a7c15) >> 32) falls, in
// its low `bits` bits, below `window`: one stretch of a table of 2^bits slots hashed that way.
// Such hits recur at a few fixed gaps; the walk learns them and steps from hit to hit.
std::vector<uint64_t> aimedPairs(size_t count, unsigned bits, uint64_t window) {
    const auto hit = [&](uint64_t k) {
        return (((k * 0x9e3779b97f4a7c15ULL) >> 32) & ((uint64_t{1} << bits) - 1)) < window;
    };
    std::vector<uint64_t> keys;
    std::set<uint64_t> gaps;
    for (uint64_t k = 0; keys.size() < 64; ++k) {
        if (hit(k)) {
            if (!keys.empty()) {
                gaps.insert(k - keys.back());
            }
            keys.push_back(k);
        }
    }
    while (keys.size() < count) {
        const uint64_t last = keys.back();
        uint64_t next = 0;
        for (uint64_t d : gaps) {
            if (hit(last + d)) {
                next = last + d;
                break;
            }
        }
        if (next == 0) {
            next = last + 1;
            while (!hit(next)) {
                ++next;
            }
            gaps.insert(next - last);
        }
        keys.push_back(next);
    }
    keys.resize(count);
    return keys;
}

// A dump of empty reads of these pairs after one EETrack record.
Bytes emptyReads(const std::vector<uint64_t> &pairs) {
    Bytes file = eetrackRecord(1);
    file.resize(24 + pairs.size() * 24, 0);
    for (size_t i = 0; i < pairs.size(); ++i) {
        const uint32_t words[] = {static_cast<uint32_t>(pairs[i] >> 32),
                                  static_cast<uint32_t>(pairs[i]), 0, static_cast<uint32_t>(i)};
        for (size_t b = 0; b < 16; ++b) {
            file[24 + i * 24 + b] = static_cast<uint8_t>(words[b / 4] >> (8 * (b % 4)));
        }
    }
    return file;
}

// Pairs aimed at one stretch of the table, as an unkeyed hash placed them, cost no more
// probes than any others: about two per record. (Unkeyed, they took one per table already
// there, about 200 million for these.)
TEST(DumpScan, PairsAimedAtOneStretchOfTheTableCostAFewProbesEach) {
    // A file of 20000 records has a table of 2^15 slots; these pairs fell into 64 of them.
    const size_t reads = 20000;
    const Bytes file = emptyReads(aimedPairs(reads, 15, 64));
    for (int run = 0; run < 3; ++run) {
        dumpinfo::DumpScanner scanner(file.size());
        scanner.feed(file.data(), file.size());
        const uint64_t probes = scanner.probes();
        const dumpinfo::Scan scan = scanner.finish();
        ASSERT_EQ(scan.problem, dumpinfo::Problem::None) << scan.why;
        ASSERT_EQ(scan.tables.size(), reads);
        EXPECT_LT(probes, 4 * reads);
    }
}

// The hash is SipHash-2-4: the reference key 00 01 .. 0f and message 00 01 .. 07.
TEST(DumpScan, HashIsSipHash) {
    const dumpinfo::HashKey key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
    EXPECT_EQ(dumpinfo::sipHash64(key, 0x0706050403020100ULL), 0x93f5f5799a932462ULL);
    // Each scanner draws a key of its own.
    const dumpinfo::HashKey a = dumpinfo::randomHashKey(), b = dumpinfo::randomHashKey();
    EXPECT_FALSE(a.k0 == b.k0 && a.k1 == b.k1);
}

// The colliding file at the largest size: 1092265 pairs that an unkeyed hash put into one
// stretch of 1024 slots. That took more than 900 s; now it is about as quick as distinct pairs.
TEST_F(DumpInfo, PairsAimedAtTheTableTakeSecondsAtTheLargestSize) {
    const size_t reads = (26214399 - 24) / 24;
    const std::string path = variant("colliding", emptyReads(aimedPairs(reads, 21, 1024)));
    const auto start = std::chrono::steady_clock::now();
    // The sanitizers slow it several times over; the bound is for a run that does not end.
    Info info = dumpinfo({path}, std::chrono::seconds(60));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_LT(took, std::chrono::seconds(30));
    const std::string total = "Total: 1 clusters, " + std::to_string(reads) + " tables, " +
                              std::to_string(reads) + " reads, 0 data bytes\n" + wholeStatus("SW");
    ASSERT_GE(info.out.size(), total.size());
    EXPECT_EQ(info.out.substr(info.out.size() - total.size()), total);
    unlink(path.c_str());
}

} // namespace
} // namespace e2e
