// Pieces shared by the end-to-end tests of the port settings commands: the requests a
// command sent after start-up, the buffer each one went out over, and reply rules.
#ifndef KORVEL_TESTS_E2E_SETTINGS_HARNESS_H
#define KORVEL_TESTS_E2E_SETTINGS_HARNESS_H

#include "harness.h"

#include <functional>
#include <string>
#include <vector>

namespace e2e {

// A command's own request, with the buffer as the previous exchange on its callback left it
// (zeros when there was none).
struct SentRequest {
    Call call;
    Bytes before;
};

// The requests made after start-up. Unlike commandCalls(), a command's own port
// information request (16/8) counts: start-up ends with the last device information
// request and the port information request that followed it when it succeeded.
std::vector<SentRequest> settingsCalls(const Outcome &r);

// `before` with the sub-command word and the fields a request writes.
Bytes expectedSend(const Bytes &before, uint32_t sub,
                   const std::vector<std::pair<size_t, Bytes>> &fields = {});

// Asserts one request: callback, sub-command, port, and the whole buffer as sent.
void expectRequest(const SentRequest &s, uint64_t callback, uint32_t sub, int deviceKey,
                   const Bytes &sent);

// A rule for `port`'s requests of callback/sub, with `reply` merged in.
json onPort(const std::string &name, uint64_t callback, uint32_t sub, json reply = json::object());
// A reply with the given status and bytes written at offsets.
json replyWith(int32_t status, const std::vector<std::pair<size_t, Bytes>> &writes, int ret = 0);

// solq vmnic2 with `vfs` VFs, tolvn vmnic0 with 2, tolvn-ens vmnic6 with 4.
json vfHost(int vfs, json rules = json::array());
// The VF commands' VF count: the port information request after start-up's.
json countReply(const std::string &port, json reply);

Bytes zeros(size_t n);
Bytes le16Bytes(uint16_t v);

// The demo script (harness demoHost()) with `rules`, and rubbish left in the port request
// buffer by the last start-up reply (vmnic6), so a request that does not clear shows it.
json settingsHost(json rules = json::array());

// A command refused before it sends anything: its options, its text, exit status 255.
struct Refusal {
    std::vector<std::string> options;
    std::string text;
};
void expectRefusals(const json &host, const std::string &command,
                    const std::vector<Refusal> &cases);

// How a command reports one outcome of a request: the call's return value and the driver
// status the reply carries, then the whole text and the exit status.
struct StatusCase {
    int ret;
    int32_t status;
    std::string text;
    int exit;
};
// Runs `args` once per case, on the script `host` builds around the case's reply, and
// asserts the document, the exit status and that `calls` requests were made.
void expectStatusCases(const std::function<json(const json &reply)> &host,
                       const std::vector<std::string> &args, const std::vector<StatusCase> &cases,
                       size_t calls);

// The standard texts of the status fold.
extern const std::string kMissing;
extern const std::string kNotFound;
extern const std::string kTps;
std::string kernelMessage(int status);
std::string driverMessage(int status);

} // namespace e2e

#endif
