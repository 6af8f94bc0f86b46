// The solq driver's firmware debug dump on the simulated host: the EETrack id, the cluster
// reads with their cursor and the firmware's faults, and whole dumps through korvel-sim
// esxcli read back with korvel-dumpinfo.
#include "simhost_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace simtest {
namespace {

// Checks the dump at two levels. The driver tests send single cluster reads and compare the cursor
// that comes back, which names the index and table of the next read. The flow tests run the
// simulator as a separate process, then look at its exit status, its messages and the files in the
// host's dump folder. Both work on a TempState, whose saved host carries settings and faults from
// one command to the next, so a fault has to be set before the dump that should meet it.
constexpr uint32_t kLast = 0xFFFFFFFF;
constexpr uint16_t kNoTable = 0x00FF;

// What a read says about the next one. While a table has more data, nextIndex is the next start
// and nextTable stays the same. At its end nextIndex is kLast and nextTable names the table to go
// on with, or is kNoTable when the cluster is done.
struct Cursor {
    uint32_t length, nextIndex;
    uint16_t nextTable;
};

// The request has the start index at byte 8, the table id low byte first at 18 and 19, and the
// cluster id at 20. The reply uses the same buffer, with its data from byte 21.
Reply readChunk(const Channel &c, const DeviceId &id, uint8_t cluster, uint16_t table,
                uint32_t start) {
    return c.call(19, id, 12, [&](std::vector<uint8_t> &b) {
        putLe32(b, 8, start);
        b[18] = static_cast<uint8_t>(table);
        b[19] = static_cast<uint8_t>(table >> 8);
        b[20] = cluster;
    });
}

// In the reply the next index is at byte 4, the data length at 12 and the next table at 16, so the
// order of the fields in Cursor is not the order in the buffer.
void expectCursor(const Reply &r, const Cursor &want) {
    EXPECT_EQ(r.platform, 0);
    EXPECT_EQ(r.status(), kDrvOk);
    EXPECT_EQ(r.le32(12), want.length);
    EXPECT_EQ(r.le32(4), want.nextIndex);
    EXPECT_EQ(r.le16(16), want.nextTable);
}

// Takes the arguments by value because it puts its own in front. With --raw the command is given
// as one dotted name, such as korvel.fec.list.
Process esxcli(const TempState &state, std::vector<std::string> args) {
    args.insert(args.begin(), {"esxcli", "--tool", KORVELCLI_PATH, "--raw"});
    return sim(state, args);
}

// Returns full paths in whatever order the folder yields them, so callers with more than one file
// must not rely on it. If the folder does not exist the list is empty, which is also what the
// tests for failed dumps expect.
std::vector<std::string> dumps(const TempState &state) {
    std::vector<std::string> names;
    if (DIR *dir = opendir((state.dir() + "/host.dumps").c_str())) {
        while (dirent *e = readdir(dir)) {
            if (e->d_name[0] != '.') {
                names.push_back(state.dir() + "/host.dumps/" + e->d_name);
            }
        }
        closedir(dir);
    }
    return names;
}

TEST(DumpDriver, EetrackQueryAnswersThePortsId) {
    TempState state;
    state.editDemo([](Json &j) { j["ports"][3]["dump"]["eetrack"] = 0x80004321u; });
    Channel solq("solq");
    Reply r = solq.call(16, state.deviceId("vmnic3"), 17);
    EXPECT_EQ(r.status(), kDrvOk);
    EXPECT_EQ(r.le32(4), 0x80004321u);
    EXPECT_EQ(solq.call(16, state.deviceId("vmnic2"), 17).le32(4), 0x8000a1c2u);
    Channel tolvn("tolvn");
    // The tolvn driver has no dumps: it refuses the id query and the cluster read alike, in the
    // status word.
    EXPECT_EQ(tolvn.call(16, state.deviceId("vmnic0"), 17).status(), kDrvErrNotSupported);
    EXPECT_EQ(tolvn.call(19, state.deviceId("vmnic0"), 12).status(), kDrvErrNotSupported);
}

// SW: table 0 of 9000 bytes in three reads, table 1 of exactly one read, table 2 of 130.
TEST(DumpDriver, ReadsFollowTheCursorTableAfterTable) {
    TempState state;
    Channel solq("solq");
    const DeviceId id = state.deviceId("vmnic2");
    // Each step sends the table and index that the reply before it named. Table 0 gives 4096 +
    // 4096 + 808 = 9000 bytes. Table 1 is exactly one full read and must end at once, with no
    // empty read after it.
    struct Step {
        uint16_t table;
        uint32_t start;
        Cursor reply;
    } steps[] = {
        {0, 0, {4096, 4096, 0}},  {0, 4096, {4096, 8192, 0}},     {0, 8192, {808, kLast, 1}},
        {1, 0, {4096, kLast, 2}}, {2, 0, {130, kLast, kNoTable}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(std::to_string(s.table) + "/" + std::to_string(s.start));
        Reply r = readChunk(solq, id, 0, s.table, s.start);
        expectCursor(r, s.reply);
        EXPECT_EQ(r.buffer[20], 0) << "the cluster id stays";
        // Samples the data every 997 bytes, which in a full read of 4096 means five places from 0
        // to 3988.
        for (uint32_t i = 0; i < s.reply.length; i += 997) {
            const uint64_t at = uint64_t{s.start} + i;
            // The data depends on its table and position. The shift by 9 matters because 4096 * 7
            // is a multiple of 256: without it each full read of a table would start alike. With
            // it, table 0 starts with 0 at index 0, 8 at 4096 and 16 at 8192, so data from the
            // wrong read is noticed.
            EXPECT_EQ(r.buffer[21 + i], static_cast<uint8_t>(s.table * 0x11 + at * 7 + (at >> 9)));
        }
    }
    // An empty table is one read of no data; table ids need not follow each other.
    expectCursor(readChunk(solq, id, 2, 0, 0), {0, kLast, 3});
    // 4096 + 904 means that table 3 holds 5000 bytes. It is the last one, so the cluster ends
    // here.
    expectCursor(readChunk(solq, id, 2, 3, 4096), {904, kLast, kNoTable});

    EXPECT_EQ(readChunk(solq, id, 4, 0, 0).status(), 2u) << "a cluster the firmware lacks";
    EXPECT_EQ(readChunk(solq, id, 0, 3, 0).status(), kDrvErrMgmt) << "a table it lacks";
    // Cluster 7 holds 300 bytes in its table, so 301 lies past the end.
    EXPECT_EQ(readChunk(solq, id, 7, 0, 301).status(), kDrvErrMgmt) << "an index beyond it";
}

TEST(DumpDriver, FirmwareFaultsOfThePort) {
    TempState state;
    state.editDemo([](Json &j) {
        // Four faults on one port. Read 2 fails with status 16, and read 3 claims 9999 bytes.
        // Cluster 8 never ends, and cluster 1 is stretched to 5000 bytes so that it takes more
        // than one read.
        j["ports"][2]["dump"] = {
            {"eetrack", 1},       {"fail_read", 2},          {"fail_status", 16},
            {"oversize_read", 3}, {"oversize_length", 9999}, {"endless_cluster", 8},
            {"long_cluster", 1},  {"long_bytes", 5000}};
    });
    Channel solq("solq");
    const DeviceId id = state.deviceId("vmnic2");
    // Reads count from the EETrack query a dump starts with.
    for (int dump = 0; dump < 2; ++dump) {
        SCOPED_TRACE(dump);
        solq.call(16, id, 17);
        expectCursor(readChunk(solq, id, 1, 0, 0), {4096, 4096, 0});
        EXPECT_EQ(readChunk(solq, id, 1, 0, 4096).status(), kDrvErrDeviceUnsupported);
        // Only 904 bytes are left at this index and a read carries at most 4096, so the length of
        // 9999 is a false claim that the caller has to catch.
        expectCursor(readChunk(solq, id, 1, 0, 4096), {9999, kLast, kNoTable});
        // 0xFFFFF000 + 4096 is exactly 2 to the 32nd, so the next index wraps to 0 instead of
        // reaching kLast. A reader that just follows the cursor would go round forever.
        expectCursor(readChunk(solq, id, 8, 0, 0xFFFFF000u), {4096, 0, 0});
    }
    // Nothing of the count is saved: the state stays as written.
    EXPECT_FALSE(state.read()["ports"][2]["dump"].contains("reads"));
}

TEST(DumpFlow, TwoClustersReadBackWithTheDumpReader) {
    TempState state;
    // The clusters are asked for as LINK,SW, but the file holds SW first and LINK last, so the
    // order of the request does not decide the order in the dump.
    Process p = esxcli(state, {"korvel.debug.fw.dump", "-n", "vmnic2", "-c", "LINK,SW"});
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.out, "Debug dump status: SUCCESS\nDump location: /scratch/core/\n");
    std::vector<std::string> files = dumps(state);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].find("/vmnic2_"), std::string::npos);
    // The tool names the folder only; korvel-sim names the file.
    EXPECT_EQ(p.err, "korvel-sim: the dump is " + files[0] + "\n");

    // The nine records are the file's header and one for each of the eight reads. The three reads
    // of SW table 0 start at 0, 4096 and 8192, hence the range 0 to 8192.
    Process info = run({KORVEL_DUMPINFO_PATH, files[0]});
    EXPECT_EQ(info.status, 0) << info.err;
    // 24 + 8 records of 24 bytes + 13803 data bytes, the sizes `korvel-sim dump show` gives.
    EXPECT_EQ(info.out, "Dump file: " + files[0] +
                            "\nSize: 14019 bytes in 9 records\n"
                            "EETrack id: 0x8000a1c2\n"
                            "Cluster     Id  Table  Reads      Bytes  Start indexes\n"
                            "SW           0      0      3       9000  0 to 8192\n"
                            "SW           0      1      1       4096  0 to 0\n"
                            "SW           0      2      1        130  0 to 0\n"
                            "LINK         5      0      1        512  0 to 0\n"
                            "LINK         5      1      1         64  0 to 0\n"
                            "LINK         5      2      1          1  0 to 0\n"
                            "Total: 2 clusters, 6 tables, 8 reads, 13803 data bytes\n"
                            "Status: every record whole and in order; possibly short: nothing "
                            "in the format marks a cluster's end, so a dump cut after a whole "
                            "read of its last cluster, LINK, looks the same; and it has no "
                            "checksum, so bytes changed inside a record cannot be seen\n");
    // The simulator's own table must agree with what the reader found in the file. The last column
    // is the number of reads, such as 3 for 9000 bytes.
    Process show = sim(state, {"dump", "show", "vmnic2"});
    for (const char *row : {"SW        0   0      9000   3", "SW        0   1      4096   1",
                            "SW        0   2      130    1", "LINK      5   0      512    1",
                            "LINK      5   1      64     1", "LINK      5   2      1      1"}) {
        EXPECT_NE(show.out.find(row), std::string::npos) << row << "\n" << show.out;
    }
}

TEST(DumpFlow, FirmwareFaultsReachTheAdministratorAndLeaveNoFile) {
    struct Case {
        std::vector<std::string> set;
        std::string out;
    } cases[] = {
        {{"--fail-read", "4", "--fail-status", "2"},
         "ERROR: Debug dump operation is not supported by current firmware\n"},
        {{"--fail-read", "1", "--fail-status", "4"},
         "ERROR: Debug dump operation is not supported by the current hardware\n"},
        {{"--oversize-read", "2"},
         "ERROR: korvel_DbgDumpAppendToBuffer Invalid parameters\n"
         "ERROR: korvel_GetDgbDump Failed to append data\n"},
#if !defined(__SANITIZE_ADDRESS__) // ASan's realloc makes a run to the ceiling take minutes
        {{"--endless", "PROFILES"},
         "ERROR: Debug dump buffer exceeded maximum size\nERROR: Failed to extend data buffer\n"},
#endif
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.out);
        // A new host for each case, so that the faults of one do not add to those of the next.
        TempState state;
        std::vector<std::string> set = {"dump", "set", "vmnic3"};
        set.insert(set.end(), c.set.begin(), c.set.end());
        ASSERT_EQ(sim(state, set).status, 0);
        // Failing at read 4 stops a dump that already has data, while read 1 fails before there is
        // any. In both cases the exit status is 255 and no file may remain.
        Process p = esxcli(state, {"korvel.debug.fw.dump", "-n", "vmnic3", "-c", "PROFILES,DCB"});
        EXPECT_EQ(p.status, 255);
        EXPECT_EQ(p.out, c.out);
        EXPECT_EQ(dumps(state), std::vector<std::string>{});
    }
}

TEST(DumpFlow, FailedEetrackQueryStillDumps) {
    TempState state;
    // Makes callback 16 answer sub-command 17, the EETrack query, with status 1. The cluster reads
    // go through callback 19 and are not affected.
    ASSERT_EQ(sim(state, {"fault", "add", "--port", "vmnic2", "--callback", "16", "--subcommand",
                          "17", "--driver-status", "1"})
                  .status,
              0);
    Process p = esxcli(state, {"korvel.debug.fw.dump", "-n", "vmnic2", "-c", "DCB"});
    // The id is not essential: the tool prints the errors and a warning, still exits with 0 and
    // writes the file with an id of 0, which the reader shows as not available.
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.out, "ERROR: Unable to get/set info from the driver, Status: 1,\n"
                     "ERROR: korvel_GetEetrackId Unable to get EETrack ID. Status: 1.\n"
                     "WARNING: Failed to get EEtrack Id\n"
                     "Debug dump status: SUCCESS\nDump location: /scratch/core/\n");
    ASSERT_EQ(dumps(state).size(), 1u);
    Process info = run({KORVEL_DUMPINFO_PATH, dumps(state)[0]});
    EXPECT_NE(info.out.find("EETrack id: 0x00000000 (not available)\n"), std::string::npos)
        << info.out;
}

TEST(DumpSim, SettingsAreCheckedAndShown) {
    TempState state;
    state.editDemo([](Json &) {}); // no notice of a new host in the messages below
    // These must exit with 1 and print exactly this message, so rewording one in the simulator
    // means changing it here too.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } refused[] = {
        {{"dump", "set", "vmnic0", "--eetrack", "1"},
         "korvel-sim: port vmnic0 is a tolvn port; only the solq driver has debug dumps\n"},
        {{"dump", "set", "vmnic2"}, "korvel-sim: dump set: nothing to change (see --help)\n"},
        {{"dump", "set", "vmnic2", "--endless", "XYZ"},
         "korvel-sim: --endless: unknown cluster \"XYZ\" (SW, ACL, TCSCHED, PROFILES, LINK, DCB, "
         "L2P, or its id)\n"},
        {{"dump", "set", "vmnic2", "--long", "SW"},
         "korvel-sim: --long: give CLUSTER=BYTES or none\n"},
        {{"dump", "show", "vmnic9"}, "korvel-sim: no port named vmnic9\n"},
    };
    for (const Case &c : refused) {
        Process p = sim(state, c.args);
        EXPECT_EQ(p.status, 1);
        EXPECT_EQ(p.err, c.err);
    }
    // Both commands below have to print this same text, one after changing the settings and the
    // other on reading them back.
    const std::string settings = "vmnic2: EETrack id 0x80000042\n"
                                 "  read 9 of a dump answers driver status 16\n"
                                 "  cluster DCB never ends\n"
                                 "  cluster L2P holds 100000 bytes in its first table\n";
    // A cluster can be given by id or by name: the 7 comes back as DCB, and L2P is stored as
    // cluster 8.
    Process set = sim(state, {"dump", "set", "vmnic2", "--eetrack", "0x80000042", "--endless", "7",
                              "--long", "L2P=100000", "--fail-read", "9", "--fail-status", "16"});
    ASSERT_EQ(set.status, 0);
    EXPECT_EQ(set.out, "Changed the debug dump settings of vmnic2:\n" + settings);
    Process show = sim(state, {"dump", "show", "vmnic2"});
    // Cuts the output at the heading of the cluster table. The three spaces before "id" matter,
    // since the settings also have lines that begin with "  cluster".
    EXPECT_EQ(show.out.substr(0, show.out.find("  cluster   id")), settings);
    EXPECT_NE(show.out.find("DCB       7   0      endless  -"), std::string::npos) << show.out;
    // 24 full reads carry 98304 bytes and one more takes the remaining 1696, which gives 25.
    EXPECT_NE(show.out.find("L2P       8   0      100000   25"), std::string::npos) << show.out;
    ASSERT_EQ(
        sim(state, {"dump", "set", "vmnic2", "--endless", "none", "--fail-read", "none"}).status,
        0);
    // Taking back the failing read also removes its status, and no empty entries are left behind:
    // just the id and the long cluster remain.
    Json dump = state.read()["ports"][2]["dump"];
    EXPECT_EQ(dump, (Json{{"eetrack", 0x80000042u}, {"long_cluster", 8}, {"long_bytes", 100000}}));
}

// In esxcli's grammar, as an administrator types it; a failed dump names no file.
TEST(DumpFlow, EsxcliNamesTheFileOfEachDump) {
    TempState state;
    const std::vector<std::string> dumpSw = {"esxcli", "--tool", KORVELCLI_PATH, "korvel", "debug",
                                             "fw",     "dump",   "-n",           "vmnic2", "-c",
                                             "SW"};
    Process first = sim(state, dumpSw);
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(dumps(state).size(), 1u);
    EXPECT_EQ(first.err, "korvel-sim: the dump is " + dumps(state)[0] + "\n");

    // The first dump's file is still there, so the count below must stay at 1, and stderr must be
    // empty instead of naming that older file.
    ASSERT_EQ(
        sim(state, {"dump", "set", "vmnic2", "--fail-read", "1", "--fail-status", "2"}).status, 0);
    Process failed = sim(state, dumpSw);
    EXPECT_EQ(failed.status, 255);
    EXPECT_EQ(failed.err, "");
    EXPECT_EQ(dumps(state).size(), 1u);
}

// Dumps started at once through korvel-sim: each names the one file it wrote (told apart by
// their sizes, each cluster making its own), and a reader of the host gets through while the
// dumps of one port wait for their turns, rather than behind all of them.
TEST(DumpFlow, ConcurrentDumpsNameTheirOwnFilesAndLetReadersThrough) {
    Process probe = run({KORVEL_HOSTROOT_PATH, "--probe"});
    if (probe.status != 0) {
        GTEST_SKIP() << "cannot bind folders at fixed host paths here: " << probe.err;
    }
    TempState state;
    // Writes the host first, so that no run prints a notice about a new one; the check below
    // allows a single line in each run's messages.
    state.editDemo([](Json &) {});
    // A file is a 24 byte header, 24 bytes per read and the data. DCB is 24 + 24 + 300 = 348, and
    // LINK is 24 + 72 + 577 = 673. The sizes differ within a port; DCB appears twice, but on two
    // ports, and there the port in the file name tells them apart.
    const struct {
        const char *port, *cluster;
        uintmax_t bytes;
    } runs[] = {{"vmnic2", "DCB", 348},      {"vmnic2", "LINK", 673}, {"vmnic2", "ACL", 2096},
                {"vmnic2", "L2P", 20144},    {"vmnic2", "SW", 13370}, {"vmnic2", "PROFILES", 13185},
                {"vmnic3", "TCSCHED", 5096}, {"vmnic3", "DCB", 348}};
    constexpr size_t kRuns = sizeof runs / sizeof runs[0];
    // Sized before the threads start and not changed after, so each thread can write its own
    // element without a lock.
    std::vector<Process> results(kRuns);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < kRuns; ++i) {
        // The index is copied, because the loop goes on changing i while the threads run.
        threads.emplace_back([&, i] {
            results[i] = sim(state, {"esxcli", "--tool", KORVELCLI_PATH, "korvel", "debug", "fw",
                                     "dump", "-n", runs[i].port, "-c", runs[i].cluster});
        });
    }
    // Gives the dumps time to start, so that the reader really meets them at work.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    Process list = esxcli(state, {"korvel.fec.list"});
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
    // Joined before the first ASSERT after the start, because an early return with threads still
    // running would end the whole process.
    for (std::thread &t : threads) {
        t.join();
    }
    EXPECT_EQ(list.status, 0) << list.err;
    // Six dumps of vmnic2 begun in one second take six seconds to name; the reader waits for
    // the one under way at most.
    EXPECT_LT(waited.count(), 1.5);
    std::set<std::string> named;
    const std::string prefix = "korvel-sim: the dump is ";
    for (size_t i = 0; i < kRuns; ++i) {
        SCOPED_TRACE(std::string(runs[i].port) + " " + runs[i].cluster);
        const Process &p = results[i];
        ASSERT_EQ(p.status, 0) << p.err;
        ASSERT_EQ(p.err.rfind(prefix, 0), 0u) << p.err;
        // With exactly one line, what follows the prefix, less the newline, is the whole path.
        ASSERT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << p.err;
        const std::string file = p.err.substr(prefix.size(), p.err.size() - prefix.size() - 1);
        EXPECT_EQ(file.rfind(state.dir() + "/host.dumps/" + runs[i].port + "_", 0), 0u) << file;
        std::error_code ec;
        // This form of file_size reports a missing file through ec and returns the largest value,
        // so it fails the comparison without throwing.
        EXPECT_EQ(std::filesystem::file_size(file, ec), runs[i].bytes) << file;
        named.insert(file);
    }
    const std::vector<std::string> files = dumps(state);
    // Compared as sets because the folder has no fixed order. A file that no run named, or a name
    // without a file, makes them differ.
    EXPECT_EQ(named, std::set<std::string>(files.begin(), files.end()));
}

} // namespace
} // namespace simtest
