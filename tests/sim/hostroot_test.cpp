// korvel-hostroot and the folders korvel-sim esxcli binds: what a program sees at the fixed
// host paths, that its writes land in our folders, and that the machine's own /store,
// /scratch and /tmp are left as they were.
#include "simhost_test.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <set>

namespace simtest {
namespace {

// Programs are run under korvel-hostroot, and the tests then look from outside at what they
// printed, how they ended and which files they left. The fixture first probes whether binding
// works here and skips the test if not; otherwise it records which real folders exist and compares
// them again after the test. This helper uses lstat, so a symbolic link counts as present even
// when its target is missing.
bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A set makes the two snapshots comparable, as readdir promises no order. If /tmp cannot be opened
// the result is empty.
std::set<std::string> hostrootFoldersInTmp() {
    std::set<std::string> names;
    if (DIR *dir = opendir("/tmp")) {
        while (dirent *e = readdir(dir)) {
            if (std::string(e->d_name).rfind("korvel-hostroot.", 0) == 0) {
                names.insert(e->d_name);
            }
        }
        closedir(dir);
    }
    return names;
}

class HostrootTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Process probe = run({KORVEL_HOSTROOT_PATH, "--probe"});
        if (probe.status != 0) {
            GTEST_SKIP() << "cannot bind folders at fixed host paths here: " << probe.err;
        }
        storeBefore_ = exists("/store");
        scratchBefore_ = exists("/scratch");
        tmpBefore_ = hostrootFoldersInTmp();
    }
    void TearDown() override {
        // TearDown runs even when SetUp skipped. The snapshot fields then hold only their
        // defaults, and comparing them would report an existing /store as a change.
        if (IsSkipped()) {
            return;
        }
        EXPECT_EQ(exists("/store"), storeBefore_) << "the real /store was changed";
        EXPECT_EQ(exists("/scratch"), scratchBefore_) << "the real /scratch was changed";
        EXPECT_EQ(hostrootFoldersInTmp(), tmpBefore_) << "a mount point was left in /tmp";
    }

    TempState state_;

  private:
    bool storeBefore_ = false;
    bool scratchBefore_ = false;
    std::set<std::string> tmpBefore_;
};

TEST_F(HostrootTest, BoundFolderIsReadAndWrittenAtTheFixedPath) {
    writeFile(state_.dir() + "/pkg", "package bytes");
    Process p = run({KORVEL_HOSTROOT_PATH, "--bind", state_.dir() + ":/store/vorka/solq/pxq", "--",
                     "/bin/sh", "-c",
                     "cat /store/vorka/solq/pxq/pkg && echo made > /store/vorka/solq/pxq/new "
                     "&& pwd"});
    ASSERT_EQ(p.status, 0) << p.err;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The file has no line end, so the output of pwd follows it directly; it also shows that the
    // program keeps the caller's working directory.
    EXPECT_EQ(p.out, "package bytes" + std::string(cwd) + "\n");
    EXPECT_EQ(readFile(state_.dir() + "/new"), "made\n");
}

TEST_F(HostrootTest, SmallTmpfsRunsFull) {
    // Writing 64 KiB into an 8 KiB file system has to fail inside the program, and its error must
    // come through.
    Process p = run({KORVEL_HOSTROOT_PATH, "--tmpfs", "/scratch/core:size=8k", "--", "/bin/sh",
                     "-c", "head -c 65536 /dev/zero > /scratch/core/big"});
    EXPECT_NE(p.status, 0);
    EXPECT_NE(p.err.find("No space left on device"), std::string::npos) << p.err;
}

TEST_F(HostrootTest, RefusesTargetsOutsideTheRoot) {
    // A relative path, the root itself and a path that climbs with "..": each is refused before
    // /bin/true could exit with 0.
    for (const std::string target : {"relative/path", "/", "/store/../etc"}) {
        Process p =
            run({KORVEL_HOSTROOT_PATH, "--bind", state_.dir() + ":" + target, "--", "/bin/true"});
        EXPECT_EQ(p.status, 126) << target;
        EXPECT_NE(p.err.find("not an absolute path below /"), std::string::npos) << p.err;
    }
}

// korvel-sim esxcli gives the tool the host's own store and dump folder.
TEST_F(HostrootTest, EsxcliBindsTheHostsFolders) {
    Process p = sim(state_, {"esxcli", "korvel", "fec", "list"});
    ASSERT_EQ(p.status, 0) << p.err;
    // The bound folders live beside the state file, so each TempState has its own.
    const std::string base = state_.dir() + "/host";
    for (const std::string folder : {".store/tolvn", ".store/solq", ".dumps"}) {
        struct stat st;
        EXPECT_TRUE(stat((base + folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << folder;
    }
}

} // namespace
} // namespace simtest
