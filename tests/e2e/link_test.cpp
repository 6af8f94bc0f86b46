// korvel.admin.link.set, .get and .list on the scripted host.

#include "settings_harness.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

const std::string kDown = "ERROR: Link privileges cannot be changed when the interface is down. "
                          "Retry after interface is up.\n";
const std::string kListHeader = "vmnic    Link Privilege\n-------  ----------------\n";

// The read reply: privilege byte at 4.
json privilege(const std::string &port, uint8_t value) {
    return onPort(port, 16, 7, replyWith(0, {{4, {value}}}));
}

// The set request goes out cleared whole, with only the value and the sub-command.
Bytes clearedSet(uint8_t value) {
    // Built on 108 zero bytes and not on the buffer as the read left it, so a byte carried over
    // from the read's reply makes the comparison fail.
    return expectedSend(zeros(108), 6, {{4, {value}}});
}

// Each case expects two requests in order, the 16/7 read and then the 16/6 set. The mode is
// matched without regard to case, and a present value of 0x80 counts as enabled, so "DisAble"
// still has something to change.
TEST(LinkSet, ChangesThePrivilegeAfterReadingIt) {
    struct Case {
        const char *port;
        int key;
        // The byte the scripted read reports before the change.
        uint8_t present;
        const char *mode;
        // The byte expected in the set request, 1 or 0 whatever non-zero value was read.
        uint8_t sent;
        const char *word;
    } cases[] = {
        {"vmnic2", 2, 0, "ENABLE", 1, "enabled"},
        {"vmnic0", 0, 0, "enable", 1, "enabled"},
        {"vmnic1", 1, 1, "disable", 0, "disabled"},
        {"vmnic6", 6, 0x80, "DisAble", 0, "disabled"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.port) + " " + c.mode);
        Outcome r = run(settingsHost({privilege(c.port, c.present)}),
                        {"korvel.admin.link.set", "-n", c.port, "-p", c.mode});
        expectRun(r, std::string("Link privilege ") + c.word + " for " + c.port + "\n", 0);
        std::vector<SentRequest> sent = settingsCalls(r);
        ASSERT_EQ(sent.size(), 2u);
        // The read writes the sub-command word only.
        expectRequest(sent[0], 16, 7, c.key, expectedSend(sent[0].before, 7));
        expectRequest(sent[1], 16, 6, c.key, clearedSet(c.sent));
    }
}

// Non-zero counts as enabled, so 0xff with "ENABLE" needs no change. The mode must be the exact
// word: "enabled" is refused, and an empty one is refused as a wrong mode, not as a missing
// option.
TEST(LinkSet, NoRequestWhenAlreadySetOrModeUnknown) {
    struct Case {
        uint8_t present;
        const char *mode;
        // Its first letter also picks the expected exit status: E for an error gives 255, anything
        // else 0.
        std::string text;
    } cases[] = {
        {1, "enable", "No change required\n"},
        {0xff, "ENABLE", "No change required\n"},
        {0, "disable", "No change required\n"},
        // Reported only after a successful read.
        {0, "on", "ERROR: Incorrect privilege mode requested\n"},
        {1, "enabled", "ERROR: Incorrect privilege mode requested\n"},
        {1, "", "ERROR: Incorrect privilege mode requested\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        Outcome r = run(settingsHost({privilege("vmnic3", c.present)}),
                        {"korvel.admin.link.set", "-n", "vmnic3", "-p", c.mode});
        // A refused mode is an error, never a success.
        expectRun(r, c.text, c.text[0] == 'E' ? 255 : 0);
        std::vector<SentRequest> sent = settingsCalls(r);
        // The single request is the read; no set may follow it.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].call.sub, 7u);
    }
}

TEST(LinkSet, RefusedBeforeAnyRequest) {
    // The cases fix the order of the checks: missing options come first, then the port, so an
    // unknown port with a bogus mode reports the port. vmnic7 is refused just like a name that
    // does not exist.
    expectRefusals(settingsHost(), "korvel.admin.link.set",
                   {
                       {{}, kMissing},
                       {{"-n", "vmnic2"}, kMissing},
                       {{"-p", "enable"}, kMissing},
                       {{"-n", "nosuch", "-p", "bogus"}, kNotFound},
                       {{"-n", "vmnic7", "-p", "enable"}, kNotFound},
                   });
}

TEST(LinkGet, ShowsThePrivilegeByte) {
    struct Case {
        // Values other than 0 and 1 are included so that a test for exactly 1 in the tool would
        // fail.
        uint8_t value;
        const char *word;
    } cases[] = {{0, "disabled"}, {1, "enabled"}, {0x80, "enabled"}, {0xff, "enabled"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        Outcome r = run(settingsHost({privilege("vmnic6", c.value)}),
                        {"korvel.admin.link.get", "-n", "vmnic6"});
        expectRun(r, std::string("Link privilege ") + c.word + " for vmnic6\n", 0);
        std::vector<SentRequest> sent = settingsCalls(r);
        ASSERT_EQ(sent.size(), 1u);
        expectRequest(sent[0], 16, 7, 6, expectedSend(sent[0].before, 7));
        // The request has to go through the handle of the family that owns vmnic6, not just carry
        // the right device id.
        EXPECT_EQ(sent[0].call.family, "tolvn-ens");
    }
}

TEST(LinkGet, MissingPortIsNotFound) {
    // Without -n this command answers that the port was not found, where link.set reports a
    // missing option.
    expectRefusals(settingsHost(), "korvel.admin.link.get",
                   {{{}, kNotFound}, {{"-n", "vmnic7"}, kNotFound}});
    // An option the command does not know is ignored, with getopt's word on standard error.
    Outcome r = run(settingsHost(), {"korvel.admin.link.get", "-p", "enable"});
    expectRun(r, kNotFound, 255, "korvel.admin.link.get: invalid option -- 'p'\n");
}

TEST(LinkList, EveryPortInTableOrder) {
    const std::string text = kListHeader + "\nvmnic0   Disable\n" + "\nvmnic1   Enable\n" +
                             "\nvmnic2   Enable\n" + "\nvmnic3   Disable\n" + "\nvmnic6   Enable\n";
    // 0x10 and 0xff again stand for enabled, and the two zeros for disabled.
    json rules = {privilege("vmnic0", 0), privilege("vmnic1", 1), privilege("vmnic2", 0x10),
                  privilege("vmnic3", 0), privilege("vmnic6", 0xff)};
    Outcome r = run(settingsHost(rules), {"korvel.admin.link.list"});
    expectRun(r, text, 0);
    std::vector<SentRequest> sent = settingsCalls(r);
    // The device keys in the order the rows are printed; there is one read for each row.
    const int keys[] = {0, 1, 2, 3, 6};
    ASSERT_EQ(sent.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        expectRequest(sent[i], 16, 7, keys[i], expectedSend(sent[i].before, 7));
    }
    // No options are parsed.
    Outcome extra = run(settingsHost(rules), {"korvel.admin.link.list", "-n", "vmnic2", "-x"});
    // All five rows appear despite -n vmnic2, and the empty standard error shows that -x drew no
    // complaint.
    expectRun(extra, text, 0);
}

// Any failing port stops the list, a port answering 4 included.
TEST(LinkList, FailingPortStopsTheList) {
    // The header and the first row are already part of the output when vmnic1 fails, and they stay
    // in the document.
    const std::string row0 = kListHeader + "\nvmnic0   Enable\n";
    expectStatusCases(
        [](const json &reply) {
            // vmnic0 answers normally, so the failing reply meets a list that has already begun.
            return settingsHost({privilege("vmnic0", 1), onPort("vmnic1", 16, 7, reply)});
        },
        {"korvel.admin.link.list"},
        {
            {0, 4, row0, 4},
            {0, 16, row0 + "ERROR: Device is not supported!\n", 16},
            {0, 256, row0 + kTps, 1},
            {0, 64, row0 + driverMessage(64), 64},
            {-1, 0, row0 + kernelMessage(-1), 255},
        },
        2);
}

} // namespace
} // namespace e2e
