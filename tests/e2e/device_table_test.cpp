// The start-up table of ports, seen through korvel.fec.list and korvel.fec.get.

#include "harness.h"

#include <gtest/gtest.h>

#include <functional>

namespace e2e {
namespace {

const std::string kHeader = "vmnic    Requested FEC  FEC\n-------  -------------  -----\n";
// The table has rows 0 to 95, so 96 is the first index that is refused.
const std::string kFull = "ERROR: Failed to initialize data for index: 96\n";

// Writes one mode into both FEC columns, so it suits only ports whose requested and active modes
// are equal. The widths are minimums: FC-FEC/BASE-R overruns the five-character column and is
// still printed whole.
std::string row(const std::string &name, const std::string &mode) {
    char buf[128];
    snprintf(buf, sizeof buf, "\n%7s  %13s  %5s\n", name.c_str(), mode.c_str(), mode.c_str());
    return buf;
}

// Joins what a rule matches and what it answers into one flat object: callback 18 and ret 3 become
// a rule with both keys. A key present in both takes the reply's value.
json rule(json match, json reply) {
    match.update(reply);
    return match;
}

// tolvn vmnic0, vmnic1, vmnic4 and solq vmnic2, all in RS-FEC.
json threeAndOne(json rules) {
    return {{"families",
             {{"tolvn",
               {{"ports",
                 {port("vmnic0", 0, 1, 1), port("vmnic1", 1, 1, 1), port("vmnic4", 4, 1, 1)}}}},
              {"solq", {{"ports", {port("vmnic2", 2, 1, 1)}}}}}},
            {"rules", rules}};
}

// Ports are named prefix0, prefix1 and so on, with ids counted up from base. Callers choose bases
// that keep the families' ids apart, such as 0 to 59 for p and 100 upwards for q.
json manyPorts(const std::string &prefix, int count, int base) {
    json ports = json::array();
    for (int i = 0; i < count; ++i) {
        ports.push_back(port(prefix + std::to_string(i), base + i, 2, 2));
    }
    return ports;
}

// Counts the driver calls of one family by callback number. In these cases 18 asks for the port
// list, 17 for the device information of a port, and 16 carries port requests, with sub-command 8
// for port information.
size_t countCalls(const Outcome &r, const std::string &family, uint64_t callback) {
    size_t n = 0;
    for (const Call &c : invokes(r)) {
        n += c.family == family && c.callback == callback;
    }
    return n;
}

// One run of the tool: the simulated host, the arguments, and the exact text and exit status
// expected. The function in more checks the recorded calls and is null when the text says enough.
struct Case {
    std::string name;
    json host;
    std::vector<std::string> args;
    std::string text;
    int exit;
    std::function<void(const Outcome &)> more;
};

std::vector<Case> cases() {
    const std::string rs = "RS-FEC";
    const std::string fc = "FC-FEC/BASE-R";
    // What is left when vmnic1 is skipped. Rows go family by family and not by name, so vmnic4 of
    // tolvn stands before vmnic2 of solq.
    const std::string restOf3and1 = row("vmnic0", rs) + row("vmnic4", rs) + row("vmnic2", rs);
    std::vector<Case> out;

    // One list fails by return value, one by driver status, and one is empty, so no family gives a
    // row. Only the general message appears, and the three calls are one port list per family.
    out.push_back({"PortListFailuresAreSilent",
                   {{"families",
                     {{"tolvn", {{"ports", {port("vmnic0", 0, 1, 1)}}}},
                      {"solq", {{"ports", {port("vmnic2", 2, 1, 1)}}}},
                      {"tolvn-ens", {{"ports", json::array()}}}}},
                    {"rules",
                     {rule({{"family", "tolvn"}, {"callback", 18}}, {{"ret", 3}}),
                      rule({{"family", "solq"}, {"callback", 18}}, {{"status", 8}})}}},
                   {"korvel.fec.list"},
                   "ERROR: Failed to initialize the tool.\n",
                   255,
                   [](const Outcome &r) { EXPECT_EQ(invokes(r).size(), 3u); }});

    // Two ways to lose a family: tolvn's list is refused, while the reply of tolvn-ens has its
    // port count at byte 4 overwritten with 0 although vmnic6 is configured.
    json lostFamilies =
        threeAndOne({rule({{"family", "tolvn"}, {"callback", 18}}, {{"status", -1}}),
                     rule({{"family", "tolvn-ens"}, {"callback", 18}},
                          {{"writes", {{{"at", 4}, {"hex", "00"}}}}})});
    lostFamilies["families"]["tolvn-ens"] = {{"ports", {port("vmnic6", 6, 1, 1)}}};
    out.push_back({"FamilyWithFailedListOrNoPortsIsLeftOut",
                   lostFamilies,
                   {"korvel.fec.list"},
                   kHeader + row("vmnic2", rs),
                   0,
                   [](const Outcome &r) {
                       // No device information call means that no port of the lost families was
                       // even tried.
                       EXPECT_EQ(countCalls(r, "tolvn", 17), 0u);
                       EXPECT_EQ(countCalls(r, "tolvn-ens", 17), 0u);
                   }});

    // Device information of one port fails: its message, and the port is skipped.
    const struct {
        const char *name;
        json reply;
        std::string message;
    } infoFailures[] = {
        {"DeviceInfoDriverFailure",
         {{"status", 64}},
         "ERROR: Unable to get/set info from the driver, Status: 64,\n"},
        {"DeviceInfoCallFailure",
         {{"ret", -1}, {"status", 16}},
         "ERROR: Unable to get/set info from the kernel, Status: -1.\n"},
        {"DeviceInfoUnsupported", {{"status", 16}}, "ERROR: Device is not supported!\n"},
    };
    // The call failure also carries status 16, yet the kernel message with -1 is expected: the
    // return value is judged before the driver status. Each message precedes the header because
    // the table is filled before the command prints.
    for (const auto &f : infoFailures) {
        out.push_back({f.name,
                       threeAndOne({rule({{"callback", 17}, {"port", "vmnic1"}}, f.reply)}),
                       {"korvel.fec.list"},
                       f.message + kHeader + restOf3and1,
                       0,
                       [](const Outcome &r) {
                           for (const Call &c : invokes(r)) {
                               EXPECT_FALSE(c.callback == 16 && c.sub == 8 && c.device == devId(1))
                                   << "port information asked after failed device information";
                           }
                       }});
    }

    // Port information of one port fails: its message (none for 4), the port is skipped.
    const struct {
        const char *name;
        json reply;
        std::string message;
    } portFailures[] = {
        {"PortInfoDriverFailure",
         {{"status", 64}},
         "ERROR: Unable to get/set info from the driver, Status: 64,\n"},
        {"PortInfoCallFailure",
         {{"ret", 5}},
         "ERROR: Unable to get/set info from the kernel, Status: 5.\n"},
        {"PortInfoNotSupported", {{"status", 4}}, ""},
        {"PortInfoTotalPortShutdown",
         {{"status", 256}},
         "Setting link privilege is not supported while the Total Port Shutdown feature is "
         "enabled.\n"},
    };
    for (const auto &f : portFailures) {
        out.push_back(
            {f.name,
             threeAndOne({rule({{"callback", 16}, {"sub", 8}, {"port", "vmnic1"}}, f.reply)}),
             {"korvel.fec.list"},
             f.message + kHeader + restOf3and1,
             0,
             nullptr});
    }

    // Port information answered 16 drops the whole family without a word.
    for (const char *which : {"vmnic4", "vmnic0"}) {
        // Status 16 costs one port when device information returns it, but the whole family here.
        // With vmnic4, the last port, the rows already taken for vmnic0 and vmnic1 must go as
        // well.
        out.push_back(
            {std::string("PortInfoDeviceUnsupportedDropsFamilyAt") + which,
             threeAndOne({rule({{"callback", 16}, {"sub", 8}, {"port", which}}, {{"status", 16}})}),
             {"korvel.fec.list"},
             kHeader + row("vmnic2", rs),
             0,
             [which](const Outcome &r) {
                 // Nothing after the refusing port is asked.
                 EXPECT_EQ(countCalls(r, "tolvn", 17), std::string(which) == "vmnic4" ? 3u : 1u);
             }});
    }
    // vmnic0 itself answered well, but its row went with the family, so a lookup by name fails
    // too.
    out.push_back(
        {"DroppedFamilysPortIsNotFound",
         threeAndOne({rule({{"callback", 16}, {"sub", 8}, {"port", "vmnic4"}}, {{"status", 16}})}),
         {"korvel.fec.get", "-n", "vmnic0"},
         "ERROR: Vmnic specified doesn't exist or is unsupported\n",
         255,
         nullptr});

    // 96 rows at most.
    std::string rows60 = kHeader;
    for (int i = 0; i < 60; ++i) {
        rows60 += row("p" + std::to_string(i), fc);
    }
    std::string rows96 = rows60;
    for (int i = 0; i < 36; ++i) {
        rows96 += row("q" + std::to_string(i), fc);
    }
    // 60 + 40 ports are four too many: solq gets the 36 rows left. Its callback 16 count is 36
    // while filling plus 36 while listing, 72 in all.
    out.push_back({"HundredPortsFillNinetySixRows",
                   {{"families",
                     {{"tolvn", {{"ports", manyPorts("p", 60, 0)}}},
                      {"solq", {{"ports", manyPorts("q", 40, 100)}}}}}},
                   {"korvel.fec.list"},
                   kFull + rows96,
                   0,
                   [](const Outcome &r) {
                       EXPECT_EQ(countCalls(r, "solq", 17), 36u);
                       EXPECT_EQ(countCalls(r, "solq", 16), 72u)
                           << "36 port informations, 36 list rows";
                   }});
    // 60 + 36 fills the last row exactly. The message belongs to a port that finds no room, not to
    // the table becoming full.
    out.push_back({"ExactlyNinetySixRowsNeedNoMessage",
                   {{"families",
                     {{"tolvn", {{"ports", manyPorts("p", 60, 0)}}},
                      {"solq", {{"ports", manyPorts("q", 36, 100)}}}}}},
                   {"korvel.fec.list"},
                   rows96,
                   0,
                   nullptr});
    // The third family is still asked for its list, but none of its three ports gets a device
    // information call, and the three together cause one message.
    out.push_back({"FamilyAfterAFullTableGetsTheMessageOnce",
                   {{"families",
                     {{"tolvn", {{"ports", manyPorts("p", 60, 0)}}},
                      {"solq", {{"ports", manyPorts("q", 36, 100)}}},
                      {"tolvn-ens", {{"ports", manyPorts("e", 3, 200)}}}}}},
                   {"korvel.fec.list"},
                   kFull + rows96,
                   0,
                   [](const Outcome &r) {
                       EXPECT_EQ(countCalls(r, "tolvn-ens", 18), 1u);
                       EXPECT_EQ(countCalls(r, "tolvn-ens", 17), 0u);
                   }});

    // A port list claiming 255 ports, entries full of rubbish.
    out.push_back(
        {"PortListOf255Entries",
         {{"families", {{"solq", {{"ports", {port("vmnic2", 2, 1, 3)}}}}}},
          {"rules",
           {rule({{"callback", 18}},
                 {{"writes",
                   {{{"at", 4}, {"hex", "ff"}}, {{"at", 15}, {"fill", 0xee}, {"len", 2540}}}}})}}},
         {"korvel.fec.get", "-n", "vmnic2"},
         kFull + "\nRequested FEC Mode: RS-FEC FEC Mode: Auto-FEC\n",
         0,
         [](const Outcome &r) {
             // Filling stops at the table's limit, not at the claimed count: 96 of the 255 entries
             // are asked for device information. The rubbish starts at byte 15, after the first
             // entry, which still names vmnic2.
             EXPECT_EQ(countCalls(r, "solq", 17), 96u);
             // The rows made from rubbish must not be taken for vmnic2: the one command call goes
             // to device 2.
             std::vector<Call> cmd = commandCalls(r);
             ASSERT_EQ(cmd.size(), 1u);
             EXPECT_EQ(cmd[0].device, devId(2));
         }});

    // Names: 9 characters stay whole, 10 are cut to 9 with a warning.
    json names = {
        {"families",
         {{"tolvn", {{"ports", {port("abcdefghi", 0, 1, 1), port("vmnic98765", 1, 2, 2)}}}}}}};
    const std::string warn = "WARNING: vmnic98765 name was truncated to vmnic9876\n";
    out.push_back({"LongNamesAreCut",
                   names,
                   {"korvel.fec.list"},
                   warn + kHeader + row("abcdefghi", rs) + row("vmnic9876", fc),
                   0,
                   nullptr});
    // The cut name is the one stored, so it is what the user has to type. The request still
    // reaches device 1, as the cut changes the name alone.
    out.push_back({"CutNameIsFoundShort",
                   names,
                   {"korvel.fec.get", "-n", "vmnic9876"},
                   warn + "\nRequested FEC Mode: FC-FEC/BASE-R FEC Mode: FC-FEC/BASE-R\n",
                   0,
                   [](const Outcome &r) {
                       ASSERT_EQ(commandCalls(r).size(), 1u);
                       EXPECT_EQ(commandCalls(r)[0].device, devId(1));
                   }});
    // The typed name is compared as given and not cut to nine characters first, so the port's full
    // name finds nothing.
    out.push_back({"CutNameIsNotFoundWhole",
                   names,
                   {"korvel.fec.get", "-n", "vmnic98765"},
                   warn + "ERROR: Vmnic specified doesn't exist or is unsupported\n",
                   255,
                   nullptr});
    return out;
}

// GoogleTest finds this by argument type and shows the case name in a failure instead of the raw
// bytes of the struct.
void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

class DeviceTable : public ::testing::TestWithParam<Case> {};

TEST_P(DeviceTable, Fill) {
    const Case &c = GetParam();
    Outcome r = run(c.host, c.args);
    expectRun(r, c.text, c.exit);
    // An empty std::function tests false; calling it would throw std::bad_function_call.
    if (c.more) {
        c.more(r);
    }
}

// The case name becomes the test name, so each must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(E2e, DeviceTable, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &i) { return i.param.name; });

// Rows are found by whole name, case-sensitive, and only ports of families 0, 3 and 5.
TEST(FindDevice, ExactNamesOnly) {
    // Each name is a near miss or an absent port: other case, one character more, a bare prefix, a
    // lost first letter, a trailing space. A prefix or case-blind comparison would accept some of
    // them.
    for (const char *name : {"VMNIC2", "vmnic20", "vmnic", "vmnic7", "mnic2", "vmnic2 "}) {
        SCOPED_TRACE(name);
        Outcome r = run(demoHost(), {"korvel.fec.get", "-n", name});
        expectRun(r, "ERROR: Vmnic specified doesn't exist or is unsupported\n", 255);
        // The name is refused before any command request goes out; the calls that fill the table
        // do not count here.
        EXPECT_TRUE(commandCalls(r).empty());
    }
}

} // namespace
} // namespace e2e
