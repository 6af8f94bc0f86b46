/*
 * Scripts the replies a test wants from the drivers, runs the tool and checks its text, exit
 * status and requests. Rules are JSON objects made from a reply and the request it answers, and a
 * host script carries them into the run. Afterwards the recorded calls are cut down to the
 * command's own, each paired with the last reply on its callback. The expected buffer is derived
 * from that reply, so bytes that a request should leave alone are checked as well.
 */
#include "settings_harness.h"

#include <gtest/gtest.h>

namespace e2e {

// These strings are constructed at run time, so a namespace-scope object in another file must not
// copy them while it is being initialized; build such tables on first use.
const std::string kMissing = "ERROR: Missing parameter input\n";
const std::string kNotFound = "ERROR: Vmnic specified doesn't exist or is unsupported\n";
const std::string kTps =
    "Setting link privilege is not supported while the Total Port Shutdown feature is enabled.\n";

std::string kernelMessage(int status) {
    return "ERROR: Unable to get/set info from the kernel, Status: " + std::to_string(status) +
           ".\n";
}

std::string driverMessage(int status) {
    return "ERROR: Unable to get/set info from the driver, Status: " + std::to_string(status) +
           ",\n";
}

std::vector<SentRequest> settingsCalls(const Outcome &r) {
    std::vector<Call> all = invokes(r);
    size_t start = 0;
    // Each start-up request found moves the start further, so the last one decides. With 17/3
    // answered at index 4 and 16/8 at index 5, the command's requests begin at 6.
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].callback == 18 && all[i].sub == 0) {
            start = i + 1;
        }
        if (all[i].callback == 17 && all[i].sub == 3) {
            start = i + 1;
            // The driver status of this reply is read at offset 504. After a failed request the
            // next 16/8 is not skipped, as it would be the command's own.
            const bool answered = all[i].ret == 0 && le32(all[i].reply, 504) == 0;
            if (answered && i + 1 < all.size() && all[i + 1].callback == 16 &&
                all[i + 1].sub == 8) {
                start = i + 2;
            }
        }
    }
    std::vector<SentRequest> out;
    for (size_t i = start; i < all.size(); ++i) {
        SentRequest s{all[i], zeros(all[i].sent.size())};
        // Searches backwards through start-up as well and compares the callback alone, so the
        // reply may be another port's. The decrement in the condition keeps the unsigned index
        // from wrapping at 0.
        for (size_t j = i; j-- > 0;) {
            if (all[j].callback == all[i].callback) {
                s.before = all[j].reply;
                break;
            }
        }
        out.push_back(s);
    }
    return out;
}

Bytes expectedSend(const Bytes &before, uint32_t sub,
                   const std::vector<std::pair<size_t, Bytes>> &fields) {
    Bytes want = patched(before, 0, le32Bytes(sub));
    for (const auto &[at, bytes] : fields) {
        want = patched(want, at, bytes);
    }
    return want;
}

void expectRequest(const SentRequest &s, uint64_t callback, uint32_t sub, int deviceKey,
                   const Bytes &sent) {
    EXPECT_EQ(s.call.callback, callback);
    EXPECT_EQ(s.call.sub, sub);
    EXPECT_EQ(s.call.device, devId(deviceKey));
    // Compared as hex text so that a mismatch can be read in the failure message.
    EXPECT_EQ(hexOf(s.call.sent), hexOf(sent));
}

json onPort(const std::string &name, uint64_t callback, uint32_t sub, json reply) {
    json r = {{"callback", callback}, {"sub", sub}, {"port", name}};
    // Keys in the reply replace those set above.
    r.update(reply);
    return r;
}

json replyWith(int32_t status, const std::vector<std::pair<size_t, Bytes>> &writes, int ret) {
    // An explicit array, since a default json value would be null when there are no writes.
    json w = json::array();
    for (const auto &[at, bytes] : writes) {
        w.push_back({{"at", at}, {"hex", hexOf(bytes)}});
    }
    return {{"status", status}, {"ret", ret}, {"writes", w}};
}

json vfHost(int vfs, json rules) {
    return {{"families",
             {{"tolvn", {{"ports", {port("vmnic0", 0, -1, -1, 2)}}}},
              {"solq", {{"ports", {port("vmnic2", 2, -1, -1, vfs)}}}},
              {"tolvn-ens", {{"ports", {port("vmnic6", 6, -1, -1, 4)}}}}}},
            {"rules", rules}};
}

json countReply(const std::string &port, json reply) {
    json r = onPort(port, 16, 8, reply);
    // Start-up already sends each port one 16/8 request; the reply is meant for the second, so
    // that a failure hits the command and not start-up.
    r["nth"] = 2;
    return r;
}

Bytes zeros(size_t n) {
    return Bytes(n, 0);
}

Bytes le16Bytes(uint16_t v) {
    // Low byte first: 0x88a8 becomes a8 88.
    return {uint8_t(v), uint8_t(v >> 8)};
}

void expectRefusals(const json &host, const std::string &command,
                    const std::vector<Refusal> &cases) {
    for (const Refusal &c : cases) {
        SCOPED_TRACE(command + json(c.options).dump());
        std::vector<std::string> args = {command};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Outcome r = run(host, args);
        expectRun(r, c.text, 255);
        // Start-up requests may have gone out; only the command's own must be absent.
        EXPECT_TRUE(settingsCalls(r).empty());
    }
}

void expectStatusCases(const std::function<json(const json &reply)> &host,
                       const std::vector<std::string> &args, const std::vector<StatusCase> &cases,
                       size_t calls) {
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.ret) + "/" + std::to_string(c.status));
        Outcome r = run(host(replyWith(c.status, {}, c.ret)), args);
        expectRun(r, c.text, c.exit);
        EXPECT_EQ(settingsCalls(r).size(), calls);
    }
}

json settingsHost(json rules) {
    json host = demoHost();
    host["rules"] = rules;
    // Fills offsets 20 to 103 and goes after the caller's rules.
    host["rules"].push_back({{"callback", 16},
                             {"sub", 8},
                             {"port", "vmnic6"},
                             {"writes", {{{"at", 20}, {"fill", 0x7e}, {"len", 84}}}}});
    return host;
}

} // namespace e2e
