// korvel.rss.get and korvel.misc.vmdqlb on the scripted host.

#include "settings_harness.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

// The numbers come in as text so that a case can spell out how each one prints: four 0xff bytes
// are expected as 4294967295 for the queue maximum but as -1 for the engine count. The supported
// flag changes only the first two lines; the rest is shown either way.
std::string rssText(bool supported, const std::string &max, const std::string &engines,
                    const std::string &modes, const std::string &defq, const std::string &netq) {
    return std::string("Current support: ") + (supported ? "Enabled" : "Disabled") +
           "\nRSS modes supported: " + (supported ? "DefQ RSS (DRSS) and NetQ RSS (RSS)" : "None") +
           "\nMaximum supported RSS queues: " + max + "\nNumber of NetQ RSS Engines: " + engines +
           " \nActive RSS modes: " + modes +
           "\nDefQ RSS Info:\n  Number of active queues: " + defq +
           "\nNetQ RSS Info:\n  Number of active queues: " + netq +
           "\nFor additional information in the ENS mode, please refer to the nsxdp-cli "
           "command.\n";
}

// Adds no terminator: a case that wants a NUL puts it in the string, and one without it stays
// unterminated.
Bytes ascii(const std::string &s) {
    return Bytes(s.begin(), s.end());
}

// The reply fields at their packed offsets; the text is written as given (NUL or not).
json rssReply(uint8_t support, uint32_t max, uint32_t engines, const Bytes &modes, uint32_t defq,
              uint32_t netq) {
    // There is no padding: the support byte at 4 puts the first 32-bit number at offset 5, and the
    // modes text has offsets 13 to 37, 25 bytes, before the DefQ count at 38. A text longer than
    // that would collide with the count.
    return replyWith(0, {{4, {support}},
                         {5, le32Bytes(max)},
                         {9, le32Bytes(engines)},
                         {13, modes},
                         {38, le32Bytes(defq)},
                         {42, le32Bytes(netq)}});
}

TEST(RssGet, ShowsTheReplyFields) {
    // Support is tested as zero or nonzero, so 0x80 must read as enabled. In the unterminated case
    // the DefQ count is made of 0x5a bytes, the letter Z, so a text that ran past its field would
    // show up as extra letters.
    struct Case {
        const char *name;
        json reply;
        std::string text;
    } cases[] = {
        {"supported", rssReply(1, 16, 4, ascii(std::string("DRSS RSS") + '\0'), 8, 4),
         rssText(true, "16", "4", "DRSS RSS", "8", "4")},
        // Unsupported: the numbers and the text are still shown from the reply.
        {"unsupported", rssReply(0, 7, 2, ascii(std::string("x") + '\0'), 1, 3),
         rssText(false, "7", "2", "x", "1", "3")},
        {"signedness",
         rssReply(0x80, 0xffffffff, 0xffffffff, ascii(std::string("A&B<C>") + '\0'), 0x80000000,
                  0x7fffffff),
         rssText(true, "4294967295", "-1", "A&amp;B&lt;C>", "-2147483648", "2147483647")},
        // 25 bytes without a NUL: the text ends at its field, before the DefQ count.
        {"unterminated text", rssReply(1, 1, 1, ascii("ABCDEFGHIJKLMNOPQRSTUVWXY"), 0x5a5a5a5a, 0),
         rssText(true, "1", "1", "ABCDEFGHIJKLMNOPQRSTUVWXY", "1515870810", "0")},
        // Every reply byte hostile: numbers at their widths, the text bounded and made safe.
        {"every byte 0xff", replyWith(0, {{4, Bytes(100, 0xff)}}),
         rssText(true, "4294967295", "-1", std::string(25, '?'), "-1", "-1")},
        {"empty text", rssReply(1, 0, 0, Bytes(25, 0), 0, 0),
         rssText(true, "0", "0", "", "0", "0")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        json rule = onPort("vmnic2", 16, 14, c.reply);
        // The host answers vmnic6's start-up request on this same callback with filler, so the
        // buffer comparison below notices a command that clears what it does not write.
        Outcome r = run(settingsHost({rule}), {"korvel.rss.get", "-n", "vmnic2"});
        expectRun(r, c.text, 0);
        std::vector<SentRequest> sent = settingsCalls(r);
        // Guards the index below; a wrong count ends the whole test, not just this case.
        ASSERT_EQ(sent.size(), 1u);
        // Only the sub-command word is written; the rest goes out as it was left.
        expectRequest(sent[0], 16, 14, 2, expectedSend(sent[0].before, 14));
    }
    // tolvn too.
    Outcome r = run(settingsHost({onPort("vmnic1", 16, 14, rssReply(1, 2, 3, {0}, 4, 5))}),
                    {"korvel.rss.get", "-n", "vmnic1"});
    // A lone NUL at offset 13 is enough for an empty modes text.
    expectRun(r, rssText(true, "2", "3", "", "4", "5"), 0);
}

TEST(RssGet, RefusedBeforeAnyRequest) {
    // vmnic7 is not in the device table at all, while vmnic6 is found there but is a tolvn-ens
    // port, which this command does not serve; hence the two different messages.
    expectRefusals(settingsHost(), "korvel.rss.get",
                   {
                       {{}, kMissing},
                       {{"-n", "vmnic7"}, kNotFound},
                       {{"-n", "vmnic6"}, "ERROR: Device vmnic6 is not supported!\n"},
                   });
}

TEST(Vmdqlb, SwitchesAfterTheEnableOption) {
    // Without -e the command enables. When -e is repeated the last one decides, even after a value
    // that would be refused alone: x and then FALSE gives flag 0.
    struct Case {
        std::vector<std::string> options;
        uint8_t flag;
    } cases[] = {
        {{}, 1},
        {{"-e", "true"}, 1},
        {{"-e", "false"}, 0},
        {{"-e", "TRUE"}, 1},
        {{"-e", "False"}, 0},
        {{"-e", "fAlSe"}, 0},
        {{"-e", "false", "-e", "true"}, 1},
        {{"-e", "x", "-e", "FALSE"}, 0},
    };
    // One tolvn and one tolvn-ens port; the solq ports are refused in the next test.
    for (const char *port : {"vmnic0", "vmnic6"}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(port + json(c.options).dump());
            std::vector<std::string> args = {"korvel.misc.vmdqlb", "-n", port};
            args.insert(args.end(), c.options.begin(), c.options.end());
            Outcome r = run(settingsHost(), args);
            expectRun(r,
                      std::string("Loopback traffic on the VMDQ VSIs successfully ") +
                          (c.flag ? "enabled" : "disabled") + ".\n",
                      0);
            std::vector<SentRequest> sent = settingsCalls(r);
            ASSERT_EQ(sent.size(), 1u);
            // The character at index 5 is the port's digit, so vmnic6 gives device key 6; this
            // holds for one-digit names only. The flag is a single byte at offset 4, right behind
            // the sub-command word.
            expectRequest(sent[0], 16, 9, port[5] - '0',
                          expectedSend(sent[0].before, 9, {{4, {c.flag}}}));
        }
    }
}

TEST(Vmdqlb, RefusedBeforeAnyRequest) {
    // A missing -n gets the not-found text here, unlike korvel.rss.get. The last row fixes the
    // order of the checks: an unsupported port is reported even if the -e value is wrong too.
    expectRefusals(
        settingsHost(), "korvel.misc.vmdqlb",
        {
            {{}, kNotFound},
            {{"-e", "true"}, kNotFound},
            {{"-n", "vmnic7"}, kNotFound},
            {{"-n", "vmnic2"}, "ERROR: Device vmnic2 is not supported!\n"},
            {{"-n", "vmnic3", "-e", "false"}, "ERROR: Device vmnic3 is not supported!\n"},
            {{"-n", "vmnic3", "-e", "flase"}, "ERROR: Device vmnic3 is not supported!\n"},
        });
}

// A value that is not one the option takes never reaches the driver as "disable".
TEST(Vmdqlb, BadEnableValueIsRefusedBeforeAnyRequest) {
    const std::string bad = "ERROR: Invalid value for option -e|--enable; accepted values: true, "
                            "false (any letter case)\n";
    std::vector<Refusal> cases;
    for (const char *port : {"vmnic0", "vmnic6"}) {
        // Blanks are not trimmed and numbers are not converted, so all of these are refused.
        for (const char *value :
             {"flase", "ture", "1", "0", "", "true ", " true", "yes", "off", "{enable}"}) {
            cases.push_back({{"-n", port, "-e", value}, bad});
        }
        // The last -e is the one judged, so a good value before it does not help.
        cases.push_back({{"-n", port, "-e", "true", "-e", "x"}, bad});
    }
    expectRefusals(settingsHost(), "korvel.misc.vmdqlb", cases);
}

} // namespace
} // namespace e2e
