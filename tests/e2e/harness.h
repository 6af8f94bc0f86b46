// Runs the built korvelcli as esxcli would, on the scripted platform, and gives the test
// the document, standard error, the exit status and every management call made.
#ifndef KORVEL_TESTS_E2E_HARNESS_H
#define KORVEL_TESTS_E2E_HARNESS_H

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

using nlohmann::json;
using Bytes = std::vector<uint8_t>;

// One recorded management call.
struct Call {
    std::string kind;   // "init", "invoke" or "destroy"
    std::string family; // family of the handle (or of the signature for init)
    uint64_t callback = 0;
    uint32_t sub = 0;
    std::string device; // hex of the 8-byte device id
    Bytes sent;         // request buffer as the tool sent it
    Bytes reply;        // the same buffer after the scripted driver answered
    int ret = 0;
    json raw;
};

struct Outcome {
    std::string out;
    std::string err;
    bool exited = false;
    int status = -1; // exit status, or the signal number when !exited
    std::vector<Call> calls;
    bool wellFormed = false;
    std::string xmlError;
    std::string text; // character data of the string element, as a parser reads it
};

// A folder of the test bound at a fixed host path for one run ("/scratch/core"); an empty
// source mounts a fresh tmpfs with `tmpfsOptions` there instead (e.g. "size=8k").
struct HostFolder {
    std::string target;
    std::string source;
    std::string tmpfsOptions;
};

struct RunOptions {
    std::string argv1 = "korvel-plugin";
    // Non-empty: the tool runs in a private mount namespace with these folders.
    std::vector<HostFolder> folders;
    std::vector<std::string> env;     // extra NAME=value entries
    std::vector<std::string> preload; // libraries preloaded after the scripted platform
};

// Whether folders can be bound here (root, or unprivileged user namespaces); `why` says what
// is missing, for the skip message.
bool hostFoldersAvailable(std::string &why);
// Skips the test, saying why, when folders cannot be bound.
#define E2E_REQUIRE_HOST_FOLDERS()                                                                 \
    do {                                                                                           \
        std::string why_;                                                                          \
        if (!e2e::hostFoldersAvailable(why_)) {                                                    \
            GTEST_SKIP() << "cannot bind folders at fixed host paths: " << why_;                   \
        }                                                                                          \
    } while (0)

Outcome run(const json &script, const std::vector<std::string> &args, const RunOptions &options);

// argv[0] is the tool path, argv[1] the host's placeholder, argv[2...] is `args`.
Outcome run(const json &script, const std::vector<std::string> &args,
            const std::string &argv1 = "korvel-plugin");
// The whole command line after argv[0], for runs with fewer than three entries.
Outcome runArgv(const json &script, const std::vector<std::string> &afterArgv0);

// The whole document around the text of the string element.
std::string doc(const std::string &text);

// Asserts the whole document, the exit status and standard error (empty by default).
void expectRun(const Outcome &r, const std::string &text, int exitStatus,
               const std::string &err = "");

// Short forms of the calls: "init tolvn 0", "solq 18/0 0000000000000000", "destroy solq".
std::vector<std::string> trace(const Outcome &r);
std::vector<Call> invokes(const Outcome &r);
// The invokes after the last start-up request (port list, device and port information).
std::vector<Call> commandCalls(const Outcome &r);

// The query buffer as the exchange before the command left it (the last port list).
Bytes queryBeforeCommand(const Outcome &r);
// The one request of the module commands: callback 18 for the port, only the sub-command word
// (1) written; every other byte goes out as it was left.
void expectOneModuleRead(const Outcome &r, const std::string &family, int id);

// Script pieces.
std::string devId(int k);
json port(const std::string &name, int k, int requested = -1, int active = -1, int vfs = 0);
// tolvn vmnic0/1, pirk vmnic7, solq vmnic2/3, tolvn-ens vmnic6; marvek and marvek-ens absent.
json demoHost();
// The demo host with these rules.
json hostWith(json rules);

Bytes hexBytes(const std::string &hex);
uint32_t le32(const Bytes &b, size_t at);
// The buffer `before` with `patch` written at `at`.
Bytes patched(Bytes before, size_t at, const Bytes &patch);
Bytes le32Bytes(uint32_t v);
// Lower-case hex digits of the bytes, as the scripts take them.
std::string hexOf(const Bytes &b);

} // namespace e2e

#endif
