/*
 * Gives the tests a private host and two ways to reach it: through the library in this process, or
 * by running a tool as a child process. TempState points KORVEL_SIMHOST at a path in a new folder,
 * and later opens find the host through that variable, so it must exist before the first Channel.
 * A Channel builds a Signature, opens with it and keeps the handle, and its calls return a Reply
 * with the platform result and the buffer as the driver left it. Child processes are captured
 * through temporary files, and sim names the state path on their command line.
 */
#include "simhost_test.h"

#include "korvel_wire.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace simtest {

// A file that cannot be opened gives an empty string and no error.
std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

TempState::TempState() {
    char templ[] = "/tmp/korvel-simhost-test.XXXXXX";
    const char *made = mkdtemp(templ);
    if (made == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return;
    }
    dir_ = made;
    path_ = dir_ + "/host.json";
    // The variable belongs to the whole process: with two TempStates alive, the one made last
    // decides which host is opened.
    setenv("KORVEL_SIMHOST", path_.c_str(), 1);
}

TempState::~TempState() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    unsetenv("KORVEL_SIMHOST");
}

Json TempState::read() const {
    return Json::parse(readFile(path_));
}

void TempState::write(const Json &state) const {
    writeFile(path_, state.dump(2));
}

void TempState::editDemo(const std::function<void(Json &)> &edit) const {
    {
        // The open creates a missing file. The channel is closed before the edit because a host
        // already loaded is not read again while the run lasts.
        Channel c("tolvn");
        EXPECT_EQ(c.openStatus(), 0);
    }
    Json state = read();
    edit(state);
    write(state);
}

DeviceId TempState::deviceId(const std::string &port) const {
    DeviceId id{};
    const Json state = read();
    for (const Json &p : state["ports"]) {
        if (p["name"] == port) {
            const std::string hex = p["device_id"];
            for (size_t i = 0; i < id.size(); ++i) {
                // Two hex digits make one byte: "7c013b00a1100000" gives 0x7c, 0x01, 0x3b and so
                // on.
                id[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
            }
            return id;
        }
    }
    ADD_FAILURE() << "no port " << port << " in the state";
    return id;
}

void TempState::addSolqPorts(Json &state, int count) {
    for (int i = 0; i < count; ++i) {
        char name[24], id[24], pci[24];
        std::snprintf(name, sizeof name, "vmnic%d", 100 + i);
        std::snprintf(id, sizeof id, "53510000%08x", i);
        // There are 32 slots to a bus: i = 33 gives vmnic133 at 0000:61:01.0. The bus keeps to two
        // digits for counts up to 5120.
        std::snprintf(pci, sizeof pci, "0000:%02x:%02x.0", 0x60 + i / 32, i % 32);
        state["ports"].push_back({{"name", name},
                                  {"family", "solq"},
                                  {"device_id", id},
                                  {"pci", pci},
                                  {"mac", "02:4b:56:00:00:01"}});
    }
}

// A callback the drivers do not have gets a buffer of the smallest size, for the refusal.
size_t bufferSize(uint64_t callback) {
    const uint32_t size = korvel_RequestSize(callback);
    return size != 0 ? size : kPortRequestSize;
}

Signature::Signature(const std::string &family) : callbacks{}, sig{} {
    for (size_t i = 0; i < 4; ++i) {
        vmk_MgmtCallbackInfo &cb = callbacks[i];
        cb.location = VMK_MGMT_CALLBACK_KERNEL;
        cb.callback = nullptr;
        cb.synchronous = 1;
        cb.numParms = 2;
        cb.parmTypes[0] = VMK_MGMT_PARMTYPE_IN;
        cb.parmTypes[1] = VMK_MGMT_PARMTYPE_INOUT;
        cb.parmSizes[0] = 8;
        cb.callbackId = 16 + i;
        cb.parmSizes[1] = static_cast<vmk_uint32>(bufferSize(cb.callbackId));
    }
    sig.version = 0x01000314;
    std::snprintf(sig.name.string, sizeof sig.name.string, "%s_DrvMgmtToKernel", family.c_str());
    std::snprintf(sig.vendor.string, sizeof sig.vendor.string, "Vorka Corporation");
    sig.numCallbacks = 4;
    // Points into this same object, so a copied Signature would still refer to the callbacks of
    // its source.
    sig.callbacks = callbacks;
}

uint16_t Reply::le16(size_t at) const {
    return static_cast<uint16_t>(buffer.at(at) | buffer.at(at + 1) << 8);
}

uint32_t Reply::le32(size_t at) const {
    // The upper half is widened before the shift, as a set top bit would not fit a signed int.
    return static_cast<uint32_t>(le16(at)) | static_cast<uint32_t>(le16(at + 2)) << 16;
}

std::string Reply::text(size_t at, size_t width) const {
    std::string s;
    for (size_t i = at; i < at + width && buffer.at(i) != 0; ++i) {
        s += static_cast<char>(buffer[i]);
    }
    return s;
}

void putLe32(std::vector<uint8_t> &buffer, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) {
        buffer.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
    }
}

Channel::Channel(const std::string &family) {
    Signature s(family);
    status_ = vmk_MgmtUserInit(&s.sig, 0, &handle_);
}

Channel::~Channel() {
    if (handle_ != nullptr) {
        vmk_MgmtUserDestroy(handle_);
    }
}

Reply Channel::call(uint64_t callback, const DeviceId &id, uint32_t subcommand,
                    const std::function<void(std::vector<uint8_t> &)> &fill) const {
    Reply r;
    r.buffer.assign(bufferSize(callback), 0);
    putLe32(r.buffer, 0, subcommand);
    if (fill) {
        // Runs after the sub-command is written, so `fill` can also replace that word.
        fill(r.buffer);
    }
    DeviceId copy = id;
    r.platform = vmk_MgmtUserCallbackInvokeInt(handle_, 0, callback, 2, (void *)copy.data(),
                                               (void *)r.buffer.data());
    return r;
}

Process run(const std::vector<std::string> &argv, const std::vector<std::string> &env,
            unsigned timeoutSeconds) {
    Process p;
    char outName[] = "/tmp/korvel-simhost-out.XXXXXX";
    char errName[] = "/tmp/korvel-simhost-err.XXXXXX";
    // Output goes to files and not pipes: a child that prints a lot cannot block on a full pipe
    // while the parent waits for it.
    int out = mkstemp(outName);
    int err = mkstemp(errName);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        for (const std::string &e : env) {
            // putenv keeps the pointer instead of copying, which works because `env` outlives the
            // exec.
            putenv(const_cast<char *>(e.c_str()));
        }
        std::vector<char *> args;
        for (const std::string &a : argv) {
            args.push_back(const_cast<char *>(a.c_str()));
        }
        args.push_back(nullptr);
        alarm(timeoutSeconds); // kept across exec
        execv(args[0], args.data());
        // Reached only if the exec fails. _exit skips the exit handlers and stdio buffers
        // inherited from the test process.
        _exit(126);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    p.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    close(out);
    close(err);
    p.out = readFile(outName);
    p.err = readFile(errName);
    unlink(outName);
    unlink(errName);
    return p;
}

Process sim(const TempState &state, const std::vector<std::string> &args) {
    std::vector<std::string> argv{KORVEL_SIM_PATH, "--state", state.path()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

} // namespace simtest
