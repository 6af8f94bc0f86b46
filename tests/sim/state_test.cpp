// The state file: where it lives, the demo host on first use, what a broken file does, and the
// lock and atomic replace that keep concurrent and dying runs from damaging it.
#include "simhost_test.h"
#include "state/json_fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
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
    // Redirects descriptor 2 itself, so text is caught whichever way the library writes it. `body`
    // must not throw, because the old stderr is put back by plain statements after it.
    char name[] = "/tmp/korvel-simhost-stderr.XXXXXX";
    int file = mkstemp(name);
    // Text still buffered from before belongs to the old stderr, so it is flushed before the
    // switch. The second flush, after `body`, does the same for the captured text.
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

// Opening all six in one test shows whether a message is printed once for the run or again for
// each family.
const char *const kFamilies[] = {"tolvn", "pirk", "marvek", "solq", "marvek-ens", "tolvn-ens"};

TEST(StatePath, FollowsTheEnvironment) {
    TempState scratch;
    const std::string dir = scratch.dir();
    const char *home = std::getenv("HOME");
    // Copied into a string because the setenv calls below may invalidate the pointer that getenv
    // returned.
    const std::string savedHome = home != nullptr ? home : "";
    const struct {
        // nullopt leaves the variable unset and "" sets it to nothing. An empty KORVEL_SIMHOST has
        // to act like an unset one, and a relative XDG_STATE_HOME has to be passed over in favour
        // of HOME.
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
    // The four expected paths all differ, so a file found at one of them cannot be left over from
    // an earlier case.
    for (const auto &c : cases) {
        setenv("HOME", c.home.c_str(), 1);
        c.korvel ? setenv("KORVEL_SIMHOST", c.korvel->c_str(), 1) : unsetenv("KORVEL_SIMHOST");
        c.xdg ? setenv("XDG_STATE_HOME", c.xdg->c_str(), 1) : unsetenv("XDG_STATE_HOME");
        {
            // Closed before the next case changes the variables, so each case is a run of its own
            // that looks up the path afresh.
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
    // Neither a nor b exists yet, so the open has to make both folders as well as the file. The
    // path stays inside the scratch folder and is removed with it.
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
    // The order matters beyond this test: others address ports by index and take ports[2] to be
    // vmnic2 of solq.
    EXPECT_EQ(names, (std::vector<std::string>{"vmnic0/tolvn", "vmnic1/tolvn", "vmnic2/solq",
                                               "vmnic3/solq", "vmnic4/solq", "vmnic5/solq",
                                               "vmnic6/tolvn-ens", "vmnic7/pirk"}));
    EXPECT_EQ(state["families"]["marvek"]["loaded"], false);
    EXPECT_EQ(state["families"]["marvek-ens"]["loaded"], false);
}

// `content` is either the literal text of the file or an edit of the demo host, marked by a
// leading "DEMO:". The literal form is for text that is broken as JSON, the marked form mostly for
// a single wrong value in an otherwise good host.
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
    // The edit does nothing; the call is there so that the demo file exists and can be read as the
    // base for the DEMO cases.
    state.editDemo([](Json &) {});
    Json demo = state.read();
    std::string content = GetParam().content;
    const std::string marker = "DEMO:";
    if (content.rfind(marker, 0) == 0) {
        // "DEMO:<json pointer>=<json value>" edits the demo host
        const auto eq = content.find('=');
        // "DEMO:/ports/0/vfs=70000" splits at the first '=' into the pointer /ports/0/vfs and the
        // value 70000, so a pointer cannot hold a '=' itself. Indexing by pointer adds a member
        // that is absent, which is how the misspelt key gets into the host.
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
    // Six opens fail but a single line is expected, so the reason is reported once and not per
    // open. The exact count also catches a line break from the file that reaches the message, as
    // in the port name printed as "vm?nic0".
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(state.path()), std::string::npos) << err;
    EXPECT_NE(err.find(GetParam().message), std::string::npos) << err;
    // The JSON library starts its exception texts with this id; the user should see the reason
    // without it.
    EXPECT_EQ(err.find("json.exception"), std::string::npos) << err;
    EXPECT_EQ(readFile(state.path()), content);
}

// Byte positions in the messages count from 1. {"format": 1} is 13 bytes long, so the NUL after it
// is byte 14; the explicit length 16 keeps that NUL and the {} in the string. In the last case 33
// bytes precede the run of brackets and the object is already one level deep, so the 64th bracket
// opens level 65 at byte 33 + 64 = 97. The brackets inside the quoted text, one of them after an
// escaped quote, must not be counted.
INSTANTIATE_TEST_SUITE_P(
    Broken, UnusableStateTest,
    ::testing::Values(
        Unusable{"empty", "", "not valid JSON"},
        Unusable{"cut short", "{\"format\": 1, \"ports\": [", "not valid JSON"},
        Unusable{"not an object", "[1, 2]", "expected an object"},
        Unusable{"more after the object", "{\"format\": 1} {}", "not valid JSON"},
        Unusable{"NUL byte", std::string("{\"format\": 1}\0{}", 16), "a NUL byte at byte 14"},
        Unusable{"not UTF-8", "{\"format\": 1, \"ports\": [{\"name\": \"vm\xffnic\"}]}",
                 "not valid JSON: a text that is not UTF-8"},
        Unusable{"number overflow", "{\"format\": 1e999}", "number too big"},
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
                 "faults[0].callback"},
        Unusable{"empty module image", "DEMO:/ports/0/module/image=\"\"",
                 "ports[0].module.image: expected hex digits of 1 to 640 bytes"},
        Unusable{"nested deep", std::string(100000, '[') + std::string(100000, ']'),
                 "nested more than 64 levels deep at byte 65"},
        Unusable{"nested deep in a string",
                 "{\"format\": 1, \"x\": \"[[\\\"[\", \"y\": " + std::string(65, '['),
                 "nested more than 64 levels deep at byte 97"}),
    [](const ::testing::TestParamInfo<Unusable> &info) {
        // The same rule for test names as in the signature tests: whatever is not a letter or
        // digit turns into an underscore, and the labels must still differ afterwards.
        std::string name;
        for (const char *c = info.param.what; *c != '\0'; ++c) {
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name;
    });

// Every state text gives the tree the JSON library's own parser gives, down to the kind of
// each number, so that the loader's checks ("expected a whole number", "number out of range")
// read what they always read.
TEST(StateText, ReadAsTheJsonLibraryReadsIt) {
    // The kind of every value, depth first, beside its text.
    std::function<std::string(const ksim::Json &)> kinds = [&kinds](const ksim::Json &v) {
        // type_name() says "number" for integers and floating point alike, so the plus sign marks
        // the values stored as unsigned: 7 gives "number+" and -7 gives "number". The comparison
        // of dump() tells 1.0 from 1.
        std::string out = std::string(v.type_name()) + (v.is_number_unsigned() ? "+" : "") + " ";
        for (const ksim::Json &child : v) {
            // Iterating over a plain value yields that value itself once, so without the
            // is_structured() test the recursion would not end.
            out += v.is_structured() ? kinds(child) : "";
        }
        return out;
    };
    // The integers sit on both sides of the 32-bit and 64-bit limits: 18446744073709551615 is the
    // largest that fits an unsigned 64-bit number, and the one after it has to become floating
    // point. The other texts cover the smallest and largest doubles, a repeated key, escapes, a
    // byte order mark, and values such as 1e-400 that shrink to zero.
    for (const char *text : {
             "{\"format\": 1, \"ports\": [], \"faults\": []}",
             "[0, -0, 7, -7, 4294967295, 4294967296, -2147483649, 9223372036854775807,"
             " 9223372036854775808, 18446744073709551615, 18446744073709551616,"
             " -9223372036854775808, -9223372036854775809]",
             "[1.0, 1e2, 1E-2, -0.0, 0.1, 0.30000000000000004, 1766318142.123456,"
             " 2.2250738585072014e-308, 1.7976931348623157e308, 4.9e-324, 123456789012345678901]",
             "{\"a\": 1, \"b\": {\"c\": [true, false, null]}, \"a\": \"last\"}",
             "\"\\u00e9\\ud83d\\ude00\\n\\t\\\"\\\\\\/\"",
             "{\"name\": \"vmnic\xc3\xa9\"}",
             " \t\r\n[ ] ",
             "\xef\xbb\xbf{\"format\": 1}",
             "[1e-400, -1e-400, 0e308]",
         }) {
        SCOPED_TRACE(text);
        const ksim::Json ours = ksim::parseJsonText(text, 64);
        const ksim::Json library = ksim::Json::parse(text);
        EXPECT_EQ(ours.dump(), library.dump());
        EXPECT_EQ(kinds(ours), kinds(library));
    }
    // `message` is a part of the expected error. Positions count from 1 and include a byte order
    // mark: "[1, 2" has five bytes, so the missing bracket is reported at byte 6, and in the text
    // that starts with the three-byte mark the stray ']' is byte 7.
    struct Refused {
        std::string text;
        const char *message;
    } refused[] = {
        {"", "empty"},
        {"[1, 2", "missing a comma or ']' after an array element at byte 6"},
        {"{\"a\": 1} x", "root must not be followed by other values"},
        {"[01]", "missing a comma"},
        {"[1.]", "fraction part"},
        {"[1e999]", "too big"},
        // The library reads this one as 0; nobody writes it.
        {"[0e999]", "too big"},
        {"[1.8e308]", "a number too big to be stored in a double at byte 2"},
        {"[\"\xff\"]", "a text that is not UTF-8, ending at byte 4"},
        {"[\"\xc3\"]", "not UTF-8"},
        {"{\"\xed\xa0\x80\": 1}", "not UTF-8"},
        {"[\"\\ud800\"]", "surrogate"},
        {"[\"a\nb\"]", "invalid escape character in string"},
        {std::string("[1]\0", 4), "a NUL byte at byte 4"},
        {"\xef\xbb\xbf[1,]", "at byte 7"},
        {std::string(65, '[') + std::string(65, ']'), "nested more than 64 levels deep at byte 65"},
    };
    for (const Refused &r : refused) {
        SCOPED_TRACE(r.text);
        try {
            ksim::parseJsonText(r.text, 64);
            // Reached only when the text was accepted. The handler takes StateError alone, so an
            // exception of another type, such as one straight from the JSON library, fails the
            // test too.
            ADD_FAILURE() << "read";
        } catch (const ksim::StateError &e) {
            EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
        }
    }
    // 64 levels are read.
    EXPECT_NO_THROW(ksim::parseJsonText(std::string(64, '[') + std::string(64, ']'), 64));
}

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
    // TempState has normally made the folder already, so EEXIST is the usual result here and
    // counts as success.
    ASSERT_EQ(mkdir(state.dir().c_str(), 0755) == 0 || errno == EEXIST, true);
    ASSERT_EQ(mkfifo(state.path().c_str(), 0644), 0);
    // The time limit turns a tool stuck on the FIFO into status 142 after 10 seconds, where the
    // test would otherwise hang.
    const Process tool =
        run({KORVELCLI_PATH, "esxcli", "korvel.fec.list"}, {"KORVEL_SIMHOST=" + state.path()}, 10);
    EXPECT_EQ(tool.status, 1) << tool.err;
    EXPECT_NE(tool.err.find(state.path() + ": not a regular file"), std::string::npos) << tool.err;

    const std::string fifo = state.dir() + "/image.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::vector<std::string> simArgs{KORVEL_SIM_PATH, "--state", state.path()};
    // Puts the program and the state path in front of the command and gives each run the same 10
    // second limit.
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

// The simulated host runs as root: a state path that is a link (to a system file, or to
// nothing yet) or that lies in a folder every user can write to is refused before anything is
// made beside it, by the library and by every korvel-sim command, and the refusal suggests
// nothing that would write through the link.
TEST(StateFile, LinkedStateOrSharedFolderIsRefusedBeforeAnythingIsMade) {
    TempState state;
    TempState elsewhere; // the file a link could reach: it must stay as it is
    const std::string target = elsewhere.dir() + "/passwd";
    writeFile(target, "root:x:0:0::/root:/bin/sh\n");
    const std::string sharedDir = state.dir() + "/shared";
    ASSERT_EQ(mkdir(sharedDir.c_str(), 0755), 0);
    // A separate chmod because the umask cuts the mode given to mkdir. 01777 is write access for
    // everyone plus the sticky bit, which must not make the folder acceptable.
    ASSERT_EQ(chmod(sharedDir.c_str(), 01777), 0); // as /tmp is
    const struct {
        const char *what;
        std::string path;
        std::string linkTo; // empty: no link
        const char *message;
    } cases[] = {
        {"link to a file", state.dir() + "/passwd", target, "is a symbolic link"},
        {"dangling link", state.dir() + "/host.json", elsewhere.dir() + "/new.json",
         "is a symbolic link"},
        {"world-writable folder", sharedDir + "/host.json", "", "is writable by every user"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.linkTo.empty()) {
            ASSERT_EQ(symlink(c.linkTo.c_str(), c.path.c_str()), 0);
        }
        const std::string folder = std::filesystem::path(c.path).parent_path();
        // Sorted, because a folder is listed in no fixed order and the two listings are compared
        // as a whole.
        auto names = [&folder] {
            std::vector<std::string> all;
            for (const auto &e : std::filesystem::directory_iterator(folder)) {
                all.push_back(e.path().filename());
            }
            std::sort(all.begin(), all.end());
            return all;
        };
        // Taken after the link is made, so the link is in both listings and any difference comes
        // from the opens and commands below.
        const std::vector<std::string> before = names();
        // Needed for each case: the constructor of `elsewhere` was the last to set the variable,
        // and it names a path that is not under test.
        setenv("KORVEL_SIMHOST", c.path.c_str(), 1);
        const std::string err = stderrOf([] {
            Channel solq("solq");
            EXPECT_EQ(solq.openStatus(), kPlatStateUnusable);
        });
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(err.find("--force"), std::string::npos) << err;
        // The first list spells out its type so that the type of the whole range can be deduced;
        // the others follow it. The commands cover reading, forced creation, a change, and making
        // a package.
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"show"},
              {"init", "--force"},
              {"fec", "set", "vmnic2", "--requested", "RS-FEC"},
              {"package", "make", "x.pkg", "--family", "solq", "--name", "X", "--version",
               "1.0.0.0", "--track", "0x80000011"}}) {
            std::vector<std::string> argv = {KORVEL_SIM_PATH, "--state", c.path};
            argv.insert(argv.end(), args.begin(), args.end());
            Process p = run(argv);
            EXPECT_EQ(p.status, 1) << args[0] << ": " << p.err;
            EXPECT_NE(p.err.find(c.message), std::string::npos) << args[0] << ": " << p.err;
            EXPECT_EQ(p.err.find("--force"), std::string::npos) << p.err;
        }
        EXPECT_EQ(names(), before);
        // A write through the first link would show up here, and one through the dangling link
        // would create the new.json checked next.
        EXPECT_EQ(readFile(target), "root:x:0:0::/root:/bin/sh\n");
        EXPECT_FALSE(std::filesystem::exists(elsewhere.dir() + "/new.json"));
    }
    setenv("KORVEL_SIMHOST", state.path().c_str(), 1);
}

// A folder of the host linked elsewhere is never written through: a package made into a linked
// store is refused, and the folder the link names stays empty.
TEST(StateFile, LinkedStoreIsNeverWrittenThrough) {
    // Made before the loop, so the TempState inside the loop sets KORVEL_SIMHOST last and is the
    // host that editDemo creates.
    TempState elsewhere;
    for (const char *linked : {"host.store", "host.store/solq"}) {
        SCOPED_TRACE(linked);
        TempState state;
        state.editDemo([](Json &) {});
        const std::string link = state.dir() + "/" + linked;
        // For "host.store/solq" this makes host.store a real folder, so only the inner one is a
        // link. For "host.store" the parent exists already and the store itself is the link.
        std::filesystem::create_directories(std::filesystem::path(link).parent_path());
        ASSERT_EQ(symlink(elsewhere.dir().c_str(), link.c_str()), 0);
        Process p = sim(state, {"package", "make", "x.pkg", "--family", "solq", "--name", "X",
                                "--version", "1.0.0.0", "--track", "0x80000011"});
        EXPECT_EQ(p.status, 1);
        EXPECT_NE(p.err.find("a symbolic link is in its place"), std::string::npos) << p.err;
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere.dir()));
    }
}

TEST(StateFile, OversizedStateIsRefusedBeforeItIsRead) {
    TempState state;
    state.editDemo([](Json &) {});
    // 17 << 20 is 17825792 spaces, which alone exceed the limit of 16777216 bytes (16 << 20).
    // Trailing spaces are valid JSON, so the size is the one thing wrong with this file.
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
    // The first open fails on the broken text, and its message is captured only to keep it out of
    // the test output. The refusal must not outlast the file: once that is removed, the next open
    // makes the demo host.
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

// Forks a child that waits for a byte on `go`, runs `sessions` rounds of open, call and close, and
// then writes a byte to `done`. Its exit status names the step that failed: 2 for no start byte, 3
// for a refused open, 4 for a report that could not be written.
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
            // Declared inside the loop so that it closes at the end of each round. Every round
            // then takes the lock, loads the host, saves it and lets go again.
            Channel solq("solq");
            if (solq.openStatus() != 0) {
                _exit(3);
            }
            solq.call(16, DeviceId{}, 4); // unknown device: only the fault counts it
        }
        // _exit also keeps the child from returning into the test body, where the destructor of
        // TempState would remove the folder the parent is still using.
        _exit(write(done[1], "x", 1) == 1 ? 0 : 4);
    }
    close(go[0]);
    // With this copy closed the child holds the last write end, so its death ends the pipe and
    // wakes a waiting poll.
    close(done[1]);
    c.go = go[1];
    c.done = done[0];
    return c;
}

bool reported(const Child &c, int timeoutMs) {
    pollfd p{c.done, POLLIN, 0};
    // Also true when the child died without reporting, since the end of the pipe counts as an
    // event. The status from finish tells the two apart.
    return poll(&p, 1, timeoutMs) == 1;
}

// The child must have been sent its start byte before this, or it stays blocked in its read and
// waitpid does not return. A child ended by a signal gives -1.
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
        // Silence for 300 ms is taken as blocked. A slow machine cannot make this fail wrongly, as
        // a child that is properly held back does not report however long it takes.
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
        // Writes the file directly, without the lock, while this run holds the host. pirk is now
        // marked as not loaded on disk, so its open succeeds only if the host from the first open
        // is still in use.
        state.write(changed);
        // The first open left no handle to destroy, so the close of this channel at the end of the
        // block is what ends the run and lets the child in. The child opens solq, which the edit
        // left loaded.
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
        // Sub-command 5 sets the mode and 4 reads it, both in the word at byte 4. The set asks for
        // 2 and cannot be saved, so the read below must still give 1, the mode before it. That
        // read succeeds although the file is unusable, since it has nothing to save.
        Reply set = solq.call(16, vmnic2, 5, [](std::vector<uint8_t> &b) { putLe32(b, 4, 2); });
        EXPECT_EQ(set.platform, kPlatStateUnusable);
    });
    EXPECT_NE(err.find("cannot save the host state"), std::string::npos) << err;
    Reply read = solq.call(16, vmnic2, 4);
    EXPECT_EQ(read.platform, 0);
    EXPECT_EQ(read.le32(4), 1u) << "the refused change stayed in the host";
    std::filesystem::remove_all(state.path());
    // The saved file is put back while the channel is still open, so its close at the end of the
    // test finds a usable path again.
    writeFile(state.path(), saved);
}

TEST(StateLock, ConcurrentRunsLoseNoUpdate) {
    TempState state;
    state.editDemo([](Json &j) {
        // The fault matches callback 16 of solq and does not run out, so each session of a child
        // adds one to its hits. The count lives in the state file, which makes a lost update
        // visible.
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
    // All children are forked first and started together afterwards, so that they compete for the
    // lock and do not run one after another.
    for (Child &c : children) {
        ASSERT_EQ(write(c.go, "x", 1), 1);
    }
    for (Child &c : children) {
        EXPECT_EQ(finish(c), 0);
    }
    // 4 children with 20 sessions each must give 80 hits. Two runs that loaded the same host and
    // saved one after the other would leave a smaller number.
    EXPECT_EQ(state.read()["faults"][0]["hits"], kChildren * kSessions);
}

// A change that changes nothing writes nothing: the file is not replaced (its inode stays),
// whether the driver or korvel-sim makes it; a real change replaces it.
TEST(StateFile, ChangeThatChangesNothingIsNotWritten) {
    TempState state;
    state.editDemo([](Json &) {});
    // A save writes a new file and renames it over the old one, so a changed inode number shows
    // that a save took place even if the content is equal.
    auto inode = [&state] {
        struct stat st {};
        stat(state.path().c_str(), &st);
        return st.st_ino;
    };
    const ino_t before = inode();
    const DeviceId vmnic2 = state.deviceId("vmnic2");
    // Opens and closes a channel of its own per call, so the run is over and any save is done
    // before the inode is looked at.
    auto setFec = [&vmnic2](uint32_t mode) {
        Channel solq("solq");
        return solq.call(16, vmnic2, 5, [mode](std::vector<uint8_t> &b) { putLe32(b, 4, mode); })
            .status();
    };
    // The test rests on this: mode 1 stands for RS-FEC, so setting it changes nothing only if the
    // demo host already has it.
    ASSERT_EQ(state.read()["ports"][2]["fec"]["requested"], "RS-FEC");
    EXPECT_EQ(setFec(1), kDrvOk); // RS-FEC, as it is
    EXPECT_EQ(inode(), before) << "the driver rewrote an unchanged host";
    Process same = sim(state, {"fec", "set", "vmnic2", "--requested", "RS-FEC"});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(inode(), before) << "korvel-sim rewrote an unchanged host";

    EXPECT_EQ(setFec(3), kDrvOk);
    EXPECT_NE(inode(), before);
    EXPECT_EQ(state.read()["ports"][2]["fec"]["requested"], "Auto-FEC");
}

// A run killed at any moment leaves the previous or the next state, whole, and the
// temporary file it may leave behind is cleared by the next run.
TEST(StateFile, RunKilledMidwayLeavesAWholeState) {
    TempState state;
    // A bigger file takes longer to write.
    state.editDemo([](Json &j) { TempState::addSolqPorts(j, 251); });
    const DeviceId vmnic2 = state.deviceId("vmnic2");
    for (int round = 0; round < 8; ++round) {
        // The parent has no channel open at this point, so the child can take the lock. The child
        // loops without end, and the kill below is what stops it.
        pid_t pid = fork();
        if (pid == 0) {
            Channel solq("solq");
            for (uint32_t i = 0;; ++i) {
                // Alternates between modes 1 and 2, because a request for the mode already set
                // would not be written and the kill would find no save to interrupt.
                solq.call(16, vmnic2, 5,
                          [i](std::vector<uint8_t> &b) { putLe32(b, 4, 1 + i % 2); });
            }
        }
        // The wait grows from 30 ms to 79 ms over the eight rounds, so the kill lands at different
        // points of a save.
        std::this_thread::sleep_for(std::chrono::milliseconds(30 + 7 * round));
        kill(pid, SIGKILL);
        // Waits until the child is really gone, so that nothing replaces the file while it is
        // read. The next round also relies on the lock having gone with the process.
        waitpid(pid, nullptr, 0);
        Json saved;
        // Parses the file directly instead of opening a channel, so a half-written state shows up
        // as a parse error.
        ASSERT_NO_THROW(saved = state.read()) << "round " << round;
        // The 8 demo ports plus the 251 added ones.
        EXPECT_EQ(saved["ports"].size(), 259u);
        const std::string mode = saved["ports"][2]["fec"]["requested"];
        EXPECT_TRUE(mode == "RS-FEC" || mode == "FC-FEC/BASE-R") << mode;
    }
    {
        // This open is the next run that has to clear away a temporary file left by the last kill;
        // after it, only the state file and its lock may remain in the folder.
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
