// korvel.fec.get, .set, .list and .AllowNoFECModulesInAuto.on/.off on the scripted host.

#include "settings_harness.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

// Runs the FEC commands against a scripted host and checks three things together: printed text,
// exit code and the exact bytes of each command request. A test builds a host description, with
// rules that replace single replies where needed, hands it to run, and passes the Outcome to
// expectRun and to expectOneRequest or commandCalls. Requests share one 108-byte buffer that
// carries over from call to call, so expected bytes are derived from what the buffer held before,
// not from zeros. Refused commands must leave no command request at all.
const std::string kHeader = "vmnic    Requested FEC  FEC\n-------  -------------  -----\n";
// Scripts a successful reply that writes the requested mode at offset 4 and the active mode at 8,
// both little-endian. modes(1, 3) therefore puts 01 00 00 00 03 00 00 00 there, and the default
// reply is switched off so that it adds nothing.
json modes(uint32_t requested, uint32_t active) {
    return {{"default", false},
            {"status", 0},
            {"writes",
             {{{"at", 4}, {"hex", hexOf(le32Bytes(requested))}},
              {{"at", 8}, {"hex", hexOf(le32Bytes(active))}}}}};
}

// The one request of a single-port command: through the port's family, with its id, and
// the buffer exactly as left before except the fields the command writes.
void expectOneRequest(const Outcome &r, const std::string &family, int id, uint32_t sub,
                      size_t fieldAt, const Bytes &field) {
    std::vector<SentRequest> sent = settingsCalls(r);
    // A failed ASSERT leaves only this helper, not the calling test. It is still needed here,
    // because the lines below index sent[0].
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].call.family, family);
    ASSERT_EQ(sent[0].call.sent.size(), 108u);
    std::vector<std::pair<size_t, Bytes>> fields;
    // An empty field means the command writes nothing but its sub-command, as with get; fieldAt is
    // then ignored.
    if (!field.empty()) {
        fields.push_back({fieldAt, field});
    }
    expectRequest(sent[0], 16, sub, id, expectedSend(sent[0].before, sub, fields));
}

TEST(FecGet, ShowsBothModesByName) {
    // Modes are compared as whole 32-bit words. 0x103 has 3 in its low byte and 0x01000002 has 2,
    // yet both must read No-FEC, so a comparison cut to one byte would fail here. Values outside 1
    // to 3 share the text of 0.
    struct Case {
        uint32_t requested, active;
        const char *text;
    } cases[] = {
        {1, 3, "\nRequested FEC Mode: RS-FEC FEC Mode: Auto-FEC\n"},
        {2, 0, "\nRequested FEC Mode: FC-FEC/BASE-R FEC Mode: No-FEC\n"},
        {3, 1, "\nRequested FEC Mode: Auto-FEC FEC Mode: RS-FEC\n"},
        {0, 7, "\nRequested FEC Mode: No-FEC FEC Mode: No-FEC\n"},
        {7, 0xffffffff, "\nRequested FEC Mode: No-FEC FEC Mode: No-FEC\n"},
        {0x103, 0x01000002, "\nRequested FEC Mode: No-FEC FEC Mode: No-FEC\n"},
        {0x80000001, 2, "\nRequested FEC Mode: No-FEC FEC Mode: FC-FEC/BASE-R\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Outcome r = run(settingsHost({onPort("vmnic2", 16, 4, modes(c.requested, c.active))}),
                        {"korvel.fec.get", "-n", "vmnic2"});
        expectRun(r, c.text, 0);
        expectOneRequest(r, "solq", 2, 4, 0, {});
    }
}

TEST(FecGet, MissingOrUnknownPortSendsNothing) {
    // Port names are matched with case, unlike mode names, so VMNIC2 is as unknown as vmnic7. Exit
    // code 255 is -1 cut to eight bits.
    struct Case {
        std::vector<std::string> args;
        std::string text;
    } cases[] = {
        {{"korvel.fec.get"}, kMissing},
        {{"korvel.fec.get", "-n", "vmnic7"}, kNotFound},
        {{"korvel.fec.get", "-n", "VMNIC2"}, kNotFound},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(json(c.args).dump());
        Outcome r = run(settingsHost(), c.args);
        expectRun(r, c.text, 255);
        EXPECT_TRUE(commandCalls(r).empty());
    }
}

TEST(FecSet, AcceptsTheFourNamesInAnyCase) {
    // The answer prints the table's own spelling, not the one given: nO-fEc is sent as 0 and
    // reported as No-FEC.
    struct Case {
        const char *given;
        uint32_t mode;
        const char *name;
    } cases[] = {
        {"Auto-FEC", 3, "Auto-FEC"},
        {"auto-fec", 3, "Auto-FEC"},
        {"AUTO-FEC", 3, "Auto-FEC"},
        {"RS-FEC", 1, "RS-FEC"},
        {"rs-fec", 1, "RS-FEC"},
        {"FC-FEC/BASE-R", 2, "FC-FEC/BASE-R"},
        {"fc-fec/base-r", 2, "FC-FEC/BASE-R"},
        {"No-FEC", 0, "No-FEC"},
        {"nO-fEc", 0, "No-FEC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given);
        Outcome r = run(settingsHost(), {"korvel.fec.set", "-n", "vmnic3", "-m", c.given});
        expectRun(r, std::string("Requested FEC mode set to: ") + c.name + "\n", 0);
        expectOneRequest(r, "solq", 3, 5, 4, le32Bytes(c.mode));
    }
    // Any of the port families.
    Outcome r = run(settingsHost(), {"korvel.fec.set", "-m", "rs-fec", "-n", "vmnic6"});
    expectRun(r, "Requested FEC mode set to: RS-FEC\n", 0);
    // Options may come in either order, and the mode goes to offset 4 under sub-command 5 whatever
    // family owns the port.
    expectOneRequest(r, "tolvn-ens", 6, 5, 4, le32Bytes(1));
}

TEST(FecSet, RejectsAnythingButAWholeName) {
    // The match covers the full string, with no trimming, prefixes or numbers: "Auto-FEC " fails
    // on its trailing space, and "3" fails although it is the value sent for Auto-FEC.
    for (const char *given :
         {"FC-FEC", "FC-FEC/BASE", "RS", "Auto", "Auto-FEC ", " RS-FEC", "", "RS-FEC\n", "RS_FEC",
          "RS-FEC-X", "No-FEC\t", "0", "1", "3", "Auto-FECRS-FEC"}) {
        SCOPED_TRACE(given);
        Outcome r = run(settingsHost(), {"korvel.fec.set", "-n", "vmnic2", "-m", given});
        expectRun(r, "ERROR: Incorrect FEC mode specified\n", 255);
        EXPECT_TRUE(commandCalls(r).empty());
    }
}

TEST(FecSet, ChecksRunInOrder) {
    // Each row with two faults shows which check comes first. A bogus mode without a port reports
    // the missing parameter, and a bogus mode with an unknown port reports the port, so the order
    // is presence, port, mode.
    struct Case {
        std::vector<std::string> options;
        std::string text;
    } cases[] = {
        {{}, kMissing},
        {{"-n", "vmnic2"}, kMissing},
        {{"-m", "RS-FEC"}, kMissing},
        {{"-m", "bogus"}, kMissing},
        {{"-n", "nosuch", "-m", "bogus"}, kNotFound},
        {{"-n", "vmnic7", "-m", "RS-FEC"}, kNotFound},
        {{"-n", "vmnic2", "-m", "bogus"}, "ERROR: Incorrect FEC mode specified\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(json(c.options).dump());
        std::vector<std::string> args = {"korvel.fec.set"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Outcome r = run(settingsHost(), args);
        expectRun(r, c.text, 255);
        EXPECT_TRUE(commandCalls(r).empty());
    }
}

TEST(NoFecInAuto, SwitchesOnlySolqPorts) {
    for (const char *name : {"vmnic2", "vmnic3"}) {
        SCOPED_TRACE(name);
        // The sixth character is the port's digit, so "vmnic2" gives 2; this holds for
        // single-digit names only.
        const int id = name[5] - '0';
        Outcome on = run(settingsHost(), {"korvel.fec.AllowNoFECModulesInAuto.on", "-n", name});
        expectRun(on, "Force-adding No-FEC to Auto-FEC list enabled\n", 0);
        // The switch is a single byte at offset 12 under sub-command 18. Since the field is one
        // byte long, bytes 13 to 15 must go out as they were.
        expectOneRequest(on, "solq", id, 18, 12, {1});
        Outcome off = run(settingsHost(), {"korvel.fec.AllowNoFECModulesInAuto.off", "-n", name});
        expectRun(off, "Force-adding No-FEC to Auto-FEC list disabled\n", 0);
        expectOneRequest(off, "solq", id, 18, 12, {0});
    }
}

TEST(NoFecInAuto, RefusedBeforeAnyRequest) {
    // A port that exists in another family gets its own message, while an unknown one gets the
    // general text. vmnic22 guards against matching by prefix, as vmnic2 would be accepted.
    struct Case {
        std::vector<std::string> options;
        std::string text;
    } cases[] = {
        {{}, kMissing},
        {{"-m", "x"}, kMissing},
        {{"-n", "vmnic0"}, "ERROR: Device vmnic0 is not supported!\n"},
        {{"-n", "vmnic1"}, "ERROR: Device vmnic1 is not supported!\n"},
        {{"-n", "vmnic6"}, "ERROR: Device vmnic6 is not supported!\n"},
        {{"-n", "vmnic7"}, kNotFound},
        {{"-n", "vmnic22"}, kNotFound},
    };
    for (const char *command :
         {"korvel.fec.AllowNoFECModulesInAuto.on", "korvel.fec.AllowNoFECModulesInAuto.off"}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(command + json(c.options).dump());
            std::vector<std::string> args = {command};
            args.insert(args.end(), c.options.begin(), c.options.end());
            Outcome r = run(settingsHost(), args);
            // These commands know no -m, so getopt complains on the error stream first, and the
            // missing port is then reported as usual.
            const bool unknownOption = !c.options.empty() && c.options[0] == "-m";
            expectRun(r, c.text, 255,
                      unknownOption ? std::string(command) + ": invalid option -- 'm'\n" : "");
            EXPECT_TRUE(commandCalls(r).empty());
        }
    }
}

TEST(FecList, ShowsEveryPortFamilyRowInTableOrder) {
    const std::string text =
        kHeader + "\n vmnic0         RS-FEC  RS-FEC\n" + "\n vmnic1       Auto-FEC  RS-FEC\n" +
        "\n vmnic2  FC-FEC/BASE-R  FC-FEC/BASE-R\n" + "\n vmnic3       Auto-FEC  FC-FEC/BASE-R\n" +
        "\n vmnic6         No-FEC  No-FEC\n";
    Outcome r = run(settingsHost(), {"korvel.fec.list"});
    expectRun(r, text, 0);
    std::vector<Call> cmd = commandCalls(r);
    const struct {
        const char *family;
        int id;
    } want[] = {{"tolvn", 0}, {"tolvn", 1}, {"solq", 2}, {"solq", 3}, {"tolvn-ens", 6}};
    ASSERT_EQ(cmd.size(), 5u);
    // The first list request starts from what start-up left in the buffer. After that each reply
    // becomes the base of the next request, with only the sub-command word set to 4 again.
    Bytes before = settingsCalls(r)[0].before;
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cmd[i].family, want[i].family);
        EXPECT_EQ(cmd[i].device, devId(want[i].id));
        EXPECT_EQ(cmd[i].sub, 4u);
        EXPECT_EQ(hexOf(cmd[i].sent), hexOf(patched(before, 0, le32Bytes(4))));
        before = cmd[i].reply;
    }

    // The list takes no options: whatever follows is not parsed at all.
    Outcome extra = run(settingsHost(), {"korvel.fec.list", "-n", "vmnic2", "-x", "-m"});
    expectRun(extra, text, 0);
}

TEST(FecList, ColumnWidths) {
    // Names are right-aligned to 7 characters and requested modes to 13, two spaces apart. The
    // nine-character vmnic1234 is not cut but pushes its row two places to the right. Mode 7
    // prints as No-FEC here too.
    json host = {{"families",
                  {{"solq",
                    {{"ports",
                      {port("v1", 1, 2, 3), port("abcdefg", 2, 1, 0), port("vmnic1234", 3, 3, 2),
                       port("z", 4, 7, 0)}}}}}}};
    Outcome r = run(host, {"korvel.fec.list"});
    expectRun(
        r,
        kHeader + "\n     v1  FC-FEC/BASE-R  Auto-FEC\n" + "\nabcdefg         RS-FEC  No-FEC\n" +
            "\nvmnic1234       Auto-FEC  FC-FEC/BASE-R\n" + "\n      z         No-FEC  No-FEC\n",
        0);
}

// A port answering 4 is listed from the buffer as the call left it; a port failing
// otherwise stops the list.
TEST(FecList, PortStatusesAlongTheList) {
    json three = {{"families",
                   {{"tolvn", {{"ports", {port("vmnic0", 0, 1, 1), port("vmnic1", 1, 2, 3)}}}},
                    {"solq", {{"ports", {port("vmnic2", 2, 3, 3)}}}}}}};
    const std::string row0 = "\n vmnic0         RS-FEC  RS-FEC\n";
    const std::string row2 = "\n vmnic2       Auto-FEC  Auto-FEC\n";
    // With status 4 and no writes, vmnic1 repeats the 1 and 1 that vmnic0's reply left, hence
    // RS-FEC twice. Two calls instead of three prove that vmnic2 was not asked after a failure.
    // Statuses 256 and 2048 have a zero low byte, which would read as success if used as exit
    // code, so 1 is expected. In the last case the call's own -1 wins over the status 4 beside it.
    struct Case {
        const char *name;
        json reply;
        std::string text;
        int exit;
        size_t calls;
    } cases[] = {
        {"4",
         {{"status", 4}, {"default", false}},
         kHeader + row0 + "\n vmnic1         RS-FEC  RS-FEC\n" + row2,
         0,
         3},
        {"4 with modes",
         {{"status", 4}, {"writes", {{{"at", 4}, {"hex", "0200000000000000"}}}}},
         kHeader + row0 + "\n vmnic1  FC-FEC/BASE-R  No-FEC\n" + row2,
         0,
         3},
        {"16", {{"status", 16}}, kHeader + row0 + "ERROR: Device is not supported!\n", 16, 2},
        {"64",
         {{"status", 64}},
         kHeader + row0 + "ERROR: Unable to get/set info from the driver, Status: 64,\n",
         64,
         2},
        {"2048", {{"status", 2048}}, kHeader + row0, 1, 2},
        {"256", {{"status", 256}}, kHeader + row0 + kTps, 1, 2},
        {"call -1",
         {{"ret", -1}, {"status", 4}},
         kHeader + row0 + "ERROR: Unable to get/set info from the kernel, Status: -1.\n",
         255,
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        json host = three;
        // Only the FEC query of vmnic1 is replaced; its start-up requests are answered normally,
        // so the port still gets into the list.
        host["rules"] = {onPort("vmnic1", 16, 4, c.reply)};
        Outcome r = run(host, {"korvel.fec.list"});
        expectRun(r, c.text, c.exit);
        EXPECT_EQ(commandCalls(r).size(), c.calls);
    }
}

TEST(FecList, FirstPortAnswering4ShowsWhatTheBufferHeld) {
    // The last start-up reply leaves VF count 3 at offset 4 and "vm" at 10: read as
    // modes 3 and 0x6d760000.
    json host = settingsHost({onPort("vmnic0", 16, 4, {{"status", 4}, {"default", false}})});
    // The count belongs on the tolvn-ens port because that port is queried last at start-up, and
    // its reply is what vmnic0's request finds in the buffer.
    host["families"]["tolvn-ens"]["ports"][0]["vfs"] = 3;
    Outcome r = run(host, {"korvel.fec.list"});
    expectRun(
        r,
        kHeader + "\n vmnic0       Auto-FEC  No-FEC\n" + "\n vmnic1       Auto-FEC  RS-FEC\n" +
            "\n vmnic2  FC-FEC/BASE-R  FC-FEC/BASE-R\n" +
            "\n vmnic3       Auto-FEC  FC-FEC/BASE-R\n" + "\n vmnic6         No-FEC  No-FEC\n",
        0);
    std::vector<Call> cmd = commandCalls(r);
    ASSERT_EQ(cmd.size(), 5u);
    // The next request goes out with the refusal still in its status word.
    EXPECT_EQ(le32(cmd[1].sent, 104), 4u);
}

} // namespace
} // namespace e2e
