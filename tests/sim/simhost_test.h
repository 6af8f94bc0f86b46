// Shared pieces of the simulated-host tests: a private state file per test, the signature and
// requests as korvelcli sends them, and running korvel-sim or korvelcli as a process.
#ifndef KORVEL_TESTS_SIM_SIMHOST_TEST_H
#define KORVEL_TESTS_SIM_SIMHOST_TEST_H

#include "vmk_mgmt.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace simtest {

using Json = nlohmann::ordered_json;
using DeviceId = std::array<uint8_t, 8>;

// Driver status codes and platform statuses the simulated host answers with.
constexpr uint32_t kDrvOk = 0;
constexpr uint32_t kDrvErrMgmt = 1;
constexpr uint32_t kDrvErrNotSupported = 4;
constexpr uint32_t kDrvErrDeviceUnsupported = 16;
constexpr uint32_t kDrvErrNotFound = 1024;
constexpr int kPlatNoSuchInterface = 2;
constexpr int kPlatStateUnusable = 5;
constexpr int kPlatBadHandle = 9;
constexpr int kPlatBadAddress = 14;
constexpr int kPlatInvalid = 22;

std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &text);

// A fresh folder with KORVEL_SIMHOST naming host.json in it (not yet created); removed with
// everything in it at the end of the test.
class TempState {
  public:
    TempState();
    ~TempState();
    const std::string &dir() const { return dir_; }
    const std::string &path() const { return path_; }

    Json read() const;
    void write(const Json &state) const;
    // Creates the demo host through the library (one open and close), then lets `edit`
    // change its JSON.
    void editDemo(const std::function<void(Json &)> &edit) const;
    DeviceId deviceId(const std::string &port) const;
    // Adds `count` solq ports vmnic100 onwards, each on an adapter of its own, to a host's
    // JSON: a big host.
    static void addSolqPorts(Json &state, int count);

  private:
    std::string dir_;
    std::string path_;
};

// The signature of one family exactly as korvelcli sends it; tests change fields to break it.
struct Signature {
    vmk_MgmtCallbackInfo callbacks[4];
    vmk_MgmtApiSignature sig;
    explicit Signature(const std::string &family);
};

struct Reply {
    int platform = 0;
    std::vector<uint8_t> buffer;

    uint32_t status() const { return le32(buffer.size() - 4); }
    uint16_t le16(size_t at) const;
    uint32_t le32(size_t at) const;
    // Up to the first NUL inside the field.
    std::string text(size_t at, size_t width) const;
};

size_t bufferSize(uint64_t callback);

// One open channel of a family, destroyed at the end of its scope.
class Channel {
  public:
    explicit Channel(const std::string &family);
    ~Channel();
    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;

    int openStatus() const { return status_; }
    vmk_MgmtUserHandle handle() const { return handle_; }

    // Sends `subcommand` on `callback` for `id`, in a buffer of the callback's size that
    // `fill` may prepare (it starts as zeros, the sub-command word already written).
    Reply call(uint64_t callback, const DeviceId &id, uint32_t subcommand,
               const std::function<void(std::vector<uint8_t> &)> &fill = {}) const;

  private:
    vmk_MgmtUserHandle handle_ = nullptr;
    int status_ = -1;
};

void putLe32(std::vector<uint8_t> &buffer, size_t at, uint32_t value);

struct Process {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs argv[0] with the arguments; `env` entries ("NAME=value") are added to the environment.
// With a timeout, a process still running after that many seconds is ended by SIGALRM
// (status 142).
Process run(const std::vector<std::string> &argv, const std::vector<std::string> &env = {},
            unsigned timeoutSeconds = 0);
// korvel-sim --state <state> args...
Process sim(const TempState &state, const std::vector<std::string> &args);

} // namespace simtest

#endif
