/*
 * Starts the tool as a child process under a preloaded scripted library and turns what it leaves
 * behind into an Outcome that tests assert on. The run overloads and runArgv only build the
 * argument list. spawnTool does the work: it writes the script to a temporary folder, spawns the
 * child, drains both output pipes until they close or time runs out, reaps the child, then parses
 * the record file and the XML. commandCalls, trace and their like are views over the recorded
 * calls, so they need a finished Outcome. Other functions build the scripts and byte buffers that
 * tests feed in or compare with.
 */
#include "harness.h"

#include "hostfs/hostroot.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

namespace {

// Generous for the sanitizer build; a run that takes longer is hung.
constexpr int kTimeoutMs = 60000;

// The tool under test: the built korvelcli, or the host build named by KORVEL_E2E_HOST_BUILD,
// which finds the simulated host under the host library's name in the stand-in folder.
const char *hostBuild() {
    const char *path = getenv("KORVEL_E2E_HOST_BUILD");
    // A blank value counts as unset, so toolPath falls back to the built tool.
    return path != nullptr && path[0] != '\0' ? path : nullptr;
}

const char *toolPath() {
    return hostBuild() != nullptr ? hostBuild() : KORVELCLI_PATH;
}

// The host build runs under the old C library of scripts/fetch-old-libc.sh, through that
// library's own loader, when it has been fetched; else under this machine's (the test of
// the old C library itself says why it is missing).
std::vector<std::string> oldLibcLoader() {
#ifdef KORVEL_OLD_LIBC_DIR
    const std::string dir = KORVEL_OLD_LIBC_DIR;
    // Returning an empty list makes spawnTool start the tool directly, without a loader in front.
    if (hostBuild() != nullptr && access((dir + "/ld.so").c_str(), X_OK) == 0) {
        return {dir + "/ld.so", "--library-path", dir + "/lib:" KORVEL_STANDIN_DIR};
    }
#endif
    return {};
}

// Owns the folder of one run. An empty path means it could not be made. The destructor removes
// just the two files spawnTool names, and rmdir refuses a folder that still has entries, so a
// further file in the folder needs its own unlink here.
struct TempDir {
    std::string path;
    TempDir() {
        const char *base = getenv("TMPDIR");
        std::string tmpl = std::string(base != nullptr ? base : "/tmp") + "/korvel-e2e-XXXXXX";
        // mkdtemp overwrites the X characters in place, so it needs a writable buffer that ends in
        // NUL.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) != nullptr) {
            path = buf.data();
        }
    }
    ~TempDir() {
        if (!path.empty()) {
            unlink((path + "/script.json").c_str());
            unlink((path + "/record.jsonl").c_str());
            rmdir(path.c_str());
        }
    }
};

// Fills wellFormed, xmlError and text from r.out. The parser flags keep libxml2 from printing
// errors itself; the message is fetched afterwards and shown by spawnTool's final check.
void checkXml(Outcome &r) {
    xmlDocPtr d = xmlReadMemory(r.out.data(), static_cast<int>(r.out.size()), "out.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (d == nullptr) {
        const xmlError *e = xmlGetLastError();
        r.xmlError = e != nullptr && e->message != nullptr ? e->message : "unknown parse error";
        return;
    }
    r.wellFormed = true;
    xmlNodePtr root = xmlDocGetRootElement(d);
    // Looks at direct children of the root only; with several string elements the last one wins.
    for (xmlNodePtr n = root != nullptr ? root->children : nullptr; n != nullptr; n = n->next) {
        if (n->type == XML_ELEMENT_NODE && std::strcmp((const char *)n->name, "string") == 0) {
            xmlChar *content = xmlNodeGetContent(n);
            // xmlNodeGetContent hands over an allocated copy with entities decoded, which is
            // copied into r.text before it is freed.
            r.text = content != nullptr ? (const char *)content : "";
            xmlFree(content);
        }
    }
    xmlFreeDoc(d);
}

// Fields that belong to invoke keep their defaults for other kinds, and sub stays 0 when the
// record has none or it is not a number.
Call toCall(const json &j) {
    Call c;
    c.raw = j;
    c.kind = j.value("call", "");
    c.family = j.value("family", "");
    c.ret = j.value("ret", 0);
    if (c.kind == "invoke") {
        c.callback = j.value("callback", 0u);
        if (j.contains("sub") && j["sub"].is_number()) {
            c.sub = j["sub"].get<uint32_t>();
        }
        // An invoke record must have the keys device and sent, though their values may be null:
        // operator[] on a const json requires that the key exists.
        if (j["device"].is_string()) {
            c.device = j["device"].get<std::string>();
        }
        if (j["sent"].is_string()) {
            c.sent = hexBytes(j["sent"].get<std::string>());
        }
        if (j.contains("reply") && j["reply"].is_string()) {
            c.reply = hexBytes(j["reply"].get<std::string>());
        }
    }
    return c;
}

// When setup fails this records a test failure and returns an Outcome with exited false and status
// -1, so a following expectRun stops at its first check.
Outcome spawnTool(const json &script, const std::vector<std::string> &argv,
                  const RunOptions &options = RunOptions()) {
    Outcome r;
    TempDir dir;
    if (dir.path.empty()) {
        ADD_FAILURE() << "cannot make a temporary folder";
        return r;
    }
    const std::string scriptPath = dir.path + "/script.json";
    const std::string recordPath = dir.path + "/record.jsonl";
    // The unnamed stream closes at the end of the statement, so the script is written out before
    // the child starts.
    std::ofstream(scriptPath) << script.dump();

    std::string preload = KORVEL_SCRIPTED_LIB;
    for (const std::string &lib : options.preload) {
        preload += ":" + lib;
    }
    // This list becomes the child's whole environment. Nothing is inherited from the test process,
    // so a variable the tool needs has to be added here or through options.env.
    std::vector<std::string> env = {
        "LD_PRELOAD=" + preload,
        "KORVEL_SCRIPT=" + scriptPath,
        "KORVEL_RECORD=" + recordPath,
        // The sanitizer runtime refuses a preloaded library in front of it otherwise.
        "ASAN_OPTIONS=verify_asan_link_order=0",
        "UBSAN_OPTIONS=print_stacktrace=1",
        "LC_ALL=C",
    };
    if (hostBuild() != nullptr) {
        env.push_back("LD_LIBRARY_PATH=" KORVEL_STANDIN_DIR);
    }
    env.insert(env.end(), options.env.begin(), options.env.end());
    // Both arrays point into the strings of env and argvCopy, so neither vector may change once
    // its pointers are taken.
    std::vector<char *> envp, args;
    for (std::string &e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    // With folders, korvel-hostroot makes the namespace and then runs the tool.
    std::vector<std::string> argvCopy;
    if (!options.folders.empty()) {
        argvCopy.push_back(KORVEL_HOSTROOT_PATH);
        // Source "/x" with target "/scratch/core" gives --bind /x:/scratch/core; no source and
        // "size=8k" gives --tmpfs /scratch/core:size=8k.
        for (const HostFolder &f : options.folders) {
            if (f.source.empty()) {
                argvCopy.insert(argvCopy.end(), {"--tmpfs", f.target + ":" + f.tmpfsOptions});
            } else {
                argvCopy.insert(argvCopy.end(), {"--bind", f.source + ":" + f.target});
            }
        }
        argvCopy.push_back("--");
    }
    // The order matters because each program runs what follows it: korvel-hostroot, then the
    // loader, then the tool with its arguments.
    const std::vector<std::string> loader = oldLibcLoader();
    argvCopy.insert(argvCopy.end(), loader.begin(), loader.end());
    argvCopy.insert(argvCopy.end(), argv.begin(), argv.end());
    for (std::string &a : argvCopy) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);

    int outPipe[2], errPipe[2];
    // Close-on-exec drops the original pipe ends in the child. The copies made as descriptors 1
    // and 2 do not carry the flag and stay open.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return r;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // While the parent holds a write end the reads below never reach end of file, and the loop
    // would run until the deadline.
    close(outPipe[1]);
    close(errPipe[1]);
    // posix_spawn returns the error number instead of setting errno.
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        ADD_FAILURE() << "cannot start " << toolPath() << ": " << strerror(rc);
        return r;
    }

    // One fixed deadline covers the whole run, so a tool that keeps trickling output cannot extend
    // it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string *sinks[2] = {&r.out, &r.err};
    int openPipes = 2;
    bool killed = false;
    // Both pipes are drained together: reading one to its end first could leave the child blocked
    // on the other once that was full.
    while (openPipes > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        if (poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                char chunk[65536];
                ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
                if (n > 0) {
                    sinks[i]->append(chunk, static_cast<size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    // A hang-up may arrive with data still unread, so the pipe is closed at end of
                    // file or on a real error. The -1 makes poll skip the entry and keeps the loop
                    // below from closing it again.
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --openPipes;
                }
            }
        }
    }
    for (pollfd &p : fds) {
        if (p.fd >= 0) {
            close(p.fd);
        }
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    if (killed) {
        ADD_FAILURE() << "the tool did not end within " << kTimeoutMs << " ms";
    }
    if (WIFEXITED(ws)) {
        r.exited = true;
        r.status = WEXITSTATUS(ws);
    } else if (WIFSIGNALED(ws)) {
        r.status = WTERMSIG(ws);
    }

    std::ifstream rec(recordPath);
    std::string line;
    while (std::getline(rec, line)) {
        // Exceptions are turned off here, so a line cut short fails the test while the remaining
        // lines are still read.
        json j = json::parse(line, nullptr, false);
        if (j.is_discarded()) {
            ADD_FAILURE() << "unreadable record line: " << line;
            continue;
        }
        r.calls.push_back(toCall(j));
    }

    checkXml(r);
    // Every document the tool prints must be one an XML parser takes; only a run the test
    // killed on purpose ends before its document does.
    if (r.exited || r.status != SIGKILL) {
        EXPECT_TRUE(r.wellFormed) << "not well-formed XML: " << r.xmlError << "\n" << r.out;
    }
    return r;
}

} // namespace

Outcome run(const json &script, const std::vector<std::string> &args, const std::string &argv1) {
    std::vector<std::string> argv = {toolPath(), argv1};
    argv.insert(argv.end(), args.begin(), args.end());
    return spawnTool(script, argv);
}

Outcome run(const json &script, const std::vector<std::string> &args, const RunOptions &options) {
    std::vector<std::string> argv = {toolPath(), options.argv1};
    argv.insert(argv.end(), args.begin(), args.end());
    return spawnTool(script, argv, options);
}

bool hostFoldersAvailable(std::string &why) {
    // -1 means not probed yet. The probe runs once per process, and later callers get the stored
    // answer and reason.
    static int known = -1;
    static std::string reason;
    if (known < 0) {
        known = ksim::hostPathsAvailable(reason) ? 1 : 0;
    }
    why = reason;
    return known == 1;
}

Outcome runArgv(const json &script, const std::vector<std::string> &afterArgv0) {
    std::vector<std::string> argv = {toolPath()};
    argv.insert(argv.end(), afterArgv0.begin(), afterArgv0.end());
    return spawnTool(script, argv);
}

// The text goes in as it stands, so callers must pass it already escaped.
std::string doc(const std::string &text) {
    return "<?xml version=\"1.0\"?><output xmlns:esxcli=\"acme\">\n<string>\n" + text +
           "</string>\n</output>\n";
}

void expectRun(const Outcome &r, const std::string &text, int exitStatus, const std::string &err) {
    // A fatal assertion returns from this function only; the calling test carries on after it.
    ASSERT_TRUE(r.exited) << "killed by signal " << r.status << "\nstderr:\n" << r.err;
    EXPECT_EQ(r.out, doc(text));
    EXPECT_EQ(r.status, exitStatus);
    EXPECT_EQ(r.err, err);
}

std::vector<std::string> trace(const Outcome &r) {
    std::vector<std::string> out;
    for (const Call &c : r.calls) {
        if (c.kind == "init") {
            out.push_back("init " + c.family + " " + std::to_string(c.ret));
        } else if (c.kind == "invoke") {
            out.push_back(c.family + " " + std::to_string(c.callback) + "/" +
                          std::to_string(c.sub) + " " + c.device);
        } else {
            out.push_back(c.kind + " " + c.family);
        }
    }
    return out;
}

std::vector<Call> invokes(const Outcome &r) {
    std::vector<Call> out;
    for (const Call &c : r.calls) {
        if (c.kind == "invoke") {
            out.push_back(c);
        }
    }
    return out;
}

// Drops everything up to and including the last 18/0, 17/3 or 16/8 request. Invokes 16/8, 18/0,
// 18/1 leave just 18/1. With no such request all invokes are returned. A command that sent one of
// the three itself would lose its calls up to that point.
std::vector<Call> commandCalls(const Outcome &r) {
    std::vector<Call> all = invokes(r);
    size_t start = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        const Call &c = all[i];
        if ((c.callback == 18 && c.sub == 0) || (c.callback == 17 && c.sub == 3) ||
            (c.callback == 16 && c.sub == 8)) {
            start = i + 1;
        }
    }
    return std::vector<Call>(all.begin() + static_cast<long>(start), all.end());
}

// Only the low eight bits of k count, so 0 and 256 give the same id. For k = 1 the result is
// d0015ac3e1fe7b01: 16 digits, which with the NUL fill the buffer.
std::string devId(int k) {
    char buf[17];
    snprintf(buf, sizeof buf, "d0%02x5ac3e1%02x7b01", k & 0xff, (k ^ 0xff) & 0xff);
    return buf;
}

json port(const std::string &name, int k, int requested, int active, int vfs) {
    json p = {{"id", devId(k)}, {"name", name}, {"vfs", vfs}};
    // A negative requested value leaves out the fec entry, and active is then ignored.
    if (requested >= 0) {
        p["fec"] = {requested, active};
    }
    return p;
}

// Each k equals the number in the port's name, so devId(2) is the device of vmnic2.
json demoHost() {
    return {{"families",
             {{"tolvn", {{"ports", {port("vmnic0", 0, 1, 1), port("vmnic1", 1, 3, 1)}}}},
              {"pirk", {{"ports", {port("vmnic7", 7, 1, 1)}}}},
              {"solq", {{"ports", {port("vmnic2", 2, 2, 2, 8), port("vmnic3", 3, 3, 2)}}}},
              {"tolvn-ens", {{"ports", {port("vmnic6", 6, 0, 0)}}}}}},
            {"rules", json::array()}};
}

// Takes digits in pairs and drops an odd last one: "0a1" gives the single byte 0x0a.
Bytes hexBytes(const std::string &hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

uint32_t le32(const Bytes &b, size_t at) {
    // A buffer too short for four bytes yields a marker value instead of a read past its end.
    if (b.size() < at + 4) {
        return 0xdeadbeef;
    }
    // The top byte is cast first because a byte promotes to int, where 0x80 or more shifted by 24
    // would not fit. Bytes 78 56 34 12 give 0x12345678.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

std::string hexOf(const Bytes &b) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (uint8_t x : b) {
        s += d[x >> 4];
        s += d[x & 15];
    }
    return s;
}

// Works on its own copy and never grows it: a two-byte patch at 3 in a four-byte buffer writes
// only its first byte.
Bytes patched(Bytes before, size_t at, const Bytes &patch) {
    for (size_t i = 0; i < patch.size() && at + i < before.size(); ++i) {
        before[at + i] = patch[i];
    }
    return before;
}

Bytes le32Bytes(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

Bytes queryBeforeCommand(const Outcome &r) {
    std::vector<Call> all = invokes(r);
    size_t first = all.size() - commandCalls(r).size();
    // Walks back from the call just before the command's first one. Testing before the decrement
    // lets index 0 be visited without the unsigned counter wrapping.
    for (size_t i = first; i-- > 0;) {
        if (all[i].callback == 18) {
            return all[i].reply;
        }
    }
    return {};
}

void expectOneModuleRead(const Outcome &r, const std::string &family, int id) {
    std::vector<Call> cmd = commandCalls(r);
    ASSERT_EQ(cmd.size(), 1u);
    EXPECT_EQ(cmd[0].family, family);
    EXPECT_EQ(cmd[0].device, devId(id));
    EXPECT_EQ(cmd[0].callback, 18u);
    Bytes want = patched(queryBeforeCommand(r), 0, le32Bytes(1));
    // patched passes an empty or short buffer through unchanged, so the size is checked before the
    // contents are compared.
    ASSERT_EQ(want.size(), 3008u);
    EXPECT_EQ(hexOf(cmd[0].sent), hexOf(want));
}

json hostWith(json rules) {
    json host = demoHost();
    host["rules"] = std::move(rules);
    return host;
}

} // namespace e2e
