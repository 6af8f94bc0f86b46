// Port settings on the simulated host: korvelcli runs across several runs through korvel-sim
// esxcli, the states korvel-sim sets that make the drivers refuse, and what show reports.
#include "simhost_test.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace simtest {
namespace {

// Runs korvelcli as separate processes through the simulated esxcli and compares its whole output
// and exit status with what the drivers should answer. Each test starts from its own TempState,
// and a setting made by one run reaches the next only through that state, so the order of the runs
// within a test matters. Korvel-sim's own subcommands put the host into states that korvelcli then
// meets, and the saved JSON is read back to check what was kept. The driver test at the end goes
// without processes and sends its requests over a Channel.
const std::string kLinkListHeader = "vmnic    Link Privilege\n-------  ----------------\n";
const std::string kVfHeader =
    "\nVF ID\t\tTrusted\t\tSpoof Check\n-----\t\t-------\t\t-----------\n";
// Printed before the outcome is known: it precedes the success line and also the refusal of a TPID
// that is already set, so both expectations start with it.
const std::string kTpidWarning =
    "This action will configure TPID for outer VLANs. All underlying VFs will restart.\n\n";

// Takes args by value because the fixed words go in front of it: {"korvel.admin.link.list"}
// becomes esxcli --tool, the korvelcli path, --raw, korvel.admin.link.list.
Process esxcli(const TempState &state, std::vector<std::string> args) {
    args.insert(args.begin(), {"esxcli", "--tool", KORVELCLI_PATH, "--raw"});
    return sim(state, args);
}

// Passes every value as text, so that tests can also send IDs out of range, such as "260", and
// literal placeholders such as "{spoofchk}".
Process vfSet(const TempState &state, const char *port, const char *vf, const char *trusted,
              const char *spoofCheck) {
    return esxcli(
        state, {"korvel.sriovnic.vf.set", "-n", port, "-v", vf, "-t", trusted, "-s", spoofCheck});
}

// A failed ASSERT_EQ returns from this helper only. The calling test is marked failed but runs on,
// so later failures in it may just follow from this one.
void simOk(const TempState &state, const std::vector<std::string> &args) {
    Process p = sim(state, args);
    ASSERT_EQ(p.status, 0) << p.err;
}

// The result refers into the state passed in. With a temporary as argument, use it within the same
// expression; to keep it longer, store the state in a variable first. An unknown name throws,
// which GoogleTest reports as a failure of the test.
const Json &portOf(const Json &state, const std::string &name) {
    for (const Json &p : state["ports"]) {
        if (p["name"] == name) {
            return p;
        }
    }
    throw std::runtime_error("no port " + name);
}

// Builds the rows for VF 0 to count - 1. The trusted VF also has its spoof check off, the others
// are untrusted with it on; the default of -1 matches no row. For example, vfRows(4, 2) gives four
// rows, of which only row 2 reads true, false.
std::string vfRows(int count, int trustedVf = -1) {
    std::string rows;
    for (int k = 0; k < count; ++k) {
        rows +=
            std::to_string(k) + (k == trustedVf ? "\t\ttrue\t\tfalse\n" : "\t\tfalse\t\ttrue\n");
    }
    return rows;
}

TEST(SettingsFlow, LinkPrivilegeSetIsSeenByGetAndList) {
    TempState state;
    Process set = esxcli(state, {"korvel.admin.link.set", "-n", "vmnic2", "-p", "Enable"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, "Link privilege enabled for vmnic2\n");
    EXPECT_EQ(esxcli(state, {"korvel.admin.link.get", "-n", "vmnic2"}).out,
              "Link privilege enabled for vmnic2\n");
    // The value is taken in either case. Asking for what is already set is no error: the status
    // stays 0 and only the text differs.
    Process again = esxcli(state, {"korvel.admin.link.set", "-n", "vmnic2", "-p", "enable"});
    EXPECT_EQ(again.out, "No change required\n");
    EXPECT_EQ(again.status, 0);

    EXPECT_EQ(esxcli(state, {"korvel.admin.link.set", "-n", "vmnic0", "-p", "disable"}).out,
              "Link privilege disabled for vmnic0\n");
    Process list = esxcli(state, {"korvel.admin.link.list"});
    EXPECT_EQ(list.status, 0);
    // The rows of vmnic0 and vmnic2 show the two changes made above, the others the demo host as
    // it starts. Each row brings its own blank line in front.
    EXPECT_EQ(list.out, kLinkListHeader + "\nvmnic0   Disable\n" + "\nvmnic1   Disable\n" +
                            "\nvmnic2   Enable\n" + "\nvmnic3   Enable\n" + "\nvmnic4   Disable\n" +
                            "\nvmnic5   Disable\n" + "\nvmnic6   Enable\n");
}

TEST(SettingsFlow, LinkPrivilegeRefusedWhileDownOrUnderTps) {
    TempState state;
    // vmnic1's interface is down on the demo host.
    Process down = esxcli(state, {"korvel.admin.link.set", "-n", "vmnic1", "-p", "enable"});
    EXPECT_EQ(down.status, 4);
    EXPECT_EQ(down.out, "ERROR: Link privileges cannot be changed when the interface is down. "
                        "Retry after interface is up.\n");
    simOk(state, {"link", "set", "vmnic1", "--interface", "up"});
    EXPECT_EQ(esxcli(state, {"korvel.admin.link.set", "-n", "vmnic1", "-p", "enable"}).out,
              "Link privilege enabled for vmnic1\n");

    // TPS is a feature of the adapter: set through vmnic2, it holds for vmnic5 as well.
    simOk(state, {"link", "set", "vmnic2", "--tps", "on"});
    Process tps = esxcli(state, {"korvel.admin.link.set", "-n", "vmnic5", "-p", "enable"});
    EXPECT_EQ(tps.status, 1);
    EXPECT_EQ(tps.out, "Setting link privilege is not supported while the Total Port Shutdown "
                       "feature is enabled.\n");
    // Reading still works under TPS, and shows that the refused request changed nothing.
    EXPECT_EQ(esxcli(state, {"korvel.admin.link.get", "-n", "vmnic5"}).out,
              "Link privilege disabled for vmnic5\n");
    EXPECT_EQ(esxcli(state, {"korvel.admin.link.set", "-n", "vmnic0", "-p", "disable"}).status, 0);
    // Switched on through vmnic2 and off through vmnic5: both ports reach the one setting of their
    // adapter.
    simOk(state, {"link", "set", "vmnic5", "--tps", "off"});
    EXPECT_EQ(esxcli(state, {"korvel.admin.link.set", "-n", "vmnic5", "-p", "enable"}).status, 0);
    EXPECT_EQ(portOf(state.read(), "vmnic5")["link"]["privilege"], true);
}

TEST(SettingsFlow, TrustedVfWithSpoofCheckOffIsListed) {
    TempState state;
    Process set = vfSet(state, "vmnic5", "2", "true", "false");
    EXPECT_EQ(set.status, 0) << set.err;
    // This message ends without a newline, unlike those of the link commands, and the comparison
    // is exact.
    EXPECT_EQ(set.out, "Trusted mode is set to true and spoof check is set to false");
    // The literal {vfid} counts as no VF chosen, so all four VFs are listed, just as when -v is
    // left out below.
    Process all = esxcli(state, {"korvel.sriovnic.vf.get", "-n", "vmnic5", "-v", "{vfid}"});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.out, kVfHeader + vfRows(4, 2));
    EXPECT_EQ(esxcli(state, {"korvel.sriovnic.vf.get", "-n", "vmnic5", "-v", "2"}).out,
              kVfHeader + "2\t\ttrue\t\tfalse\n");

    // Back to the plain state: the driver keeps nothing for it.
    EXPECT_EQ(vfSet(state, "vmnic5", "2", "false", "{spoofchk}").status, 0);
    // Untrusting with the placeholder {spoofchk} also turned the spoof check on again: VF 2 reads
    // false, true like the rest.
    EXPECT_EQ(esxcli(state, {"korvel.sriovnic.vf.get", "-n", "vmnic5"}).out, kVfHeader + vfRows(4));
    EXPECT_TRUE(portOf(state.read(), "vmnic5")["vf_settings"].empty());

    // vmnic5 has four VFs with IDs from 0, so 4 is the first one out of range.
    Process invalid = vfSet(state, "vmnic5", "4", "true", "true");
    EXPECT_EQ(invalid.status, 255);
    EXPECT_EQ(invalid.out, "Invalid VF ID 4. VF ID should be in range 0 to 3");
}

TEST(SettingsFlow, PersistentTrustRefusesUntrusting) {
    TempState state;
    simOk(state, {"vf", "persistent-trust", "tolvn", "on"});
    Process refused = vfSet(state, "vmnic0", "1", "false", "true");
    EXPECT_EQ(refused.status, 128);
    EXPECT_EQ(refused.out, "ERROR: The VF cannot be set to untrusted mode when Persistent "
                           "Trusted VF mode is enabled in the driver\n");
    // The mode alone makes VF 1 read as trusted, though no request trusted it; its spoof check
    // stays on.
    EXPECT_EQ(esxcli(state, {"korvel.sriovnic.vf.get", "-n", "vmnic0", "-v", "1"}).out,
              kVfHeader + "1\t\ttrue\t\ttrue\n");
    // Only the tolvn driver is in that mode; trusting still works.
    EXPECT_EQ(vfSet(state, "vmnic0", "5", "true", "false").status, 0);
    EXPECT_EQ(vfSet(state, "vmnic2", "3", "false", "true").status, 0);
    simOk(state, {"vf", "persistent-trust", "tolvn", "off"});
    // The request refused at the start now passes, so it was the mode that stood in its way.
    EXPECT_EQ(vfSet(state, "vmnic0", "1", "false", "true").status, 0);
    EXPECT_EQ(state.read()["families"]["tolvn"]["persistent_trust"], false);
}

TEST(SettingsFlow, VfCountBeyondOneByte) {
    TempState state;
    simOk(state, {"vf", "count", "vmnic3", "300"});
    Process list = esxcli(state, {"korvel.sriovnic.vf.get", "-n", "vmnic3"});
    EXPECT_EQ(list.status, 0);
    // A count cut to one byte would be 300 - 256 = 44. The 256 rows and the warning show that the
    // full count arrives and that only the listing stops at ID 255.
    EXPECT_EQ(list.out, kVfHeader + vfRows(256) +
                            "WARNING: vmnic3 reports 300 VFs; only VF IDs 0 to 255 are listed\n");
    Process high = vfSet(state, "vmnic3", "260", "true", "true");
    EXPECT_EQ(high.status, 255);
    EXPECT_EQ(high.out, "Invalid VF ID 260. VF ID should be in range 0 to 255");
    // VF 4 (260's low byte) was left alone.
    EXPECT_TRUE(portOf(state.read(), "vmnic3")["vf_settings"].empty());

    // Fewer VFs drop the settings of those that went away.
    ASSERT_EQ(vfSet(state, "vmnic3", "200", "true", "true").status, 0);
    // With 100 VFs the IDs end at 99, so the entry just made for VF 200 has to go.
    simOk(state, {"vf", "count", "vmnic3", "100"});
    EXPECT_TRUE(portOf(state.read(), "vmnic3")["vf_settings"].empty());
    EXPECT_EQ(portOf(state.read(), "vmnic3")["vfs"], 100);
}

TEST(SettingsFlow, TpidChangeRestartsTheVfsAndIsReadBack) {
    TempState state;
    EXPECT_EQ(esxcli(state, {"korvel.qinq.tpid.get", "-n", "vmnic2"}).out, "0x8100\n");
    // The value may be given in either case and with or without 0x, as the calls below do; it is
    // reported in lower case with the prefix.
    Process set = esxcli(state, {"korvel.qinq.tpid.set", "-n", "vmnic2", "-s", "0x88A8"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, kTpidWarning + "Outer VLAN's TPID successfully set to 0x88a8\n");
    EXPECT_EQ(esxcli(state, {"korvel.qinq.tpid.get", "-n", "vmnic2"}).out, "0x88a8\n");

    Process same = esxcli(state, {"korvel.qinq.tpid.set", "-n", "vmnic2", "-s", "88a8"});
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.out, kTpidWarning + "The Outer VLAN TPID 0x88a8 is already set in the driver\n");
    EXPECT_EQ(esxcli(state, {"korvel.qinq.tpid.set", "-n", "vmnic2", "-s", "8100"}).status, 0);
    // vmnic3 has no VF to restart.
    EXPECT_EQ(esxcli(state, {"korvel.qinq.tpid.set", "-n", "vmnic3", "-s", "88a8"}).status, 0);

    // Two changes were accepted, to 0x88a8 and back to 0x8100, each restarting the VFs once. The
    // refused repeat between them adds nothing.
    EXPECT_EQ(portOf(state.read(), "vmnic2")["vf_restarts"], 2);
    EXPECT_EQ(portOf(state.read(), "vmnic3")["vf_restarts"], 0);
    EXPECT_EQ(portOf(state.read(), "vmnic3")["outer_tpid"], "0x88a8");
    Process show = sim(state, {"show"});
    EXPECT_NE(
        show.out.find("  vmnic2  off             up         off  off            0x8100      2\n"),
        std::string::npos)
        << show.out;
}

TEST(SettingsFlow, RssValuesSetByKorvelSimAreReported) {
    TempState state;
    // Values at the edges: 4294967295 is the largest unsigned 32-bit number, -3 must keep its
    // sign, and the modes text holds a blank and markup characters that must come through
    // unchanged.
    simOk(state,
          {"rss", "set", "vmnic0", "--supported", "no", "--max-queues", "4294967295", "--engines",
           "-3", "--modes", "NetQ & <DRSS>", "--defq-queues", "2", "--netq-queues", "0"});
    Process r = esxcli(state, {"korvel.rss.get", "-n", "vmnic0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Current support: Disabled\nRSS modes supported: None\nMaximum supported RSS "
                     "queues: 4294967295\nNumber of NetQ RSS Engines: -3 \nActive RSS modes: NetQ "
                     "& <DRSS>\nDefQ RSS Info:\n  Number of active queues: 2\nNetQ RSS Info:\n  "
                     "Number of active queues: 0\nFor additional information in the ENS mode, "
                     "please refer to the nsxdp-cli command.\n");
    // The demo ports report different values.
    EXPECT_NE(esxcli(state, {"korvel.rss.get", "-n", "vmnic4"}).out,
              esxcli(state, {"korvel.rss.get", "-n", "vmnic5"}).out);

    Process tooLong = sim(state, {"rss", "set", "vmnic0", "--modes", std::string(25, 'x')});
    EXPECT_EQ(tooLong.status, 1);
    EXPECT_NE(tooLong.err.find("--modes"), std::string::npos) << tooLong.err;
    // A set without any option is an error, not a run that quietly changes nothing.
    Process nothing = sim(state, {"rss", "set", "vmnic0"});
    EXPECT_EQ(nothing.status, 1);
}

TEST(SettingsFlow, VmdqLoopbackIsKeptPerPort) {
    TempState state;
    // Without -e the loopback is enabled.
    EXPECT_EQ(esxcli(state, {"korvel.misc.vmdqlb", "-n", "vmnic0"}).out,
              "Loopback traffic on the VMDQ VSIs successfully enabled.\n");
    EXPECT_EQ(esxcli(state, {"korvel.misc.vmdqlb", "-n", "vmnic6", "-e", "False"}).out,
              "Loopback traffic on the VMDQ VSIs successfully disabled.\n");
    // Read once after both runs, so it also shows that setting vmnic6 left vmnic0 as it was.
    const Json saved = state.read();
    EXPECT_EQ(portOf(saved, "vmnic0")["vmdq_loopback"], true);
    EXPECT_EQ(portOf(saved, "vmnic6")["vmdq_loopback"], false);
}

TEST(SettingsState, HandEditedSettingsAreChecked) {
    struct Case {
        const char *what;
        std::function<void(Json &)> edit;
        const char *message;
    } cases[] = {
        {"modes text", [](Json &j) { j["ports"][0]["rss"]["active_modes"] = std::string(25, 'm'); },
         "ports[0].rss.active_modes"},
        {"TPID", [](Json &j) { j["ports"][2]["outer_tpid"] = "8100"; }, "ports[2].outer_tpid"},
        {"VF beyond the count",
         [](Json &j) {
             // The inner braces form an object and Json::array wraps it, giving [{"vf": 8}].
             j["ports"][0]["vf_settings"] = Json::array({{{"vf", 8}}});
         },
         "ports[0].vf_settings[0]"},
        {"unknown key", [](Json &j) { j["ports"][0]["link"]["speed"] = 1; }, "ports[0].link"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new state for each case, so that an earlier bad edit cannot cause this one's error.
        TempState state;
        state.editDemo(c.edit);
        // Even show, which sets nothing, must refuse a bad state. Only the JSON path is looked for
        // in the error, so its wording may change.
        Process p = sim(state, {"show"});
        EXPECT_EQ(p.status, 1);
        EXPECT_NE(p.err.find(c.message), std::string::npos) << p.err;
    }
}

TEST(SettingsDriver, RequestsAboutVfsTheDriverDoesNotHave) {
    TempState state;
    Channel solq("solq");
    const DeviceId vmnic3 = state.deviceId("vmnic3"); // no VFs
    Reply read = solq.call(19, vmnic3, 6, [](std::vector<uint8_t> &b) { b[6] = 0; });
    EXPECT_EQ(read.status(), kDrvErrNotFound);
    Reply set = solq.call(19, vmnic3, 5, [](std::vector<uint8_t> &b) { b[4] = 1; });
    EXPECT_EQ(set.status(), kDrvErrNotFound);
    // Outer TPID values other than the two standard ones are refused.
    Reply tpid =
        solq.call(19, vmnic3, 10, [](std::vector<uint8_t> &b) { b[4] = 0x00, b[5] = 0x91; });
    // Read low byte first, 0x00 and 0x91 make 0x9100, which is neither 0x8100 nor 0x88a8.
    EXPECT_EQ(tpid.status(), kDrvErrNotSupported);
    Channel tolvn("tolvn");
    EXPECT_EQ(tolvn.call(19, state.deviceId("vmnic0"), 10).status(), kDrvErrNotSupported);
}

TEST(SettingsSim, NewSubcommandsHaveHelp) {
    TempState state;
    // The first element names its type because the type of the whole braced list is deduced from
    // it. args is a copy, as the list's elements are const and --help is appended.
    for (std::vector<std::string> args : {std::vector<std::string>{"link"},
                                          {"link", "set"},
                                          {"rss"},
                                          {"rss", "set"},
                                          {"vf"},
                                          {"vf", "count"},
                                          {"vf", "persistent-trust"}}) {
        args.push_back("--help");
        Process p = sim(state, args);
        EXPECT_EQ(p.status, 0) << args[0];
        EXPECT_NE(p.out.find("Usage"), std::string::npos) << p.out;
    }
    Process bad = sim(state, {"link", "set", "vmnic0", "--tps", "yes"});
    EXPECT_NE(bad.status, 0);
    // Well-formed options but no such port: the error has to name the port that was asked for.
    Process unknown = sim(state, {"link", "set", "vmnic99", "--privilege", "on"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("no port named vmnic99"), std::string::npos) << unknown.err;
}

} // namespace
} // namespace simtest
