// How every single-port settings command reports a failed request: a kernel failure and the
// driver statuses with a message of their own, folded the one shared way, each command's text
// around it, and the statuses a command answers in its own words.

#include "settings_harness.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

const std::string kUnsupportedDevice = "ERROR: Device is not supported!\n";
const std::string kRestart =
    "This action will configure TPID for outer VLANs. All underlying VFs will restart.\n\n";

// The shared outcomes: call status, driver status, the fold's message and the exit status.
// Made on first use: the texts come from another file's constants.
const std::vector<StatusCase> &shared() {
    static const std::vector<StatusCase> cases = {
        {-1, 0, kernelMessage(-1), 255},
        {0, 1, driverMessage(1), 1},
        {0, 4, "", 4},
        {0, 16, kUnsupportedDevice, 16},
        {0, 256, kTps, 1},
        {0, 4096, "ERROR: Reset in progress.\n", 1},
    };
    return cases;
}

struct Command {
    const char *name;
    std::vector<std::string> args;
    std::function<json(const json &reply)> host; // the scripted host around the failing reply
    size_t calls;                                // requests made, the failing one included
    // The command's text around the fold's message; `result` is what the command ends with.
    std::function<std::string(const std::string &message, int result)> wrap;
    std::vector<StatusCase> own; // statuses the command reports otherwise, and further cases
};

std::function<json(const json &)> failing(const char *port, uint64_t callback, uint32_t sub) {
    return [=](const json &reply) { return settingsHost({onPort(port, callback, sub, reply)}); };
}

std::string asIs(const std::string &message, int) {
    return message;
}

// The result the command ends with: the call's status when it failed, else the driver's.
int resultOf(const StatusCase &c) {
    return c.ret != 0 ? c.ret : c.status;
}

const std::vector<Command> &commands() {
    static const std::string rss = "vmnic3 - ERROR: Unable to get RSS information, Status = ";
    static const std::string vmdq = "ERROR: Unable to update the VMDQ VSIs loopback, status = ";
    static const std::string noFecFirmware = "This setting is unsupported by Firmware\n";
    static const std::vector<Command> table = {
        {"fec.get",
         {"korvel.fec.get", "-n", "vmnic2"},
         failing("vmnic2", 16, 4),
         1,
         asIs,
         {
             {0, 4, "ERROR: Device vmnic2 is not supported!\n", 4},
             // The fold and the exit status: the low eight bits, never 0 for a failure.
             {-1, 16, kernelMessage(-1), 255},
             {5, 0, kernelMessage(5), 5},
             {256, 4, kernelMessage(256), 1},
             {-256, 0, kernelMessage(-256), 1},
             {0, 2, driverMessage(2), 2},
             {0, 3, driverMessage(3), 3},
             {0, 8, driverMessage(8), 8},
             {0, 64, driverMessage(64), 64},
             {0, 128, driverMessage(128), 128},
             {0, 260, driverMessage(260), 4},
             {0, 512, driverMessage(512), 1},
             {0, 1024, driverMessage(1024), 1},
             {0, -1, driverMessage(-1), 255},
             {0, 0x12345600, driverMessage(0x12345600), 1},
             {0, 2048, "", 1},
         }},
        {"fec.set",
         {"korvel.fec.set", "-n", "vmnic2", "-m", "Auto-FEC"},
         failing("vmnic2", 16, 5),
         1,
         asIs,
         {
             // No line end: the envelope's closing tag follows on the same line.
             {0, 4, "Requested FEC mode is not supported. Refer to dmesg for more details.", 4},
             {0, 2048, "", 1},
             {0, 64, driverMessage(64), 64},
             {-1, 4, kernelMessage(-1), 255},
         }},
        {"fec.AllowNoFECModulesInAuto.on",
         {"korvel.fec.AllowNoFECModulesInAuto.on", "-n", "vmnic3"},
         failing("vmnic3", 16, 18),
         1,
         asIs,
         {{0, 4, noFecFirmware, 4}, {-1, 4, kernelMessage(-1), 255}}},
        {"fec.AllowNoFECModulesInAuto.off",
         {"korvel.fec.AllowNoFECModulesInAuto.off", "-n", "vmnic3"},
         failing("vmnic3", 16, 18),
         1,
         asIs,
         {{0, 4, noFecFirmware, 4}}},
        {"admin.link.get",
         {"korvel.admin.link.get", "-n", "vmnic0"},
         failing("vmnic0", 16, 7),
         1,
         asIs,
         {{0, 8, driverMessage(8), 8}, {5, 0, kernelMessage(5), 5}}},
        {"admin.link.set, the read",
         {"korvel.admin.link.set", "-n", "vmnic2", "-p", "on"},
         failing("vmnic2", 16, 7),
         1,
         asIs,
         {{0, 64, driverMessage(64), 64}}},
        {"admin.link.set, the change",
         {"korvel.admin.link.set", "-n", "vmnic2", "-p", "enable"},
         [](const json &reply) {
             return settingsHost({onPort("vmnic2", 16, 7, replyWith(0, {{4, {0}}})),
                                  onPort("vmnic2", 16, 6, reply)});
         },
         2,
         asIs,
         {
             {0, 4,
              "ERROR: Link privileges cannot be changed when the interface is down. Retry after "
              "interface is up.\n",
              4},
             {0, 2048, "", 1},
             {-1, 4, kernelMessage(-1), 255},
         }},
        {"rss.get",
         {"korvel.rss.get", "-n", "vmnic3"},
         failing("vmnic3", 16, 14),
         1,
         [](const std::string &message, int result) {
             return message + rss + std::to_string(result) + "\n";
         },
         {{0, 2048, rss + "2048\n", 1}, {0, 64, driverMessage(64) + rss + "64\n", 64}}},
        {"misc.vmdqlb",
         {"korvel.misc.vmdqlb", "-n", "vmnic1", "-e", "false"},
         failing("vmnic1", 16, 9),
         1,
         [](const std::string &message, int result) {
             return message + vmdq + std::to_string(result) + "\n";
         },
         {{0, 2, driverMessage(2) + vmdq + "2\n", 2}}},
        {"qinq.tpid.get",
         {"korvel.qinq.tpid.get", "-n", "vmnic2"},
         failing("vmnic2", 19, 11),
         1,
         asIs,
         {{0, 512, driverMessage(512), 1}, {-3, 0, kernelMessage(-3), 253}}},
        {"qinq.tpid.set",
         {"korvel.qinq.tpid.set", "-n", "vmnic2", "-s", "0x88A8"},
         failing("vmnic2", 19, 10),
         1,
         [](const std::string &message, int) {
             return kRestart + message + "ERROR: Outer VLAN's TPID set failure\n";
         },
         {
             // Its own line, and no failure line after it.
             {0, 512, kRestart + "The Outer VLAN TPID 0x88a8 is already set in the driver\n", 1},
             {0, 2048, kRestart + "ERROR: Outer VLAN's TPID set failure\n", 1},
             {0, 513, kRestart + driverMessage(513) + "ERROR: Outer VLAN's TPID set failure\n", 1},
         }},
        {"sriovnic.vf.set, the VF count",
         {"korvel.sriovnic.vf.set", "-n", "vmnic2", "-v", "1", "-t", "false", "-s", "true"},
         [](const json &reply) { return vfHost(8, {countReply("vmnic2", reply)}); },
         1,
         asIs,
         {}},
        {"sriovnic.vf.set, the change",
         {"korvel.sriovnic.vf.set", "-n", "vmnic2", "-v", "1", "-t", "false", "-s", "true"},
         [](const json &reply) { return vfHost(8, {onPort("vmnic2", 19, 5, reply)}); },
         2,
         asIs,
         {
             // Looked at before the status fold, with a message of its own.
             {0, 128,
              "ERROR: The VF cannot be set to untrusted mode when Persistent Trusted VF mode is "
              "enabled in the driver\n",
              128},
             {0, 64, driverMessage(64), 64},
             {0, 512, driverMessage(512), 1},
             {3, 0, kernelMessage(3), 3},
         }},
        {"sriovnic.vf.get, the VF count",
         {"korvel.sriovnic.vf.get", "-n", "vmnic0", "-v", "1"},
         [](const json &reply) { return vfHost(8, {countReply("vmnic0", reply)}); },
         1,
         asIs,
         {{7, 0, kernelMessage(7), 7}}},
    };
    return table;
}

TEST(StatusTable, EverySinglePortCommand) {
    for (const Command &command : commands()) {
        SCOPED_TRACE(command.name);
        std::vector<StatusCase> cases;
        for (const StatusCase &common : shared()) {
            StatusCase c = common;
            c.text = command.wrap(common.text, resultOf(common));
            for (const StatusCase &own : command.own) {
                if (own.ret == common.ret && own.status == common.status) {
                    c = own;
                }
            }
            cases.push_back(c);
        }
        for (const StatusCase &own : command.own) {
            bool isShared = false;
            for (const StatusCase &s : shared()) {
                isShared = isShared || (own.ret == s.ret && own.status == s.status);
            }
            if (!isShared) {
                cases.push_back(own);
            }
        }
        expectStatusCases(command.host, command.args, cases, command.calls);
    }
}

} // namespace
} // namespace e2e
