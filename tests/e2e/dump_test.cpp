// korvel.debug.fw.dump on the scripted host: the command's checks, the cluster reads and their
// cursor, the image and its ceiling, and the file under /scratch/core: its name, its lock, and
// a name already taken.

#include "dump_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <signal.h>
#include <regex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace e2e {
namespace {

const std::string kInvalid = "ERROR: Invalid user parameters\n";
const std::string kInvalidCluster =
    "ERROR: Debug dump failed because an invalid cluster was specified\n" + kInvalid;
const std::string kListing = "   Cluster   Value\n"
                             "  --------   --------\n"
                             "        SW   0\n"
                             "       ACL   1\n"
                             "   TCSCHED   2\n"
                             "  PROFILES   3\n"
                             "      LINK   5\n"
                             "       DCB   7\n"
                             "       L2P   8\n";
const std::string kCeiling =
    "ERROR: Debug dump buffer exceeded maximum size\nERROR: Failed to extend data buffer\n";
const std::string kAppendRefused = "ERROR: korvel_DbgDumpAppendToBuffer Invalid parameters\n"
                                   "ERROR: korvel_GetDgbDump Failed to append data\n";

std::vector<std::string> dumpArgs(const std::string &clusters) {
    return {"korvel.debug.fw.dump", "-n", "vmnic2", "-c", clusters};
}

// A run that must leave nothing behind: exit 255, and no file.
void expectNoDump(const Outcome &r, const DumpFolder &folder, const std::string &text) {
    expectRun(r, text, 255);
    EXPECT_EQ(folder.files(), std::vector<std::string>{});
}

// The request of a read: the previous reply on the buffer with the fields the tool writes.
Bytes readRequest(Bytes before, uint8_t cluster, uint16_t table, uint32_t start, bool first) {
    if (first) {
        std::fill(before.begin() + 4, before.begin() + 4117, 0);
        before[20] = cluster;
    }
    std::fill(before.begin() + 21, before.begin() + 4117, 0);
    before = patched(before, 0, le32Bytes(12));
    before = patched(before, 8, le32Bytes(start));
    before = patched(before, 12, le32Bytes(0));
    return patched(before, 18, {uint8_t(table), uint8_t(table >> 8)});
}

struct Read {
    uint8_t cluster;
    uint16_t table;
    uint32_t start;
    bool first; // first read of its cluster
};

// Every cluster read went to vmnic2 with exactly the expected buffer.
void expectReads(const Outcome &r, const std::vector<Read> &want) {
    std::vector<Call> reads = clusterReads(r);
    ASSERT_EQ(reads.size(), want.size());
    Bytes before(5008, 0);
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("read " + std::to_string(i + 1));
        EXPECT_EQ(reads[i].family, "solq");
        EXPECT_EQ(reads[i].device, devId(2));
        EXPECT_EQ(hexOf(reads[i].sent), hexOf(readRequest(before, want[i].cluster, want[i].table,
                                                          want[i].start, want[i].first)));
        before = reads[i].reply;
    }
}

TEST(DbgDump, RefusalsSendNothingAndWriteNoFile) {
    E2E_REQUIRE_HOST_FOLDERS();
    struct Case {
        std::vector<std::string> args;
        std::string text;
    } cases[] = {
        {{"-n", "vmnic2"}, "ERROR: korvel_DbgDump Invalid parameters\n"},
        {{"-c", "SW"}, "ERROR: korvel_DbgDump Invalid parameters\n"},
        {{"-l", "-n", "vmnic2"}, "ERROR: korvel_DbgDump Invalid parameters\n"},
        {{"-n", "vmnic9", "-c", "SW"},
         "ERROR: Vmnic specified doesn't exist or is unsupported\n"
         "ERROR: Failed to find vmnic index\n" +
             kInvalid},
        {{"-n", "vmnic0", "-c", "SW"}, "ERROR: Device vmnic0 is not supported!\n" + kInvalid},
        {{"-n", "vmnic6", "-c", "{clusters}", "-l"},
         "ERROR: Device vmnic6 is not supported!\n" + kInvalid},
        {{"-n", "vmnic2", "-c", "{clusters}"},
         "ERROR: Debug Dump failed because no cluster was specified\n" + kInvalid},
        {{"-n", "vmnic2", "-c", "sw"}, kInvalidCluster},
        {{"-n", "vmnic2", "-c", "SWX"}, kInvalidCluster},
        {{"-n", "vmnic2", "-c", "SW "}, kInvalidCluster},
        {{"-n", "vmnic2", "-c", "SW,ACL,acl"}, kInvalidCluster},
        {{"-n", "vmnic2", "-c", "{clusters},SW"}, kInvalidCluster},
        {{"-n", "vmnic2", "-c", ","}, kInvalidCluster},
        {{"-n", "vmnic2", "-c", ",,,"}, kInvalidCluster},
        {{"-n", "vmnic2", "-c", ""}, kInvalidCluster},
    };
    DumpFolder folder;
    for (const Case &c : cases) {
        SCOPED_TRACE(json(c.args).dump());
        std::vector<std::string> args = {"korvel.debug.fw.dump"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome r = run(dumpHost({{kLast, kNoTable, 10}}), args, dumpOptions(folder));
        expectNoDump(r, folder, c.text);
        EXPECT_TRUE(commandCalls(r).empty());
    }
}

TEST(DbgDump, ListingNeedsBothOptionsButIgnoresTheClusters) {
    E2E_REQUIRE_HOST_FOLDERS();
    DumpFolder folder;
    for (const char *clusters : {"{clusters}", "nonsense", "SW"}) {
        SCOPED_TRACE(clusters);
        Outcome r =
            run(dumpHost({}), {"korvel.debug.fw.dump", "-l", "-c", clusters, "-n", "vmnic3"},
                dumpOptions(folder));
        expectRun(r, kListing, 0);
        EXPECT_TRUE(commandCalls(r).empty());
        EXPECT_EQ(folder.files(), std::vector<std::string>{});
    }
}

// The clusters are read in table order whatever the list's order, each once, after the
// EETrack query; the file holds the EETrack record and one record per read.
TEST(DbgDump, StoresEveryReadOfTheChosenClustersInTableOrder) {
    E2E_REQUIRE_HOST_FOLDERS();
    const std::vector<Chunk> chunks = {
        {4096, 0, 4096, 3},        // SW table 0
        {kLast, kNoTable, 100, 4}, // SW ends
        {kLast, kNoTable, 0, 5},   // ACL: one empty read
    };
    DumpFolder folder;
    Outcome r = run(dumpHost(chunks), dumpArgs("ACL,SW,SW,,ACL"), dumpOptions(folder));
    expectRun(r, kDumpSuccess, 0);

    std::vector<Call> calls = commandCalls(r);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].callback, 16u);
    EXPECT_EQ(calls[0].device, devId(2));
    Bytes eetrackBefore = invokes(r)[invokes(r).size() - 5].reply;
    Bytes eetrackWant = patched(eetrackBefore, 0, le32Bytes(17));
    std::fill(eetrackWant.begin() + 4, eetrackWant.begin() + 104, 0);
    EXPECT_EQ(hexOf(calls[0].sent), hexOf(eetrackWant));
    expectReads(r, {{0, 0, 0, true}, {0, 0, 4096, false}, {1, 0, 0, true}});

    ASSERT_EQ(folder.files(), std::vector<std::string>{kDumpName});
    Bytes file = folder.read(kDumpName);
    EXPECT_EQ(file.size(), 24u + 24 + 4096 + 24 + 100 + 24);
    EXPECT_EQ(hexOf(file),
              hexOf(concat({eetrackRecord(kEetrack), clusterRecord(0, 0, 0, chunkData(chunks[0])),
                            clusterRecord(0, 0, 4096, chunkData(chunks[1])),
                            clusterRecord(1, 0, 0, {})})));
}

TEST(DbgDump, AllSevenClustersGoOutWithTheirIds) {
    E2E_REQUIRE_HOST_FOLDERS();
    DumpFolder folder;
    json host = demoHost();
    host["rules"] = {eetrackRule(), readRule(0, {kLast, kNoTable, 1, 9})};
    Outcome r = run(host, dumpArgs("L2P,DCB,LINK,PROFILES,TCSCHED,ACL,SW"), dumpOptions(folder));
    expectRun(r, kDumpSuccess, 0);
    std::vector<Read> want;
    std::vector<Bytes> records = {eetrackRecord(kEetrack)};
    for (uint8_t id : {0, 1, 2, 3, 5, 7, 8}) {
        want.push_back({id, 0, 0, true});
        records.push_back(clusterRecord(id, 0, 0, chunkData({kLast, kNoTable, 1, 9})));
    }
    expectReads(r, want);
    EXPECT_EQ(hexOf(folder.read(kDumpName)), hexOf(concat(records)));
}

// Replies (100, 0), (0xFFFFFFFF, 1), (0xFFFFFFFF, 0x00FF): table 0 from 0, table 0 from 100,
// table 1 from 0, and the end; the last reply's data is stored although it ends the cluster.
TEST(DbgDump, CursorFollowsTheDriverAndAFinishedTableRestartsAtZero) {
    E2E_REQUIRE_HOST_FOLDERS();
    const std::vector<Chunk> chunks = {
        {100, 0, 100, 1},
        {kLast, 1, 4096, 2},
        {kLast, kNoTable, 7, 3},
    };
    DumpFolder folder;
    Outcome r = run(dumpHost(chunks), dumpArgs("PROFILES"), dumpOptions(folder));
    expectRun(r, kDumpSuccess, 0);
    expectReads(r, {{3, 0, 0, true}, {3, 0, 100, false}, {3, 1, 0, false}});
    EXPECT_EQ(hexOf(folder.read(kDumpName)),
              hexOf(concat({eetrackRecord(kEetrack), clusterRecord(3, 0, 0, chunkData(chunks[0])),
                            clusterRecord(3, 0, 100, chunkData(chunks[1])),
                            clusterRecord(3, 1, 0, chunkData(chunks[2]))})));
}

// Two reads of 4096 and 100 bytes make a file of 4268 bytes with a length word of 4096.
// The table after a finished one need not be the next number; an index the driver gives
// for a table not yet finished is used as it is.
TEST(DbgDump, TwoReadsMakeAFileOf4268Bytes) {
    E2E_REQUIRE_HOST_FOLDERS();
    DumpFolder folder;
    Outcome r = run(dumpHost({{kLast, 6, 4096, 1}, {kLast, kNoTable, 100, 2}}), dumpArgs("L2P"),
                    dumpOptions(folder));
    expectRun(r, kDumpSuccess, 0);
    expectReads(r, {{8, 0, 0, true}, {8, 6, 0, false}});
    Bytes file = folder.read(kDumpName);
    ASSERT_EQ(file.size(), 4268u);
    EXPECT_EQ(le32(file, 24 + 8), 4096u);
    EXPECT_EQ(le32(file, 24 + 4120 + 4), 6u);
}

// The cluster id byte the driver leaves in the reply is the one recorded and sent on.
TEST(DbgDump, ClusterIdOfTheReplyIsTheOneUsed) {
    E2E_REQUIRE_HOST_FOLDERS();
    DumpFolder folder;
    json moved = readRule(1, {500, 0, 8, 1});
    moved["writes"].push_back({{"at", 20}, {"hex", "05"}});
    json host = dumpHost({}, {moved, readRule(2, {kLast, kNoTable, 4, 2})});
    Outcome r = run(host, dumpArgs("SW"), dumpOptions(folder));
    expectRun(r, kDumpSuccess, 0);
    expectReads(r, {{0, 0, 0, true}, {5, 0, 500, false}});
    EXPECT_EQ(
        hexOf(folder.read(kDumpName)),
        hexOf(concat({eetrackRecord(kEetrack), clusterRecord(5, 0, 0, chunkData({500, 0, 8, 1})),
                      clusterRecord(5, 0, 500, chunkData({kLast, kNoTable, 4, 2}))})));

    json unknown = readRule(1, {500, 0, 8, 1});
    unknown["writes"].push_back({{"at", 20}, {"hex", "04"}});
    DumpFolder other;
    r = run(dumpHost({}, {unknown}), dumpArgs("SW"), dumpOptions(other));
    expectNoDump(r, other,
                 "ERROR: korvel_PrepareDbgDumpHeader Unknown debug dump cluster type -1 for "
                 "cluster id 4\nERROR: Failed to prepare table header\n");
}

// Any failure of a read ends the dump at that read, and nothing is stored.
TEST(DbgDump, FailedReadStoresNothing) {
    E2E_REQUIRE_HOST_FOLDERS();
    struct Case {
        int32_t status;
        int ret;
        std::string text;
    } cases[] = {
        {1, 0, "ERROR: Failed to dump debug data\n"},
        {2, 0, "ERROR: Debug dump operation is not supported by current firmware\n"},
        {4, 0, "ERROR: Debug dump operation is not supported by the current hardware\n"},
        {16, 0, "ERROR: Debug dump operation is not supported by the driver\n"},
        {8, 0, ""},
        {4096, 0, ""},
        {-1, 0, ""},
        {0, 5, "ERROR: Unable to get info from the kernel, Status: 5\n"},
        {16, -1, "ERROR: Unable to get info from the kernel, Status: -1\n"},
    };
    DumpFolder folder;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + "/" + std::to_string(c.ret));
        Chunk failing = {kLast, kNoTable, 10, 2, c.status, c.ret};
        Outcome r = run(dumpHost({{50, 0, 50, 1}, failing}), dumpArgs("DCB"), dumpOptions(folder));
        expectNoDump(r, folder, c.text);
        EXPECT_EQ(clusterReads(r).size(), 2u);
    }
}

// The EETrack id is not needed for a dump: a failed query leaves it 0 in the first record.
TEST(DbgDump, FailedEetrackQueryIsOnlyAWarning) {
    E2E_REQUIRE_HOST_FOLDERS();
    const std::string warning = "WARNING: Failed to get EEtrack Id\n";
    struct Case {
        int32_t status;
        int ret;
        std::string text;
    } cases[] = {
        {0, 7,
         "ERROR: Unable to get/set info from the kernel, Status: 7.\n"
         "ERROR: korvel_GetEetrackId Unable to get EETrack ID. Status: 7.\n"},
        {1, 0,
         "ERROR: Unable to get/set info from the driver, Status: 1,\n"
         "ERROR: korvel_GetEetrackId Unable to get EETrack ID. Status: 1.\n"},
        {4, 0, "ERROR: korvel_GetEetrackId Unable to get EETrack ID. Status: 4.\n"},
        {16, 0,
         "ERROR: Device is not supported!\n"
         "ERROR: korvel_GetEetrackId Unable to get EETrack ID. Status: 16.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + "/" + std::to_string(c.ret));
        DumpFolder folder;
        json failing = eetrackRule(0xdeadbeef);
        failing["status"] = c.status;
        failing["ret"] = c.ret;
        json host = dumpHost({}, {failing, readRule(0, {kLast, kNoTable, 3, 1})});
        Outcome r = run(host, dumpArgs("ACL"), dumpOptions(folder));
        expectRun(r, c.text + warning + kDumpSuccess, 0);
        EXPECT_EQ(hexOf(folder.read(kDumpName)),
                  hexOf(concat({eetrackRecord(0),
                                clusterRecord(1, 0, 0, chunkData({kLast, kNoTable, 3, 1}))})));
    }
}

// A length word beyond the 4096-byte data area is never copied nor stored: the dump fails.
TEST(DbgDump, DataLengthBeyondTheDataAreaFailsTheDump) {
    E2E_REQUIRE_HOST_FOLDERS();
    struct Case {
        uint32_t length;
        std::string text;
    } cases[] = {
        {4097, kAppendRefused},     {5000, kAppendRefused},
        {26214351, kAppendRefused},                         // the image would just fit the ceiling
        {26214352, kCeiling},       {0xFFFFFFD0, kCeiling}, // 24 + this + 24 is 0 in 32 bits
        {0xFFFFFFFF, kCeiling},
    };
    DumpFolder folder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        Outcome r =
            run(dumpHost({{kLast, kNoTable, c.length, 1}}), dumpArgs("SW"), dumpOptions(folder));
        expectNoDump(r, folder, c.text);
    }
}

// AddressSanitizer's allocator moves and copies a large block at every realloc, so a run to
// the ceiling takes minutes in that build only; the normal build runs these, and
// scripts/bench-dump.sh measures that the C library grows the image in linear time.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_IN_SANITIZER_BUILD() GTEST_SKIP() << "6363 reallocations are quadratic under ASan"
#else
#define SKIP_IN_SANITIZER_BUILD() (void)0
#endif

// 6362 reads of 4096 bytes and a last one of 2911 make an image of exactly 26214399 bytes;
// one byte more and the dump fails at the ceiling without a file.
TEST(DbgDumpCeiling, ImageOfExactlyTheCeilingIsStoredOneByteMoreIsNot) {
    E2E_REQUIRE_HOST_FOLDERS();
    SKIP_IN_SANITIZER_BUILD();
    for (uint32_t last : {2911u, 2912u}) {
        SCOPED_TRACE(last);
        DumpFolder folder;
        json many = readRule(0, {0x1000, 0, 4096, 7});
        many["times"] = 6362;
        many["brief"] = true;
        json host = dumpHost({}, {many, readRule(0, {kLast, kNoTable, last, 8})});
        Outcome r = run(host, dumpArgs("TCSCHED"), dumpOptions(folder));
        EXPECT_EQ(clusterReads(r).size(), 6363u);
        if (last == 2912) {
            expectNoDump(r, folder, kCeiling);
            continue;
        }
        expectRun(r, kDumpSuccess, 0);
        Bytes file = folder.read(kDumpName);
        ASSERT_EQ(file.size(), 26214399u);
        const Bytes full = chunkData({0, 0, 4096, 7});
        EXPECT_EQ(hexOf(Bytes(file.begin(), file.begin() + 24 + 2 * 4120)),
                  hexOf(concat({eetrackRecord(kEetrack), clusterRecord(2, 0, 0, full),
                                clusterRecord(2, 0, 0x1000, full)})));
        const size_t tail = 24 + 6362 * 4120;
        EXPECT_EQ(hexOf(Bytes(file.begin() + tail - 4120, file.end())),
                  hexOf(concat({clusterRecord(2, 0, 0x1000, full),
                                clusterRecord(2, 0, 0x1000, chunkData({0, 0, last, 8}))})));
    }
}

// A driver that never ends a cluster is stopped by the ceiling alone.
TEST(DbgDumpCeiling, ClusterThatNeverEndsStopsAtTheCeiling) {
    E2E_REQUIRE_HOST_FOLDERS();
    SKIP_IN_SANITIZER_BUILD();
    DumpFolder folder;
    json endless = readRule(0, {0x2000, 3, 4096, 5});
    endless["brief"] = true;
    Outcome r = run(dumpHost({}, {endless}), dumpArgs("LINK"), dumpOptions(folder));
    expectNoDump(r, folder, kCeiling);
    // 24 + 6362 records of 4120 bytes fit; the 6363rd does not.
    EXPECT_EQ(clusterReads(r).size(), 6363u);
}

TEST(DbgDumpFile, NameIsTheVmnicAndTheLocalTime) {
    E2E_REQUIRE_HOST_FOLDERS();
    json host = dumpHost({{kLast, kNoTable, 1, 1}});
    host["families"]["solq"]["ports"].push_back(port("vmnic1234", 9));
    host["rules"].push_back(readRule(0, {kLast, kNoTable, 1, 1}));
    struct Case {
        std::string vmnic, tz, time, name;
    } cases[] = {
        {"vmnic2", "UTC", std::to_string(kDumpTime), kDumpName},
        {"vmnic2", "XYZ-5", std::to_string(kDumpTime), "vmnic2_20240105143007-dump.bin"},
        {"vmnic2", "XYZ+10", std::to_string(kDumpTime), "vmnic2_20240104233007-dump.bin"},
        {"vmnic2", "UTC", "1709164800", "vmnic2_20240229000000-dump.bin"},
        // 9 characters: a name of 47 characters, the longest that fits.
        {"vmnic1234", "UTC", std::to_string(kDumpTime), "vmnic1234_20240105093007-dump.bin"},
        // A five-digit year makes it 48: cut at 47.
        {"vmnic1234", "UTC", "253402300800", "vmnic1234_100000101000000-dump.bi"},
        {"vmnic2", "UTC", "253402300800", "vmnic2_100000101000000-dump.bin"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DumpFolder folder;
        Outcome r = run(host, {"korvel.debug.fw.dump", "-n", c.vmnic, "-c", "SW"},
                        dumpOptions(folder, c.tz, c.time));
        expectRun(r, kDumpSuccess, 0);
        EXPECT_EQ(folder.files(), std::vector<std::string>{c.name});
    }
}

TEST(DbgDumpFile, RealClockGivesTheCurrentLocalTime) {
    E2E_REQUIRE_HOST_FOLDERS();
    DumpFolder folder;
    time_t before = time(nullptr);
    Outcome r =
        run(dumpHost({{kLast, kNoTable, 1, 1}}), dumpArgs("SW"), dumpOptions(folder, "UTC", ""));
    time_t after = time(nullptr);
    expectRun(r, kDumpSuccess, 0);
    ASSERT_EQ(folder.files().size(), 1u);
    const std::string name = folder.files()[0];
    std::smatch m;
    ASSERT_TRUE(std::regex_match(name, m, std::regex("vmnic2_([0-9]{14})-dump\\.bin"))) << name;
    bool inRun = false;
    for (time_t t = before; t <= after; ++t) {
        char stamp[32];
        struct tm utc;
        gmtime_r(&t, &utc);
        strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &utc);
        inRun = inRun || m[1] == stamp;
    }
    EXPECT_TRUE(inRun) << name;
}

TEST(DbgDumpFile, LocalTimeThatCannotBeHadStoresNothing) {
    E2E_REQUIRE_HOST_FOLDERS();
    DumpFolder folder;
    Outcome r = run(dumpHost({{kLast, kNoTable, 1, 1}}), dumpArgs("SW"),
                    dumpOptions(folder, "UTC", "9223372036854775807"));
    expectNoDump(r, folder,
                 "ERROR: korvel_PrepareDbgDumpFileName Failed to get local time\n"
                 "ERROR: korvel_DbgDumpStoreBufferToFile Failed to create file name\n");
}

const std::string kNextName = "vmnic2_20240105093008-dump.bin";

// The clock starts at kDumpTime in each run and goes on.
RunOptions runningClock(const DumpFolder &folder) {
    RunOptions o = dumpOptions(folder);
    o.env.push_back("KORVEL_FAKE_TIME_RUNS=1");
    return o;
}

Bytes oneReadDump(const Chunk &c) {
    return concat({eetrackRecord(kEetrack), clusterRecord(0, 0, 0, chunkData(c))});
}

// Dumps made one after the other in the same second each get a file of their own: a later
// one waits for the next second rather than replace the earlier file.
TEST(DbgDumpFile, DumpsInTheSameSecondAllSurviveWhole) {
    E2E_REQUIRE_HOST_FOLDERS();
    DumpFolder folder;
    const std::vector<Chunk> dumps = {
        {kLast, kNoTable, 4096, 1}, {kLast, kNoTable, 30, 2}, {kLast, kNoTable, 700, 3}};
    for (const Chunk &c : dumps) {
        expectRun(run(dumpHost({c}), dumpArgs("SW"), runningClock(folder)), kDumpSuccess, 0);
    }
    const std::vector<std::string> names = {kDumpName, kNextName, "vmnic2_20240105093009-dump.bin"};
    ASSERT_EQ(folder.files(), names);
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(hexOf(folder.read(names[i])), hexOf(oneReadDump(dumps[i]))) << names[i];
    }
}

// Whatever holds the name (an earlier dump another run still has locked, a symlink to a file
// elsewhere or to none, a FIFO, a folder) is left as it is, and the dump goes promptly to the
// next second's name.
TEST(DbgDumpFile, WhateverHoldsTheNameIsLeftAlone) {
    E2E_REQUIRE_HOST_FOLDERS();
    const Chunk dump = {kLast, kNoTable, 30, 1};
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    enum Kind { LockedFile, Symlink, DanglingSymlink, Fifo, Folder };
    for (Kind kind : {LockedFile, Symlink, DanglingSymlink, Fifo, Folder}) {
        SCOPED_TRACE(kind);
        DumpFolder folder, elsewhere;
        const std::string at = folder.path + "/" + kDumpName;
        const std::string target = elsewhere.path + "/target";
        int lockFd = -1;
        switch (kind) {
        case LockedFile:
            folder.write(kDumpName, earlier);
            lockFd = open(at.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(flock(lockFd, LOCK_EX | LOCK_NB), 0);
            break;
        case Symlink:
            elsewhere.write("target", earlier);
            ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0);
            break;
        case DanglingSymlink:
            ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0);
            break;
        case Fifo:
            ASSERT_EQ(mkfifo(at.c_str(), 0644), 0);
            break;
        case Folder:
            ASSERT_EQ(mkdir(at.c_str(), 0755), 0);
            break;
        }
        struct stat before;
        ASSERT_EQ(lstat(at.c_str(), &before), 0);
        const auto start = std::chrono::steady_clock::now();
        Outcome r = run(dumpHost({dump}), dumpArgs("SW"), runningClock(folder));
        const auto took = std::chrono::steady_clock::now() - start;
        if (lockFd >= 0) {
            close(lockFd);
        }
        expectRun(r, kDumpSuccess, 0);
        EXPECT_LT(took, std::chrono::seconds(3));
        EXPECT_EQ(folder.files(), (std::vector<std::string>{kDumpName, kNextName}));
        EXPECT_EQ(hexOf(folder.read(kNextName)), hexOf(oneReadDump(dump)));
        struct stat after;
        ASSERT_EQ(lstat(at.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
        if (kind == LockedFile) {
            EXPECT_EQ(folder.read(kDumpName), earlier);
        }
        // The target of the symlink keeps its content; a missing one is not created.
        EXPECT_EQ(elsewhere.files(), kind == Symlink ? std::vector<std::string>{"target"}
                                                     : std::vector<std::string>{});
        if (kind == Symlink) {
            EXPECT_EQ(elsewhere.read("target"), earlier);
        }
        if (kind == Folder) {
            rmdir(at.c_str());
        }
    }
}

// A clock that stands still keeps the name taken: after a bounded wait the run says so, and
// the earlier file stays as it was.
TEST(DbgDumpFile, NameStillTakenAfterTheWaitIsReported) {
    E2E_REQUIRE_HOST_FOLDERS();
    DumpFolder folder;
    const Bytes earlier(10000, 0xee);
    folder.write(kDumpName, earlier);
    const auto start = std::chrono::steady_clock::now();
    Outcome r = run(dumpHost({{kLast, kNoTable, 30, 1}}), dumpArgs("SW"), dumpOptions(folder));
    const auto took = std::chrono::steady_clock::now() - start;
    expectRun(r,
              "WARNING: korvel_WriteFile failed to open file /scratch/core/" + kDumpName +
                  ". Error: File exists\n",
              255);
    EXPECT_LT(took, std::chrono::seconds(8));
    EXPECT_EQ(folder.files(), std::vector<std::string>{kDumpName});
    EXPECT_EQ(folder.read(kDumpName), earlier);
}

TEST(DbgDumpFile, FullOrUnusableFolderIsReported) {
    E2E_REQUIRE_HOST_FOLDERS();
    struct Case {
        std::string tmpfs;
        std::string text;
    } cases[] = {
        {"size=8k", "WARNING: korvel_WriteFile failed to write all data to file. Data might be "
                    "corrupted. Error: No space left on device\n"},
        {"nr_inodes=1", "WARNING: korvel_WriteFile failed to open file /scratch/core/" + kDumpName +
                            ". Error: No space left on device\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tmpfs);
        RunOptions o;
        o.folders = {{"/scratch/core", "", c.tmpfs}};
        o.env = {"TZ=UTC", "KORVEL_FAKE_TIME=" + std::to_string(kDumpTime)};
        o.preload = {KORVEL_FAKE_TIME_LIB};
        Outcome r =
            run(dumpHost({{4096, 0, 4096, 1}, {8192, 0, 4096, 2}, {kLast, kNoTable, 4096, 3}}),
                dumpArgs("SW"), o);
        expectRun(r, c.text, 255);
    }
}

// A dump is written whole under its final name or not at all. The disk filling up in the
// middle of the write leaves neither name; a kill in the middle leaves only the partial file,
// which the next dump of that port removes, and nothing under the final name.
const std::string kPartial = kDumpName + ".partial";

RunOptions writeFault(const DumpFolder &folder, const std::string &fault) {
    RunOptions o = dumpOptions(folder);
    o.preload.push_back(KORVEL_WRITE_FAULT_LIB);
    o.env.push_back("KORVEL_WRITE_FAULT=" + fault);
    return o;
}

const std::vector<Chunk> kThreeReads = {
    {4096, 0, 4096, 1}, {8192, 0, 4096, 2}, {kLast, kNoTable, 4096, 3}};

// The data reach the disk before the name, so a disk that cannot store them (the sync
// fails) fails the dump as a full one does.
TEST(DbgDumpFile, FullDiskLeavesNoFile) {
    E2E_REQUIRE_HOST_FOLDERS();
    const struct {
        const char *fault;
        const char *error;
    } cases[] = {
        {"KORVEL_WRITE_FAULT=0:enospc", "No space left on device"},
        {"KORVEL_WRITE_FAULT=5000:enospc", "No space left on device"},
        {"KORVEL_WRITE_FAULT=12383:enospc", "No space left on device"},
        {"KORVEL_FSYNC_FAULT=eio", "Input/output error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        DumpFolder folder;
        RunOptions o = dumpOptions(folder);
        o.preload.push_back(KORVEL_WRITE_FAULT_LIB);
        o.env.push_back(c.fault);
        Outcome r = run(dumpHost(kThreeReads), dumpArgs("SW"), o);
        expectRun(r,
                  std::string("WARNING: korvel_WriteFile failed to write all data to file. Data "
                              "might be corrupted. Error: ") +
                      c.error + "\n",
                  255);
        EXPECT_EQ(folder.files(), std::vector<std::string>{});
    }
}

TEST(DbgDumpFile, KillMidWriteLeavesOnlyAPartialFileTheNextDumpRemoves) {
    E2E_REQUIRE_HOST_FOLDERS();
    DumpFolder folder;
    Outcome killed = run(dumpHost(kThreeReads), dumpArgs("SW"), writeFault(folder, "5000:kill"));
    EXPECT_FALSE(killed.exited);
    EXPECT_EQ(killed.status, SIGKILL);
    ASSERT_EQ(folder.files(), std::vector<std::string>{kPartial});
    EXPECT_EQ(folder.read(kPartial).size(), 5000u);

    // Partial files of other ports, one another run still writes (locked), and names that
    // only look alike stay; this port's leftover goes, and the new dump is whole.
    const Bytes other = {'o', 't', 'h', 'e', 'r'};
    const std::vector<std::string> kept = {
        "vmnic2_20240105093006-dump.bin.partial", // locked below
        "vmnic2_2024010509300-dump.bin.partial",  // 13 digits
        "vmnic2_20240105093005-dump.bin.partial.old", "vmnic22_20240105093005-dump.bin.partial",
        "vmnic3_20240105093005-dump.bin.partial",
    };
    for (const std::string &name : kept) {
        folder.write(name, other);
    }
    const int lockFd = open((folder.path + "/" + kept[0]).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(lockFd, LOCK_EX | LOCK_NB), 0);
    folder.write("vmnic2_20240105093001-dump.bin.partial", other);
    Outcome next = run(dumpHost(kThreeReads), dumpArgs("SW"), dumpOptions(folder));
    close(lockFd);
    expectRun(next, kDumpSuccess, 0);
    std::vector<std::string> expected = kept;
    expected.push_back(kDumpName);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.files(), expected);
    EXPECT_EQ(
        hexOf(folder.read(kDumpName)),
        hexOf(concat({eetrackRecord(kEetrack), clusterRecord(0, 0, 0, chunkData(kThreeReads[0])),
                      clusterRecord(0, 0, 4096, chunkData(kThreeReads[1])),
                      clusterRecord(0, 0, 8192, chunkData(kThreeReads[2]))})));
    for (const std::string &name : kept) {
        EXPECT_EQ(folder.read(name), other) << name;
    }
}

// On a file system without hard links the whole file is renamed into place, still never over
// a name that is taken.
TEST(DbgDumpFile, WithoutHardLinksTheFileIsRenamedIntoPlace) {
    E2E_REQUIRE_HOST_FOLDERS();
    DumpFolder folder;
    RunOptions o = runningClock(folder);
    o.preload.push_back(KORVEL_WRITE_FAULT_LIB);
    o.env.push_back("KORVEL_LINK_FAULT=eperm");
    const Chunk dump = {kLast, kNoTable, 30, 1};
    expectRun(run(dumpHost({dump}), dumpArgs("SW"), o), kDumpSuccess, 0);
    expectRun(run(dumpHost({dump}), dumpArgs("SW"), o), kDumpSuccess, 0);
    EXPECT_EQ(folder.files(), (std::vector<std::string>{kDumpName, kNextName}));
    EXPECT_EQ(hexOf(folder.read(kDumpName)), hexOf(oneReadDump(dump)));
    EXPECT_EQ(hexOf(folder.read(kNextName)), hexOf(oneReadDump(dump)));
}

// A partial file of this second's name that another run holds makes the dump take the next
// second's name, as a taken final name does.
TEST(DbgDumpFile, PartialFileInUseTakesTheName) {
    E2E_REQUIRE_HOST_FOLDERS();
    DumpFolder folder;
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    folder.write(kPartial, earlier);
    const int lockFd = open((folder.path + "/" + kPartial).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(lockFd, LOCK_EX | LOCK_NB), 0);
    Outcome r = run(dumpHost({{kLast, kNoTable, 30, 1}}), dumpArgs("SW"), runningClock(folder));
    close(lockFd);
    expectRun(r, kDumpSuccess, 0);
    EXPECT_EQ(folder.files(), (std::vector<std::string>{kPartial, kNextName}));
    EXPECT_EQ(folder.read(kPartial), earlier);
    EXPECT_EQ(hexOf(folder.read(kNextName)), hexOf(oneReadDump({kLast, kNoTable, 30, 1})));
}

} // namespace
} // namespace e2e
