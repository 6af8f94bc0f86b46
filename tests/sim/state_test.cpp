// The state file: where it lives, the demo host on first use, what a broken file does, and the
// lock and atomic replace that keep concurrent and dying runs from damaging it.
#include "simhost_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <optional>
#include <thread>
#include <unistd.h>

namespace simtest {
namespace {

// Everything written to stderr while `body` runs.
std::string stderrOf(const std::function<void()> &body) {
    char name[] = "/tmp/korvel-simhost-stderr.XXXXXX";
    int file = mkstemp(name);
    std::fflush(stderr);
    int saved = dup(STDERR_FILENO);
    dup2(file, STDERR_FILENO);
    body();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(file);
    std::string text = readFile(name);
    unlink(name);
    return text;
}

const char *const kFamilies[] = {"tolvn", "pirk", "marvek", "solq", "marvek-ens", "tolvn-ens"};

TEST(StatePath, FollowsTheEnvironment) {
    TempState scratch;
    const std::string dir = scratch.dir();
    const char *home = std::getenv("HOME");
    const std::string savedHome = home != nullptr ? home : "";
    const struct {
        std::optional<std::string> korvel, xdg;
        std::string home, expected;
    } cases[] = {
        {std::nullopt, dir + "/xdg", dir + "/home", dir + "/xdg/korvel-simhost/host.json"},
        {"", dir + "/xdg2", dir + "/home", dir + "/xdg2/korvel-simhost/host.json"},
        {std::nullopt, "relative/xdg", dir + "/home",
         dir + "/home/.local/state/korvel-simhost/host.json"},
        {std::nullopt, std::nullopt, dir + "/home2",
         dir + "/home2/.local/state/korvel-simhost/host.json"},
    };
    for (const auto &c : cases) {
        setenv("HOME", c.home.c_str(), 1);
        c.korvel ? setenv("KORVEL_SIMHOST", c.korvel->c_str(), 1) : unsetenv("KORVEL_SIMHOST");
        c.xdg ? setenv("XDG_STATE_HOME", c.xdg->c_str(), 1) : unsetenv("XDG_STATE_HOME");
        {
            Channel tolvn("tolvn");
            EXPECT_EQ(tolvn.openStatus(), 0) << c.expected;
        }
        EXPECT_TRUE(std::filesystem::is_regular_file(c.expected)) << c.expected;
    }
    unsetenv("XDG_STATE_HOME");
    setenv("HOME", savedHome.c_str(), 1);
}

TEST(StateFile, MissingFileBecomesTheDemoHostInNewFolders) {
    TempState scratch;
    const std::string path = scratch.dir() + "/a/b/host.json";
    setenv("KORVEL_SIMHOST", path.c_str(), 1);
    {
        Channel solq("solq");
        ASSERT_EQ(solq.openStatus(), 0);
    }
    const Json state = Json::parse(readFile(path));
    ASSERT_EQ(state["ports"].size(), 8u);
    std::vector<std::string> names;
    for (const Json &p : state["ports"]) {
        names.push_back(p["name"].get<std::string>() + "/" + p["family"].get<std::string>());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"vmnic0/tolvn", "vmnic1/tolvn", "vmnic2/solq",
                                               "vmnic3/solq", "vmnic4/solq", "vmnic5/solq",
                                               "vmnic6/tolvn-ens", "vmnic7/pirk"}));
    EXPECT_EQ(state["families"]["marvek"]["loaded"], false);
    EXPECT_EQ(state["families"]["marvek-ens"]["loaded"], false);
}

struct Unusable {
    const char *what;
    std::string content;
    const char *message; // part of the one stderr line
};

void PrintTo(const Unusable &c, std::ostream *os) {
    *os << c.what;
}

class UnusableStateTest : public ::testing::TestWithParam<Unusable> {};

// Every open fails, one line says why, and the file is left for the user to repair.
TEST_P(UnusableStateTest, EveryOpenFailsWithOneMessage) {
    TempState state;
    state.editDemo([](Json &) {});
    Json demo = state.read();
    std::string content = GetParam().content;
    const std::string marker = "DEMO:";
    if (content.rfind(marker, 0) == 0) {
        // "DEMO:<json pointer>=<json value>" edits the demo host
        const auto eq = content.find('=');
        demo[Json::json_pointer(content.substr(marker.size(), eq - marker.size()))] =
            Json::parse(content.substr(eq + 1));
        content = demo.dump(2);
    }
    writeFile(state.path(), content);
    const std::string err = stderrOf([] {
        for (const char *family : kFamilies) {
            Channel c(family);
            EXPECT_EQ(c.openStatus(), kPlatStateUnusable) << family;
            EXPECT_EQ(c.handle(), nullptr);
        }
    });
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(state.path()), std::string::npos) << err;
    EXPECT_NE(err.find(GetParam().message), std::string::npos) << err;
    EXPECT_EQ(err.find("json.exception"), std::string::npos) << err;
    EXPECT_EQ(readFile(state.path()), content);
}

INSTANTIATE_TEST_SUITE_P(
    Broken, UnusableStateTest,
    ::testing::Values(
        Unusable{"empty", "", "not valid JSON"},
        Unusable{"cut short", "{\"format\": 1, \"ports\": [", "not valid JSON"},
        Unusable{"not an object", "[1, 2]", "expected an object"},
        Unusable{"number overflow", "{\"format\": 1e999}", "number overflow"},
        Unusable{"name with a line break", "DEMO:/ports/0/name=\"vm\\nnic0\"",
                 "port name \"vm?nic0\""},
        Unusable{"format", "DEMO:/format=2", "format"},
        Unusable{"ports", "DEMO:/ports=5", "ports: expected a list"},
        Unusable{"family", "DEMO:/ports/1/family=\"qlnx\"", "ports[1].family"},
        Unusable{"duplicate", "DEMO:/ports/1/name=\"vmnic0\"", "vmnic0 appears twice"},
        Unusable{"device id", "DEMO:/ports/0/device_id=\"12\"", "ports[0].device_id"},
        Unusable{"same device id", "DEMO:/ports/1/device_id=\"7c013b00a1100000\"", "already used"},
        Unusable{"FEC mode", "DEMO:/ports/2/fec/requested=\"RS\"", "ports[2].fec.requested"},
        Unusable{"misspelt key", "DEMO:/ports/2/fec/requsted=1", "unknown key"},
        Unusable{"VF count", "DEMO:/ports/0/vfs=70000", "ports[0].vfs"},
        Unusable{"open status", "DEMO:/families/marvek/open_status=0", "open_status"},
        Unusable{"fault", "DEMO:/faults/0={\"id\":1,\"callback\":16,\"remaining\":1}",
                 "exactly one of platform_status and driver_status"},
        Unusable{"fault callback",
                 "DEMO:/faults/0={\"id\":1,\"callback\":20,\"driver_status\":1,\"remaining\":1}",
                 "faults[0].callback"}),
    [](const ::testing::TestParamInfo<Unusable> &info) {
        std::string name;
        for (const char *c = info.param.what; *c != '\0'; ++c) {
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name;
    });

TEST(StateFile, UnreadableStateFailsTheOpen) {
    TempState state;
    ASSERT_EQ(mkdir(state.path().c_str(), 0755), 0); // a folder where the file should be
    const std::string err = stderrOf([] {
        Channel c("solq");
        EXPECT_EQ(c.openStatus(), kPlatStateUnusable);
    });
    EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
}

// Opening a FIFO or device for reading would wait for a writer; none of the readers may.
TEST(StateFile, FifoIsRefusedWithoutWaiting) {
    TempState state;
    ASSERT_EQ(mkdir(state.dir().c_str(), 0755) == 0 || errno == EEXIST, true);
    ASSERT_EQ(mkfifo(state.path().c_str(), 0644), 0);
    const Process tool =
        run({KORVELCLI_PATH, "esxcli", "korvel.fec.list"}, {"KORVEL_SIMHOST=" + state.path()}, 10);
    EXPECT_EQ(tool.status, 1) << tool.err;
    EXPECT_NE(tool.err.find(state.path() + ": not a regular file"), std::string::npos) << tool.err;

    const std::string fifo = state.dir() + "/image.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::vector<std::string> simArgs{KORVEL_SIM_PATH, "--state", state.path()};
    auto simRun = [&simArgs](std::vector<std::string> args) {
        args.insert(args.begin(), simArgs.begin(), simArgs.end());
        return run(args, {}, 10);
    };
    const Process show = simRun({"show"});
    EXPECT_EQ(show.status, 1);
    EXPECT_NE(show.err.find("not a regular file"), std::string::npos) << show.err;
    // The repair the message suggests works.
    EXPECT_EQ(simRun({"init", "--force"}).status, 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(state.path()));
    const Process put = simRun({"module", "put", "vmnic0", fifo, "--kind", "sfp"});
    EXPECT_EQ(put.status, 1);
    EXPECT_NE(put.err.find("cannot read module image " + fifo + ": not a regular file"),
              std::string::npos)
        << put.err;
}

// A link as the state path stands for the file it names: saves replace that file, and both
// paths take the one lock beside it.
TEST(StateFile, LinkedStateIsTheFileItNames) {
    TempState state;
    state.editDemo([](Json &) {});
    const std::string link = state.dir() + "/link.json";
    ASSERT_EQ(symlink("host.json", link.c_str()), 0);
    setenv("KORVEL_SIMHOST", link.c_str(), 1);
    {
        Channel solq("solq");
        ASSERT_EQ(solq.openStatus(), 0);
        const int other = open((state.path() + ".lock").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(other, 0);
        EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0)
            << "the link's run does not hold host.json.lock";
        close(other);
        Reply r = solq.call(16, state.deviceId("vmnic2"), 5,
                            [](std::vector<uint8_t> &b) { putLe32(b, 4, 2); });
        EXPECT_EQ(r.status(), kDrvOk);
    }
    EXPECT_EQ(state.read()["ports"][2]["fec"]["requested"], "FC-FEC/BASE-R");
    Process p =
        run({KORVEL_SIM_PATH, "--state", link, "fec", "set", "vmnic3", "--requested", "No-FEC"});
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(state.read()["ports"][3]["fec"]["requested"], "No-FEC");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_FALSE(std::filesystem::exists(link + ".lock"));

    // A link to a file not there yet: the demo host is written where it points.
    const std::string dangling = state.dir() + "/new-link.json";
    ASSERT_EQ(symlink((state.dir() + "/sub/target.json").c_str(), dangling.c_str()), 0);
    ASSERT_EQ(mkdir((state.dir() + "/sub").c_str(), 0755), 0);
    setenv("KORVEL_SIMHOST", dangling.c_str(), 1);
    { Channel solq("solq"); }
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_TRUE(std::filesystem::is_regular_file(state.dir() + "/sub/target.json"));
    setenv("KORVEL_SIMHOST", state.path().c_str(), 1);
}

TEST(StateFile, OversizedStateIsRefusedBeforeItIsRead) {
    TempState state;
    state.editDemo([](Json &) {});
    writeFile(state.path(), state.read().dump() + std::string(17 << 20, ' '));
    const std::string err = stderrOf([] {
        for (const char *family : kFamilies) {
            Channel c(family);
            EXPECT_EQ(c.openStatus(), kPlatStateUnusable) << family;
        }
    });
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(state.path() + ": "), std::string::npos) << err;
    EXPECT_NE(err.find("more than the 16777216"), std::string::npos) << err;
}

TEST(StateFile, RepairedFileIsUsedByTheNextOpen) {
    TempState state;
    writeFile(state.path(), "{");
    stderrOf([] { Channel c("solq"); });
    std::filesystem::remove(state.path());
    Channel c("solq");
    EXPECT_EQ(c.openStatus(), 0);
}

// A child that opens the solq channel when told and reports when the open returned.
struct Child {
    pid_t pid = -1;
    int go = -1;   // write end: start
    int done = -1; // read end: one byte once opened and closed again
};

Child startChild(int sessions = 1) {
    int go[2], done[2];
    EXPECT_EQ(pipe(go), 0);
    EXPECT_EQ(pipe(done), 0);
    Child c;
    c.pid = fork();
    if (c.pid == 0) {
        char byte;
        if (read(go[0], &byte, 1) != 1) {
            _exit(2);
        }
        for (int i = 0; i < sessions; ++i) {
            Channel solq("solq");
            if (solq.openStatus() != 0) {
                _exit(3);
            }
            solq.call(16, DeviceId{}, 4); // unknown device: only the fault counts it
        }
        _exit(write(done[1], "x", 1) == 1 ? 0 : 4);
    }
    close(go[0]);
    close(done[1]);
    c.go = go[1];
    c.done = done[0];
    return c;
}

bool reported(const Child &c, int timeoutMs) {
    pollfd p{c.done, POLLIN, 0};
    return poll(&p, 1, timeoutMs) == 1;
}

int finish(Child &c) {
    int ws = 0;
    waitpid(c.pid, &ws, 0);
    close(c.go);
    close(c.done);
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
}

TEST(StateLock, HeldFromFirstOpenToLastClose) {
    TempState state;
    state.editDemo([](Json &) {});
    Child child = startChild(); // forked before this process holds the lock
    {
        Channel tolvn("tolvn");
        ASSERT_EQ(tolvn.openStatus(), 0);
        { Channel solq("solq"); }
        ASSERT_EQ(write(child.go, "x", 1), 1);
        EXPECT_FALSE(reported(child, 300)) << "the child opened while this run held the host";
    }
    EXPECT_TRUE(reported(child, 10000));
    EXPECT_EQ(finish(child), 0);
}

// The run's first open fails (its driver is not loaded): the lock is still held from there,
// and the host read then is the one every later open of the run uses.
TEST(StateLock, HeldFromAFailedFirstOpenAndLoadedOnce) {
    TempState state;
    state.editDemo([](Json &j) { j["families"]["tolvn"]["loaded"] = false; });
    Child child = startChild();
    {
        Channel tolvn("tolvn");
        ASSERT_EQ(tolvn.openStatus(), 2);
        ASSERT_EQ(write(child.go, "x", 1), 1);
        EXPECT_FALSE(reported(child, 300)) << "the child opened while this run held the host";
        Json changed = state.read();
        changed["families"]["pirk"]["loaded"] = false;
        state.write(changed);
        Channel pirk("pirk");
        EXPECT_EQ(pirk.openStatus(), 0) << "the host was read again within the run";
        EXPECT_FALSE(reported(child, 100));
    }
    EXPECT_TRUE(reported(child, 10000));
    EXPECT_EQ(finish(child), 0);
}

// A save that fails leaves the host as it was saved last, without copying it per request.
TEST(StateFile, FailedSaveLeavesTheLastSavedHost) {
    TempState state;
    state.editDemo([](Json &) {});
    const DeviceId vmnic2 = state.deviceId("vmnic2");
    Channel solq("solq");
    ASSERT_EQ(solq.openStatus(), 0);
    // A folder in place of the file: the rename of every save fails.
    const std::string saved = readFile(state.path());
    ASSERT_EQ(unlink(state.path().c_str()), 0);
    ASSERT_EQ(mkdir(state.path().c_str(), 0755), 0);
    writeFile(state.path() + "/keep", "x");
    const std::string err = stderrOf([&] {
        Reply set = solq.call(16, vmnic2, 5, [](std::vector<uint8_t> &b) { putLe32(b, 4, 2); });
        EXPECT_EQ(set.platform, kPlatStateUnusable);
    });
    EXPECT_NE(err.find("cannot save the host state"), std::string::npos) << err;
    Reply read = solq.call(16, vmnic2, 4);
    EXPECT_EQ(read.platform, 0);
    EXPECT_EQ(read.le32(4), 1u) << "the refused change stayed in the host";
    std::filesystem::remove_all(state.path());
    writeFile(state.path(), saved);
}

TEST(StateLock, ConcurrentRunsLoseNoUpdate) {
    TempState state;
    state.editDemo([](Json &j) {
        j["faults"] = {{{"id", 1},
                        {"family", "solq"},
                        {"callback", 16},
                        {"driver_status", 8},
                        {"remaining", "always"}}};
    });
    constexpr int kChildren = 4;
    constexpr int kSessions = 20;
    std::vector<Child> children;
    for (int i = 0; i < kChildren; ++i) {
        children.push_back(startChild(kSessions));
    }
    for (Child &c : children) {
        ASSERT_EQ(write(c.go, "x", 1), 1);
    }
    for (Child &c : children) {
        EXPECT_EQ(finish(c), 0);
    }
    EXPECT_EQ(state.read()["faults"][0]["hits"], kChildren * kSessions);
}

// A run killed at any moment leaves the previous or the next state, whole, and the
// temporary file it may leave behind is cleared by the next run.
TEST(StateFile, RunKilledMidwayLeavesAWholeState) {
    TempState state;
    // A bigger file takes longer to write.
    state.editDemo([](Json &j) { TempState::addSolqPorts(j, 251); });
    const DeviceId vmnic2 = state.deviceId("vmnic2");
    for (int round = 0; round < 8; ++round) {
        pid_t pid = fork();
        if (pid == 0) {
            Channel solq("solq");
            for (uint32_t i = 0;; ++i) {
                solq.call(16, vmnic2, 5,
                          [i](std::vector<uint8_t> &b) { putLe32(b, 4, 1 + i % 2); });
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30 + 7 * round));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        Json saved;
        ASSERT_NO_THROW(saved = state.read()) << "round " << round;
        EXPECT_EQ(saved["ports"].size(), 259u);
        const std::string mode = saved["ports"][2]["fec"]["requested"];
        EXPECT_TRUE(mode == "RS-FEC" || mode == "FC-FEC/BASE-R") << mode;
    }
    {
        Channel solq("solq");
        EXPECT_EQ(solq.openStatus(), 0);
    }
    for (const auto &entry : std::filesystem::directory_iterator(state.dir())) {
        const std::string name = entry.path().filename();
        EXPECT_TRUE(name == "host.json" || name == "host.json.lock") << name;
    }
}

} // namespace
} // namespace simtest
