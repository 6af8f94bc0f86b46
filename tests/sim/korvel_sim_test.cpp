// korvel-sim as a process: init, the edits and their validation as the drivers then see them,
// show and fault list, and esxcli against a stand-in tool that records how it was run.
#include "simhost_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>

namespace simtest {
namespace {

// Most tests start korvel-sim as a process on a TempState and check its exit status, its messages
// and the state file it leaves; some then open Channel objects to see the edit as a driver serves
// it. Tables are compared by cells through tableRows and hasRow, so column widths do not matter.
// Exit status 1 stands for a request that was understood and refused, 2 for a command line that
// could not be parsed. The esxcli tests replace the real tool with the script written by FakeTool,
// whose output and exit status each test chooses.
constexpr DeviceId kNoDevice{};

// The rows of korvel-sim's tables as their cells: columns are at least two blanks apart and
// a cell holds single blanks only.
std::vector<std::vector<std::string>> tableRows(const std::string &text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        size_t at = line.find_first_not_of(' ');
        while (at != std::string::npos) {
            // Two blanks end a cell, so "not loaded" stays one cell while the padding after it
            // separates it from the next.
            size_t end = line.find("  ", at);
            // When no further gap is found, npos is passed as the length and substr takes the rest
            // of the line.
            cells.push_back(line.substr(at, end == std::string::npos ? end : end - at));
            at = end == std::string::npos ? end : line.find_first_not_of(' ', end);
        }
        rows.push_back(cells);
    }
    return rows;
}

// The whole row has to match: a missing, additional or moved cell makes it fail, even if the cells
// asked for are all there.
bool hasRow(const std::string &text, const std::vector<std::string> &row) {
    const auto rows = tableRows(text);
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

TEST(KorvelSimInit, WritesTheDemoHostAndRefusesToOverwriteWithoutForce) {
    TempState state;
    Process first = sim(state, {"init"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(state.read()["ports"].size(), 8u);
    // This is valid JSON but no host state, so the later comparison shows that init refuses
    // because a file is there, whatever it holds, and does not rewrite it.
    writeFile(state.path(), "{\"hand\": \"edited\"}");
    Process again = sim(state, {"init", "--empty"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("already exists; add --force"), std::string::npos) << again.err;
    EXPECT_EQ(readFile(state.path()), "{\"hand\": \"edited\"}");
    Process forced = sim(state, {"init", "--empty", "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    const Json empty = state.read();
    EXPECT_TRUE(empty["ports"].empty());
    // An empty host has no ports, but every family is loaded, unlike the demo host, where marvek
    // is not. A port added to it therefore belongs to a loaded driver at once.
    for (const auto &f : empty["families"].items()) {
        EXPECT_EQ(f.value()["loaded"], true) << f.key();
    }
}

TEST(KorvelSim, EverySubcommandHasHelp) {
    TempState state;
    // The empty first entry stands for korvel-sim alone. Since --help is appended to a copy of
    // each entry, args[0] exists even for that one.
    const std::vector<std::vector<std::string>> commands = {{},
                                                            {"init"},
                                                            {"show"},
                                                            {"family"},
                                                            {"family", "load"},
                                                            {"family", "unload"},
                                                            {"port"},
                                                            {"port", "add"},
                                                            {"port", "remove"},
                                                            {"fec"},
                                                            {"fec", "set"},
                                                            {"fault"},
                                                            {"fault", "add"},
                                                            {"fault", "list"},
                                                            {"fault", "clear"},
                                                            {"esxcli"}};
    for (std::vector<std::string> args : commands) {
        args.push_back("--help");
        Process p = sim(state, args);
        EXPECT_EQ(p.status, 0) << args[0];
        EXPECT_NE(p.out.find("Usage: korvel-sim"), std::string::npos) << p.out;
    }
    EXPECT_FALSE(std::filesystem::exists(state.path())); // help touches no state
}

// The message is a fragment to be found in standard error, not the full line, so wording around it
// may change without breaking the test.
struct Refused {
    std::vector<std::string> args;
    const char *message;
};

TEST(KorvelSim, RefusesBadEditsWithAMessageAndLeavesTheHost) {
    TempState state;
    // The state has to exist beforehand: the first run on a missing one writes the demo host and
    // says so on standard error, which would upset the count of one line per refusal.
    ASSERT_EQ(sim(state, {"init"}).status, 0);
    const std::string before = readFile(state.path());
    // The edits rely on the demo host: vmnic2 and vmnic3 exist, vmnic9 does not, and the device id
    // given is taken by a solq port. The value 65536 is one more than fits the 16-bit count that
    // the drivers report for --vfs. A rule for "open" accepts neither a driver status nor a port,
    // because opening a channel involves a family only, and a platform status of 0 would mean
    // success.
    const Refused cases[] = {
        {{"port", "add", "vmnic9", "--family", "qlnx"}, "unknown driver family \"qlnx\""},
        {{"port", "add", "vmnic3", "--family", "solq"}, "a port named vmnic3 already exists"},
        {{"port", "add", "vm nic", "--family", "solq"}, "not 1 to 93 printable characters"},
        {{"port", "add", "vmnic9", "--family", "solq", "--device-id", "53515e00c0de0100"},
         "already used by another solq port"},
        {{"port", "add", "vmnic9", "--family", "solq", "--device-id", "xyz"}, "16 hex digits"},
        {{"port", "add", "vmnic9", "--family", "solq", "--vfs", "65536"}, "--vfs"},
        {{"port", "add", "vmnic9", "--family", "solq", "--pci", "3b:00.0"}, "PCI address"},
        {{"port", "remove", "vmnic9"}, "no port named vmnic9"},
        {{"fec", "set", "vmnic2", "--requested", "RS"}, "unknown FEC mode \"RS\""},
        {{"fec", "set", "vmnic2", "--supported", "RS-FEC,BASE-R"}, "unknown FEC mode \"BASE-R\""},
        {{"fec", "set", "vmnic2", "--no-fec-in-auto", "yes"}, "give on or off"},
        {{"fec", "set", "vmnic9", "--requested", "RS-FEC"}, "no port named vmnic9"},
        {{"fec", "set", "vmnic2"}, "nothing to change"},
        {{"family", "load", "qlnx"}, "unknown driver family"},
        {{"family", "unload", "solq", "--status", "0"}, "cannot return 0"},
        {{"family", "unload", "solq", "--status", "two"}, "not a number"},
        {{"fault", "add", "--port", "vmnic9", "--callback", "16", "--driver-status", "16"},
         "no port named vmnic9"},
        {{"fault", "add", "--family", "solq", "--callback", "15", "--driver-status", "16"},
         "--callback"},
        {{"fault", "add", "--family", "solq", "--callback", "open", "--driver-status", "16"},
         "use --platform-status"},
        {{"fault", "add", "--port", "vmnic2", "--callback", "open", "--platform-status", "1"},
         "use --family"},
        {{"fault", "add", "--family", "solq", "--callback", "16"},
         "give --platform-status or --driver-status"},
        {{"fault", "add", "--family", "solq", "--callback", "16", "--platform-status", "0"},
         "0 is no failure"},
        {{"fault", "add", "--family", "solq", "--callback", "16", "--driver-status", "1", "--count",
          "0"},
         "--count"},
        {{"fault", "clear", "7"}, "no fault 7"},
    };
    for (const Refused &c : cases) {
        Process p = sim(state, c.args);
        EXPECT_EQ(p.status, 1) << c.args[0] << " " << c.args[1] << ": " << p.err;
        EXPECT_NE(p.err.find(c.message), std::string::npos) << p.err;
        // One line feed means one message, with no usage text or second error after it.
        EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << p.err;
    }
    // Compared once after all refusals, so a single edit that slipped through, or a mere rewrite
    // in another layout, is noticed.
    EXPECT_EQ(readFile(state.path()), before);
}

// What the command-line parser refuses is a usage error, exit status 2, whichever of its own
// error numbers it has for it; help is none.
TEST(KorvelSim, CommandLineItCannotParseExitsTwo) {
    TempState state;
    ASSERT_EQ(sim(state, {"init"}).status, 0);
    const std::string before = readFile(state.path());
    // These fail in the parser, before the host is considered: unknown options or commands,
    // missing or surplus arguments, an option given twice, and a switch with a value it cannot
    // take. The empty entry is korvel-sim with no command at all, which is an error, while the
    // same with --help is not.
    const std::vector<std::vector<std::string>> usage = {
        {"show", "--bogus"},
        {"show", "extra"},
        {"nosuch"},
        {},
        {"fec", "set"},
        {"fec", "set", "vmnic2", "--requested"},
        {"module", "put", "vmnic0", "image.bin"},
        {"module", "save", "vmnic0"},
        {"esxcli", "--formatter", "xml", "--formatter", "csv", "korvel", "fec", "list"},
        {"init", "--force=maybe"},
    };
    for (const std::vector<std::string> &args : usage) {
        // The arguments are joined for the failure message because one entry is empty, so args[0]
        // could not be used here.
        std::string line;
        for (const std::string &a : args) {
            line += " " + a;
        }
        Process p = sim(state, args);
        EXPECT_EQ(p.status, 2) << line << ": " << p.err;
        EXPECT_FALSE(p.err.empty()) << line;
    }
    // The first element names its type so that the braced list can be deduced as a list of
    // vectors; the others then convert to it.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--help"}, {"module", "save", "--help"}, {"show", "-h"}}) {
        Process p = sim(state, args);
        EXPECT_EQ(p.status, 0) << args[0];
        EXPECT_FALSE(p.out.empty()) << args[0];
    }
    EXPECT_EQ(readFile(state.path()), before);
}

TEST(KorvelSim, EditsAreWhatTheDriversServe) {
    TempState state;
    // Uses EXPECT, not ASSERT, so a failing edit is reported and the steps after it still run.
    auto ok = [&](const std::vector<std::string> &args) {
        Process p = sim(state, args);
        EXPECT_EQ(p.status, 0) << args[0] << ": " << p.err;
    };
    ok({"port", "add", "vmnic9", "--family", "solq", "--vfs", "12"});
    ok({"fec", "set", "vmnic9", "--supported", "fc-fec/base-r,Auto-FEC", "--requested",
        "auto-fec"});
    // Modes may also be given as numbers, decimal or hexadecimal. They are stored without being
    // checked against the known modes, and the raw reply below returns 7 and 2 unchanged.
    ok({"fec", "set", "vmnic2", "--requested", "7", "--active", "0x2"});
    ok({"family", "unload", "tolvn", "--status", "-3"});
    {
        // The channels are opened after all edits and closed by the end of the block before the
        // next ones, so each session serves one settled state.
        Channel solq("solq"), tolvn("tolvn");
        EXPECT_EQ(tolvn.openStatus(), -3);
        Reply list = solq.call(18, kNoDevice, 0);
        // The demo host has four solq ports, vmnic2 to vmnic5, and the added one makes five.
        ASSERT_EQ(list.buffer[4], 5);
        DeviceId added;
        // The first id lies at offset 7 and the entries are 10 bytes apart, so the fifth id is at
        // 7 + 4 * 10 = 47: a new port goes to the end of the list.
        std::memcpy(added.data(), &list.buffer[7 + 40], 8);
        EXPECT_EQ(added, state.deviceId("vmnic9"));
        Reply info = solq.call(16, added, 8);
        EXPECT_EQ(info.text(10, 94), "vmnic9");
        // These two bytes carry the 12 given with --vfs.
        EXPECT_EQ(info.le16(4), 12);
        Reply fec = solq.call(16, added, 4);
        EXPECT_EQ(fec.le32(4), 3u);
        EXPECT_EQ(fec.le32(8), 2u); // Auto without RS-FEC
        // The port was left with FC-FEC/BASE-R and Auto-FEC only, so a request for mode 1 is
        // refused by the driver's own check, without any fault rule.
        EXPECT_EQ(
            solq.call(16, added, 5, [](std::vector<uint8_t> &b) { putLe32(b, 4, 1); }).status(),
            kDrvErrNotSupported);
        Reply raw = solq.call(16, state.deviceId("vmnic2"), 4);
        EXPECT_EQ(raw.le32(4), 7u);
        EXPECT_EQ(raw.le32(8), 2u);
    }
    ok({"family", "load", "tolvn"});
    ok({"port", "remove", "vmnic9"});
    // Loading tolvn again also clears the -3 that its open returned before, and the removed port
    // is gone from the count.
    Channel solq("solq"), tolvn("tolvn");
    EXPECT_EQ(tolvn.openStatus(), 0);
    EXPECT_EQ(solq.call(18, kNoDevice, 0).buffer[4], 4);
}

TEST(KorvelSim, ShowPrintsDriversPortsAndFaults) {
    TempState state;
    // This first command also creates the state, since the test runs no init: the demo host is
    // written and the rule is added to it.
    ASSERT_EQ(sim(state, {"fault", "add", "--port", "vmnic4", "--callback", "16", "--subcommand",
                          "4", "--driver-status", "16"})
                  .status,
              0);
    Process p = sim(state, {"show"});
    ASSERT_EQ(p.status, 0) << p.err;
    // A sample of rows from all three tables. The supported modes are joined by commas without
    // blanks, and "off (firmware lacks it)" has single blanks only, so both stay one cell. The
    // last two cells of the fault row are the firings left and the hits.
    const std::vector<std::vector<std::string>> rows = {
        {"marvek", "not loaded", "2"},
        {"solq", "loaded", "0"},
        {"vmnic4", "solq", "53515e02c0de0102", "0000:5e:00.2", "02:4b:56:5e:00:02", "64", "No-FEC",
         "No-FEC", "No-FEC,RS-FEC,FC-FEC/BASE-R,Auto-FEC", "off (firmware lacks it)"},
        {"vmnic5", "solq", "53515e03c0de0103", "0000:5e:00.3", "02:4b:56:5e:00:03", "4", "Auto-FEC",
         "RS-FEC", "RS-FEC,Auto-FEC", "off"},
        {"vmnic7", "pirk", "50d8000000000007", "0000:d8:00.0", "02:4b:56:d8:00:00", "0", "Auto-FEC",
         "FC-FEC/BASE-R", "No-FEC,FC-FEC/BASE-R,Auto-FEC", "off"},
        {"1", "port vmnic4", "16", "4", "driver status 16", "1", "0"},
    };
    for (const auto &row : rows) {
        EXPECT_TRUE(hasRow(p.out, row)) << row[0] << "\n" << p.out;
    }
}

TEST(KorvelSim, FaultsAreListedUsedUpAndCleared) {
    TempState state;
    EXPECT_EQ(sim(state, {"fault", "add", "--family", "solq", "--callback", "17", "--driver-status",
                          "8", "--count", "2"})
                  .out,
              "Added fault 1\n");
    EXPECT_EQ(sim(state, {"fault", "add", "--callback", "open", "--family", "pirk",
                          "--platform-status", "-1", "--always"})
                  .out,
              "Added fault 2\n");
    {
        // One call in this process takes one of the two firings, and the list printed by another
        // process must show 1 left and 1 hit.
        Channel solq("solq");
        EXPECT_EQ(solq.call(17, state.deviceId("vmnic2"), 3).status(), 8u);
    }
    Process list = sim(state, {"fault", "list"});
    // A rule without a subcommand matches any, and the list says so; the rule for "open" shows a
    // dash instead, because an open has no subcommand.
    EXPECT_TRUE(hasRow(list.out, {"1", "family solq", "17", "any", "driver status 8", "1", "1"}))
        << list.out;
    EXPECT_TRUE(
        hasRow(list.out, {"2", "family pirk", "open", "-", "platform status -1", "always", "0"}))
        << list.out;
    EXPECT_EQ(sim(state, {"fault", "clear", "1"}).status, 0);
    EXPECT_EQ(state.read()["faults"].size(), 1u);
    // Clearing a rule does not renumber the others, so an id noted earlier keeps naming the same
    // rule.
    EXPECT_EQ(state.read()["faults"][0]["id"], 2);
    EXPECT_EQ(sim(state, {"fault", "clear"}).status, 0);
    EXPECT_EQ(sim(state, {"fault", "list"}).out, "  (none)\n");
}

// A new host, a cleared fault and the reset setting of a package say what they are.
TEST(KorvelSim, SaysWhatItDid) {
    TempState state;
    Process first = sim(state, {"fault", "list"});
    // The notice goes to standard error, apart from the list itself, and appears only in the run
    // that creates the file; the second run is silent.
    EXPECT_EQ(first.err,
              "korvel-sim: no host state at " + state.path() + "; wrote the demo host there\n");
    EXPECT_EQ(sim(state, {"fault", "list"}).err, "");
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(sim(state, {"fault", "add", "--family", "solq", "--callback", "17",
                              "--driver-status", "8"})
                      .status,
                  0);
    }
    // Of the rules 1, 2 and 3 only 2 remains, so the next clear speaks of one fault in the
    // singular and the third finds nothing. An empty list is no error.
    EXPECT_EQ(sim(state, {"fault", "clear", "1", "3"}).out, "Cleared fault 1, 3\n");
    EXPECT_EQ(sim(state, {"fault", "clear"}).out, "Cleared all 1 fault\n");
    EXPECT_EQ(sim(state, {"fault", "clear"}).out, "No fault to clear\n");
    const std::string show = sim(state, {"show"}).out;
    EXPECT_NE(show.find("resets, refuses 2 polls"), std::string::npos) << show;
}

TEST(KorvelSim, FaultIdsAreNeverZero) {
    TempState state;
    state.editDemo([](Json &j) {
        // With the highest 32-bit id in use, adding one to it would wrap around to 0. The next id
        // has to be 1 instead, and then 2, although the rule with the highest id is still in the
        // list.
        j["faults"] = {
            {{"id", UINT32_MAX}, {"callback", 17}, {"driver_status", 8}, {"remaining", 1}}};
    });
    EXPECT_EQ(sim(state, {"fault", "add", "--callback", "17", "--driver-status", "8"}).out,
              "Added fault 1\n");
    EXPECT_EQ(sim(state, {"fault", "add", "--callback", "17", "--driver-status", "8"}).out,
              "Added fault 2\n");
}

// A stand-in for korvelcli: records its arguments and KORVEL_SIMHOST, prints the document
// in the file "doc" beside it and exits with the status in "exit".
class FakeTool {
  public:
    explicit FakeTool(const TempState &state) : dir_(state.dir()), path_(dir_ + "/tool") {
        // The script finds its folder from its own path, so all its files lie beside it. It writes
        // one argument per line, which shows "rs fec" arriving as a single argument. If a file
        // named "signal" exists, it kills itself after printing the document and never reaches the
        // exit.
        writeFile(path_, "#!/bin/sh\n"
                         "d=$(dirname \"$0\")\n"
                         "printf '%s\\n' \"$@\" > \"$d/argv\"\n"
                         "printf '%s' \"$KORVEL_SIMHOST\" > \"$d/env\"\n"
                         "cat \"$d/doc\"\n"
                         "[ -f \"$d/signal\" ] && kill -SEGV $$\n"
                         "exit $(cat \"$d/exit\")\n");
        // The script is executed directly, so it needs the execute permission.
        chmod(path_.c_str(), 0755);
        // Puts both files in place from the start, so a test that never calls prints() still gets
        // an empty document and status 0.
        prints("", 0);
    }
    void prints(const std::string &doc, int exit) const {
        writeFile(dir_ + "/doc", doc);
        writeFile(dir_ + "/exit", std::to_string(exit));
    }
    // Written by the script, so this and env() have something to read only after the tool has run,
    // and they show its latest run.
    std::string argv() const { return readFile(dir_ + "/argv"); }
    std::string env() const { return readFile(dir_ + "/env"); }
    const std::string &path() const { return path_; }

  private:
    std::string dir_, path_;
};

TEST(KorvelSimEsxcli, RunsTheToolAsEsxcliAndPrintsTheStringText) {
    TempState state;
    FakeTool tool(state);
    tool.prints("<?xml version=\"1.0\"?><output xmlns:esxcli=\"acme\">\n<string>\n"
                "A &amp; B &lt;c> \"q\"\n\tno line end</string>\n</output>\n",
                3);
    // The tool gets the state korvel-sim was given, not the one in korvel-sim's environment.
    Process p =
        run({KORVEL_SIM_PATH, "esxcli", "--state", state.path(), "--tool", tool.path(), "--raw",
             "korvel.fec.set", "-n", "vmnic4", "--help", "-m", "rs fec", "--state", "x"},
            {"KORVEL_SIMHOST=" + state.dir() + "/other.json"});
    EXPECT_EQ(p.status, 3) << p.err;
    // The entities are decoded and the line feed right after the opening tag is dropped.
    // Everything else is kept, including the tab, and no line end is added where the text has
    // none. The tool's status 3 is passed on as korvel-sim's own.
    EXPECT_EQ(p.out, "A & B <c> \"q\"\n\tno line end");
    // From the command name on, arguments belong to the tool: --help does not bring up
    // korvel-sim's help, and the second --state does not replace the first.
    EXPECT_EQ(tool.argv(), "esxcli\nkorvel.fec.set\n-n\nvmnic4\n--help\n-m\nrs fec\n--state\nx\n");
    EXPECT_EQ(tool.env(), state.path());
}

TEST(KorvelSimEsxcli, EmptyStringElementPrintsNothing) {
    TempState state;
    FakeTool tool(state);
    // The element holds just the line feed after its opening tag, and that one is not part of the
    // text, so nothing may be printed, not even an empty line.
    tool.prints("<?xml version=\"1.0\"?><output xmlns:esxcli=\"acme\">\n<string>\n</string>\n"
                "</output>\n",
                1);
    Process p = sim(state, {"esxcli", "--tool", tool.path(), "--raw", "korvel.fec.list"});
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.out, "");
}

TEST(KorvelSimEsxcli, OutputThatIsNoDocumentIsShownRawWithAnError) {
    TempState state;
    FakeTool tool(state);
    // In turn: no output, a bare ampersand, a document cut short, two string elements, a wrong
    // root, text outside the string and an element inside it. Some of these are well-formed XML
    // but not of the one shape that is accepted.
    const std::string documents[] = {
        "",
        "<?xml version=\"1.0\"?><output>\n<string>\nA & B\n</string>\n</output>\n",
        "<output><string>cut short",
        "<output><string>a</string><string>b</string></output>",
        "<result><string>a</string></result>",
        "<output>stray<string>a</string></output>",
        "<output><string>a<b/></string></output>",
    };
    for (const std::string &doc : documents) {
        tool.prints(doc, 0);
        Process p = sim(state, {"esxcli", "--tool", tool.path(), "--raw", "korvel.fec.list"});
        // The tool itself exits with 0 here, so 125 must come from korvel-sim. Standard output
        // stays empty, and a caller reading it cannot take the raw text for a result.
        EXPECT_EQ(p.status, 125) << doc;
        EXPECT_EQ(p.out, "") << doc;
        EXPECT_NE(p.err.find("printed no well-formed esxcli document"), std::string::npos) << p.err;
        // The size lets an empty output be told from a missing one: the first document gives "0
        // bytes" with nothing after the line.
        EXPECT_NE(
            p.err.find("---- raw output (" + std::to_string(doc.size()) + " bytes) ----\n" + doc),
            std::string::npos)
            << p.err;
    }
}

TEST(KorvelSimEsxcli, ToolThatCannotRunOrCrashesIsReported) {
    TempState state;
    Process missing =
        sim(state, {"esxcli", "--tool", state.dir() + "/nothing", "--raw", "korvel.fec.list"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot run " + state.dir() + "/nothing"), std::string::npos)
        << missing.err;

    FakeTool tool(state);
    writeFile(state.dir() + "/signal", "");
    Process crashed = sim(state, {"esxcli", "--tool", tool.path(), "--raw", "korvel.fec.list"});
    // A death by signal is reported as 128 plus the signal number, as shells do: SIGSEGV is 11,
    // which gives 139.
    EXPECT_EQ(crashed.status, 128 + 11);
    EXPECT_NE(crashed.err.find("was killed by signal 11"), std::string::npos) << crashed.err;

    // The signal file is still there, so status 1 instead of 139 shows that the missing command
    // name is refused before the tool is started.
    Process none = sim(state, {"esxcli", "--tool", tool.path(), "--raw"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("give the tool's command name"), std::string::npos) << none.err;
}

} // namespace
} // namespace simtest
