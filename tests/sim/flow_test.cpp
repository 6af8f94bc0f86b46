// korvelcli on the simulated host through korvel-sim esxcli, one process run per command as on
// a real host: changes made by one run are seen by the next, and injected faults reach the
// administrator as the tool's messages and exit status.
#include "simhost_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace simtest {
namespace {

// Each test sets up a TempState, runs processes against it and compares their exact output and
// exit status, often followed by a look at the saved state. This helper puts the fixed wrapper
// arguments in front of a tool command, and --raw lets the dotted command name through as given.
// Faults are added by a process of their own, so a rule has to survive in the state file before
// the tool run meets it. A parameterised table pairs one fault with one command and the expected
// result; the tests after it cover a host without drivers, a broken state file and a standard
// output that cannot be written.
Process esxcli(const TempState &state, std::vector<std::string> args) {
    args.insert(args.begin(), {"esxcli", "--tool", KORVELCLI_PATH, "--raw"});
    return sim(state, args);
}

// Ends with one line feed while every row starts with another, so plain concatenation gives the
// blank line the tool prints before each row.
std::string listHeader() {
    return "vmnic    Requested FEC  FEC\n-------  -------------  -----\n";
}

// The widths are minimums: "Auto-FEC" gets five leading blanks in the 13-wide column,
// "FC-FEC/BASE-R" fills it exactly, and "RS-FEC" with its six characters is printed whole in the
// 5-wide one.
std::string listRow(const char *vmnic, const char *requested, const char *active) {
    char row[128];
    std::snprintf(row, sizeof row, "\n%7s  %13s  %5s\n", vmnic, requested, active);
    return row;
}

// Returns void because ASSERT_EQ leaves the function with a plain return. A failed assertion ends
// this helper only; the calling test is marked as failed but runs on.
void addFault(const TempState &state, const std::vector<std::string> &args) {
    std::vector<std::string> all{"fault", "add"};
    all.insert(all.end(), args.begin(), args.end());
    Process p = sim(state, all);
    ASSERT_EQ(p.status, 0) << p.err;
}

TEST(Flow, FecListShowsTheDemoHost) {
    TempState state;
    Process p = esxcli(state, {"korvel.fec.list"});
    EXPECT_EQ(p.status, 0) << p.err;
    // The comparison covers the whole text, so a missing, extra or reordered row fails. The demo
    // host also has vmnic7, a pirk port, which the tool does not list.
    EXPECT_EQ(p.out,
              listHeader() + listRow("vmnic0", "Auto-FEC", "RS-FEC") +
                  listRow("vmnic1", "FC-FEC/BASE-R", "FC-FEC/BASE-R") +
                  listRow("vmnic2", "RS-FEC", "RS-FEC") + listRow("vmnic3", "Auto-FEC", "RS-FEC") +
                  listRow("vmnic4", "No-FEC", "No-FEC") + listRow("vmnic5", "Auto-FEC", "RS-FEC") +
                  listRow("vmnic6", "FC-FEC/BASE-R", "FC-FEC/BASE-R"));
    EXPECT_EQ(p.err, "");
}

TEST(Flow, FecSetIsSeenByTheNextRuns) {
    TempState state;
    // Mode names are accepted in lower case here and in upper case further down, and the tool
    // answers with its own spelling.
    Process set = esxcli(state, {"korvel.fec.set", "-n", "vmnic4", "-m", "rs-fec"});
    EXPECT_EQ(set.status, 0);
    EXPECT_EQ(set.out, "Requested FEC mode set to: RS-FEC\n");
    Process get = esxcli(state, {"korvel.fec.get", "-n", "vmnic4"});
    EXPECT_EQ(get.status, 0);
    EXPECT_EQ(get.out, "\nRequested FEC Mode: RS-FEC FEC Mode: RS-FEC\n");

    EXPECT_EQ(esxcli(state, {"korvel.fec.set", "-n", "vmnic1", "-m", "AUTO-FEC"}).status, 0);
    Process list = esxcli(state, {"korvel.fec.list"});
    // Requesting Auto-FEC on vmnic1 changes the requested column only; its active mode stays
    // FC-FEC/BASE-R, while on vmnic4 both columns changed. Searching for two joined rows also
    // shows that vmnic2 still follows directly and was not touched.
    EXPECT_NE(list.out.find(listRow("vmnic1", "Auto-FEC", "FC-FEC/BASE-R") +
                            listRow("vmnic2", "RS-FEC", "RS-FEC")),
              std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find(listRow("vmnic4", "RS-FEC", "RS-FEC")), std::string::npos) << list.out;
}

TEST(Flow, RefusalsOfTheDriverReachTheAdministrator) {
    TempState state;
    // No fault is injected here: vmnic5 supports RS-FEC and Auto-FEC only, so the simulated driver
    // itself turns No-FEC down. The read that follows shows that the refused set changed neither
    // mode.
    Process unsupported = esxcli(state, {"korvel.fec.set", "-n", "vmnic5", "-m", "No-FEC"});
    EXPECT_EQ(unsupported.status, 4);
    EXPECT_EQ(unsupported.out,
              "Requested FEC mode is not supported. Refer to dmesg for more details.");
    EXPECT_EQ(esxcli(state, {"korvel.fec.get", "-n", "vmnic5"}).out,
              "\nRequested FEC Mode: Auto-FEC FEC Mode: RS-FEC\n");

    // The demo host marks the firmware of vmnic4 as lacking this setting; vmnic2 has it, so the
    // same command succeeds there.
    Process noFirmware = esxcli(state, {"korvel.fec.AllowNoFECModulesInAuto.on", "-n", "vmnic4"});
    EXPECT_EQ(noFirmware.status, 4);
    EXPECT_EQ(noFirmware.out, "This setting is unsupported by Firmware\n");

    Process on = esxcli(state, {"korvel.fec.AllowNoFECModulesInAuto.on", "-n", "vmnic2"});
    EXPECT_EQ(on.status, 0);
    EXPECT_EQ(on.out, "Force-adding No-FEC to Auto-FEC list enabled\n");
    // Index 2 of the ports array is vmnic2. Reading the flag from the state shows that the run
    // really stored it and did not just print the message.
    EXPECT_EQ(state.read()["ports"][2]["fec"]["no_fec_in_auto"], true);
    Process off = esxcli(state, {"korvel.fec.AllowNoFECModulesInAuto.off", "-n", "vmnic2"});
    EXPECT_EQ(off.out, "Force-adding No-FEC to Auto-FEC list disabled\n");
    EXPECT_EQ(state.read()["ports"][2]["fec"]["no_fec_in_auto"], false);
}

TEST(Flow, CountLimitedFaultIsUsedUpByOneRun) {
    TempState state;
    // Without --count or --always a rule has one firing. The first run uses it up, and the second
    // one, a new process, reads the port normally because it finds remaining at 0 in the state.
    addFault(state, {"--port", "vmnic4", "--callback", "16", "--subcommand", "4", "--driver-status",
                     "16"});
    Process failed = esxcli(state, {"korvel.fec.get", "-n", "vmnic4"});
    EXPECT_EQ(failed.status, 16);
    EXPECT_EQ(failed.out, "ERROR: Device is not supported!\n");
    Process next = esxcli(state, {"korvel.fec.get", "-n", "vmnic4"});
    EXPECT_EQ(next.status, 0);
    EXPECT_EQ(next.out, "\nRequested FEC Mode: No-FEC FEC Mode: No-FEC\n");
    EXPECT_EQ(state.read()["faults"][0]["remaining"], 0);
    EXPECT_EQ(state.read()["faults"][0]["hits"], 1);
}

// One row of the fault table. The text in what serves both as the printed label and as the source
// of the test's name, so it must be unique even after the name generator has replaced characters.
// The expected out holds error messages as well, since the tool writes them to standard output.
struct FaultCase {
    const char *what;
    std::vector<std::string> fault;
    std::vector<std::string> command;
    std::string out;
    int status;
};

// GoogleTest finds this overload through argument-dependent lookup, so it has to stay in the
// namespace of FaultCase; without it a failing case would be shown as raw bytes.
void PrintTo(const FaultCase &c, std::ostream *os) {
    *os << c.what;
}

class FlowFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FlowFaultTest, ToolReportsIt) {
    TempState state;
    addFault(state, GetParam().fault);
    Process p = esxcli(state, GetParam().command);
    EXPECT_EQ(p.out, GetParam().out);
    EXPECT_EQ(p.status, GetParam().status);
}

// Also expected when the port exists but its device information or its family's port list could
// not be read: the tool then treats the port as absent.
const std::string kNotFound = "ERROR: Vmnic specified doesn't exist or is unsupported\n";

// An exit status keeps eight bits, so -1 shows up as 255, and driver status 256, whose low eight
// bits are 0, is expected as 1 rather than as success. Where a fault strikes decides what a list
// does: a failing port information call (subcommand 8) silently drops the solq ports and the run
// ends with 0, while status 16 from the FEC read (subcommand 4) of vmnic3 stops the list after the
// rows already printed and becomes the exit status.
INSTANTIATE_TEST_SUITE_P(
    Faults, FlowFaultTest,
    ::testing::Values(
        FaultCase{"invoke returns -1",
                  {"--family", "solq", "--callback", "16", "--subcommand", "4", "--platform-status",
                   "-1"},
                  {"korvel.fec.get", "-n", "vmnic2"},
                  "ERROR: Unable to get/set info from the kernel, Status: -1.\n",
                  255},
        FaultCase{
            "FEC read answers 4",
            {"--port", "vmnic3", "--callback", "16", "--subcommand", "4", "--driver-status", "4"},
            {"korvel.fec.get", "-n", "vmnic3"},
            "ERROR: Device vmnic3 is not supported!\n",
            4},
        FaultCase{
            "FEC read answers 256",
            {"--port", "vmnic0", "--callback", "16", "--subcommand", "4", "--driver-status", "256"},
            {"korvel.fec.get", "-n", "vmnic0"},
            "Setting link privilege is not supported while the Total Port Shutdown "
            "feature is enabled.\n",
            1},
        FaultCase{
            "FEC set answers 8",
            {"--port", "vmnic6", "--callback", "16", "--subcommand", "5", "--driver-status", "8"},
            {"korvel.fec.set", "-n", "vmnic6", "-m", "rs-fec"},
            "ERROR: Unable to get/set info from the driver, Status: 8,\n",
            8},
        FaultCase{"device information fails for one port",
                  {"--port", "vmnic3", "--callback", "17", "--driver-status", "32"},
                  {"korvel.fec.get", "-n", "vmnic3"},
                  "ERROR: Unable to get/set info from the driver, Status: 32,\n" + kNotFound,
                  255},
        FaultCase{"port information answers 16 for a family",
                  {"--family", "solq", "--callback", "16", "--subcommand", "8", "--driver-status",
                   "16", "--always"},
                  {"korvel.fec.list"},
                  listHeader() + listRow("vmnic0", "Auto-FEC", "RS-FEC") +
                      listRow("vmnic1", "FC-FEC/BASE-R", "FC-FEC/BASE-R") +
                      listRow("vmnic6", "FC-FEC/BASE-R", "FC-FEC/BASE-R"),
                  0},
        FaultCase{
            "port list fails",
            {"--family", "tolvn", "--callback", "18", "--subcommand", "0", "--driver-status", "1"},
            {"korvel.fec.get", "-n", "vmnic0"},
            kNotFound,
            255},
        FaultCase{
            "second solq port stops the list with 16",
            {"--port", "vmnic3", "--callback", "16", "--subcommand", "4", "--driver-status", "16"},
            {"korvel.fec.list"},
            listHeader() + listRow("vmnic0", "Auto-FEC", "RS-FEC") +
                listRow("vmnic1", "FC-FEC/BASE-R", "FC-FEC/BASE-R") +
                listRow("vmnic2", "RS-FEC", "RS-FEC") + "ERROR: Device is not supported!\n",
            16},
        FaultCase{"every family fails to open with status 1",
                  {"--callback", "open", "--platform-status", "1", "--always"},
                  {"korvel.fec.list"},
                  "",
                  1}),
    [](const ::testing::TestParamInfo<FaultCase> &info) {
        // GoogleTest allows only letters, digits and underscores in these names, so "invoke
        // returns -1" becomes "invoke_returns__1".
        std::string name;
        for (const char *c = info.param.what; *c != '\0'; ++c) {
            // The cast matters because isalnum is undefined for negative values, which a plain
            // char can hold.
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name;
    });

TEST(Flow, NoDriverLoadedLeavesTheToolWithoutPorts) {
    TempState state;
    // The marvek family is not in this list because the demo host already has it unloaded.
    for (const char *family : {"tolvn", "pirk", "solq", "tolvn-ens"}) {
        ASSERT_EQ(sim(state, {"family", "unload", family}).status, 0);
    }
    Process p = esxcli(state, {"korvel.fec.list"});
    EXPECT_EQ(p.out, "ERROR: Failed to initialize the tool.\n");
    EXPECT_EQ(p.status, 255);
}

TEST(Flow, CorruptStateGivesOneMessageAndExitStatusOne) {
    TempState state;
    // The document is cut off after its first member, so parsing fails before any field can be
    // judged.
    writeFile(state.path(), "{\"format\": 1,");
    Process p = esxcli(state, {"korvel.fec.list"});
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.out, "");
    // Counting line feeds shows that the failure is reported once, as a single line.
    EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << p.err;
    // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
    // check.
    EXPECT_EQ(p.err.rfind("korvel-simhost: cannot use the host state: " + state.path() +
                              ": not valid JSON",
                          0),
              0u)
        << p.err;
    // A missing state is replaced by the demo host, but an unreadable one must stay byte for byte
    // as it was, so that a hand edit is not lost.
    EXPECT_EQ(readFile(state.path()), "{\"format\": 1,");
}

} // namespace
} // namespace simtest

namespace simtest {
namespace {

// esxcli gets no document when standard output cannot take it: never exit status 0.
TEST(Flow, DocumentThatCannotBeWrittenFailsTheRun) {
    TempState state;
    // The tool is started by the shell without korvel-sim in between, so that the redirection
    // applies to its own standard output; the environment variable tells it which state to use.
    // The single quotes keep a path with blanks in one piece.
    const std::string tool = std::string("'") + KORVELCLI_PATH + "' esxcli korvel.fec.list";
    const std::string env = "KORVEL_SIMHOST=" + state.path();
    EXPECT_EQ(run({"/bin/sh", "-c", tool + " >/dev/null"}, {env}).status, 0);
    // Opening /dev/full works but writing to it fails for lack of space, which a buffered stream
    // may not notice until it is flushed. The next run starts with descriptor 1 closed. The run
    // into /dev/null before them shows that the command itself succeeds.
    EXPECT_EQ(run({"/bin/sh", "-c", tool + " >/dev/full"}, {env}).status, 1);
    EXPECT_EQ(run({"/bin/sh", "-c", tool + " >&-"}, {env}).status, 1);
}

} // namespace
} // namespace simtest
