// The tool's own code allocates no heap memory, except for the debug dump image and the copy
// of its cluster list, and frees all it takes. Counted by a preloaded library that tells the
// tool's allocations from those of the C library and the platform library.
#include "dump_support.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace e2e {
namespace {

struct Allocations {
    unsigned long count = 0, reallocations = 0, bytes = 0, frees = 0;
    bool read = false;
};

Allocations countAllocations(const std::vector<std::string> &args, const RunOptions &base = {},
                             const json &script = demoHost()) {
    char path[] = "/tmp/korvel-allocations.XXXXXX";
    const int fd = mkstemp(path);
    close(fd);
    RunOptions options = base;
    options.preload.push_back(KORVEL_ALLOC_COUNTER_LIB);
    options.env.push_back(std::string("KORVEL_ALLOC_REPORT=") + path);
    const Outcome r = run(script, args, options);
    EXPECT_TRUE(r.exited && r.wellFormed) << r.err;
    Allocations a;
    std::ifstream in(path);
    std::string word;
    a.read = static_cast<bool>(in >> word >> a.count >> word >> a.reallocations >> word >>
                               a.bytes >> word >> a.frees);
    unlink(path);
    return a;
}

struct CommandCase {
    std::vector<std::string> args;
};

void PrintTo(const CommandCase &c, std::ostream *os) {
    for (const std::string &a : c.args) {
        *os << a << ' ';
    }
}

class NoAllocation : public ::testing::TestWithParam<CommandCase> {};

TEST_P(NoAllocation, ToolCodeTakesNoHeap) {
    const Allocations a = countAllocations(GetParam().args);
    ASSERT_TRUE(a.read) << "the counter wrote no report";
    EXPECT_EQ(a.count, 0u) << a.bytes << " bytes";
    EXPECT_EQ(a.reallocations, 0u);
    EXPECT_EQ(a.frees, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    EveryCommand, NoAllocation,
    ::testing::Values(CommandCase{{"korvel.fec.get", "-n", "vmnic2"}},
                      CommandCase{{"korvel.fec.set", "-n", "vmnic2", "-m", "RS-FEC"}},
                      CommandCase{{"korvel.fec.list"}},
                      CommandCase{{"korvel.fec.AllowNoFECModulesInAuto.on", "-n", "vmnic2"}},
                      CommandCase{{"korvel.fec.AllowNoFECModulesInAuto.off", "-n", "vmnic2"}},
                      CommandCase{{"korvel.admin.link.set", "-n", "vmnic0", "-p", "enable"}},
                      CommandCase{{"korvel.admin.link.get", "-n", "vmnic0"}},
                      CommandCase{{"korvel.admin.link.list"}},
                      CommandCase{{"korvel.module.read", "-n", "vmnic2"}},
                      CommandCase{{"korvel.module.diag.get", "-n", "vmnic2"}},
                      CommandCase{{"korvel.rss.get", "-n", "vmnic0"}},
                      CommandCase{{"korvel.sriovnic.vf.set", "-n", "vmnic2", "-v", "1", "-t",
                                   "true", "-s", "false"}},
                      CommandCase{{"korvel.sriovnic.vf.get", "-n", "vmnic2"}},
                      CommandCase{{"korvel.misc.vmdqlb", "-n", "vmnic0", "-e", "true"}},
                      CommandCase{{"korvel.qinq.tpid.set", "-n", "vmnic2", "-s", "88a8"}},
                      CommandCase{{"korvel.qinq.tpid.get", "-n", "vmnic2"}},
                      CommandCase{{"korvel.pxq.load", "-n", "vmnic2", "-p", "none.pkg", "-f"}},
                      CommandCase{{"korvel.pxq.rollback", "-n", "vmnic0"}},
                      CommandCase{{"korvel.pxq.list"}},
                      CommandCase{{"korvel.debug.fw.dump", "-n", "vmnic2", "-c", "SW", "-l"}},
                      CommandCase{{"korvel.module.diag.list"}},
                      CommandCase{{"korvel.module.diag.list", "-n", "vmnic9"}},
                      CommandCase{{"korvel.port.list"}}));

// The dump image grows by one reallocation per record (the EETrack record and each read),
// and the cluster list is copied once; all of it is freed, whether the dump is stored or not.
TEST(DumpAllocation, OneGrowthPerRecordAndTheClusterListCopy) {
    E2E_REQUIRE_HOST_FOLDERS();
    struct Case {
        const char *name;
        std::vector<Chunk> chunks;
        unsigned long records;
    } cases[] = {
        {"stored", {{kLast, 6, 4096, 1}, {kLast, kNoTable, 100, 2}}, 3},
        {"failed read", {{kLast, 6, 4096, 1}, {kLast, kNoTable, 100, 2, 2}}, 2},
    };
    for (const Case &c : cases) {
        DumpFolder folder;
        const Allocations a =
            countAllocations({"korvel.debug.fw.dump", "-n", "vmnic2", "-c", "L2P"},
                             dumpOptions(folder), dumpHost(c.chunks));
        ASSERT_TRUE(a.read) << c.name;
        // The image is made by the first growth and grown by each later one.
        EXPECT_EQ(a.count, 2u) << c.name;
        EXPECT_EQ(a.reallocations, c.records - 1) << c.name;
        EXPECT_EQ(a.frees, 2u) << c.name;
    }
}

// The counter itself: a program whose own code allocates is counted.
TEST(AllocationCounter, CountsTheProgramsOwnAllocations) {
    const std::string report = "/tmp/korvel-allocations-self." + std::to_string(getpid());
    const std::string command = "LD_PRELOAD=" + std::string(KORVEL_ALLOC_COUNTER_LIB) +
                                " KORVEL_ALLOC_REPORT=" + report + " " + KORVEL_ALLOC_PROBE_PATH;
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(report);
    std::stringstream text;
    text << in.rdbuf();
    unlink(report.c_str());
    EXPECT_EQ(text.str(), "allocations 3 reallocations 1 bytes 200 frees 1\n");
}

} // namespace
} // namespace e2e
