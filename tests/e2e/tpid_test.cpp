// korvel.qinq.tpid.set and .get on the scripted host.

#include "settings_harness.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

// Each test runs a command line against a host whose replies it chooses, then compares the printed
// text, the exit code and the raw bytes that were sent. An accepted command is expected to send
// exactly one request, 19 with sub-command 10 for set or 11 for get, in a 5008-byte buffer with
// the TPID at offset 4. Refused command lines go through tables that pair arguments with the
// expected text, and some break two rules at once to pin the order of the checks.
const std::string kRestart =
    "This action will configure TPID for outer VLANs. All underlying VFs will restart.\n\n";
const std::string kUnsupportedValue =
    "ERROR: Unsupported value, allowed TPID values are 0x8100, 0x88a8\n";
const std::string kSetFailure = "ERROR: Outer VLAN's TPID set failure\n";

std::string notSolq(const std::string &port) {
    return "ERROR: The Outer VLAN TPID settings are not supported on the " + port + " device.\n";
}

// The text is read as hexadecimal with or without the prefix, in any letter case. 08100 shows that
// a leading zero does not switch the reading to octal.
TEST(TpidSet, AcceptsTheTwoValuesAsHexadecimal) {
    struct Case {
        const char *given;
        uint16_t tpid;
    } cases[] = {
        {"8100", 0x8100},   {"0x8100", 0x8100}, {"0X8100", 0x8100},
        {"88a8", 0x88a8},   {"88A8", 0x88a8},   {"0x88a8", 0x88a8},
        {"0X88A8", 0x88a8}, {"0x88A8", 0x88a8}, {"08100", 0x8100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given);
        Outcome r = run(settingsHost(), {"korvel.qinq.tpid.set", "-n", "vmnic3", "-s", c.given});
        char shown[8];
        // The confirmation is built from the number, not from the given text, so 88A8 must come
        // back as 0x88a8. Six characters and the terminator take 7 of the 8 bytes.
        snprintf(shown, sizeof shown, "0x%04x", c.tpid);
        expectRun(r, kRestart + "Outer VLAN's TPID successfully set to " + shown + "\n", 0);
        std::vector<SentRequest> sent = settingsCalls(r);
        ASSERT_EQ(sent.size(), 1u);
        // The TPID travels low byte first: 0x8100 is expected as 00 81 at offsets 4 and 5.
        expectRequest(sent[0], 19, 10, 3, expectedSend(zeros(5008), 10, {{4, le16Bytes(c.tpid)}}));
        EXPECT_EQ(sent[0].call.family, "solq");
    }
}

TEST(TpidSet, RefusedBeforeAnyRequest) {
    // A missing -n is reported as a missing option, but a missing -s as an unsupported value. The
    // port is checked before the value, so vmnic6 with bogus gets the device message. Several
    // values would pass if they were cut to 16 bits: 0x188a8 would leave 0x88a8, 18100 would leave
    // 0x8100, and -0x7f00 would wrap to 0x10000 - 0x7f00 = 0x8100.
    expectRefusals(settingsHost(), "korvel.qinq.tpid.set",
                   {
                       {{}, kMissing},
                       {{"-s", "8100"}, kMissing},
                       {{"-n", "vmnic7", "-s", "8100"}, kNotFound},
                       {{"-n", "vmnic0", "-s", "8100"}, notSolq("vmnic0")},
                       {{"-n", "vmnic6", "-s", "bogus"}, notSolq("vmnic6")},
                       // Missing -s: TPID 0.
                       {{"-n", "vmnic2"}, kUnsupportedValue},
                       // Decimal 0x8100 is read as hexadecimal 0x33024.
                       {{"-n", "vmnic2", "-s", "33024"}, kUnsupportedValue},
                       {{"-n", "vmnic2", "-s", "0x810"}, kUnsupportedValue},
                       {{"-n", "vmnic2", "-s", "8a88"}, kUnsupportedValue},
                       {{"-n", "vmnic2", "-s", ""}, kUnsupportedValue},
                       {{"-n", "vmnic2", "-s", "0x"}, kUnsupportedValue},
                       {{"-n", "vmnic2", "-s", "zz"}, kUnsupportedValue},
                       {{"-n", "vmnic2", "-s", "0xffffffffffffffffffff"}, kUnsupportedValue},
                       {{"-n", "vmnic2", "-s", "0x9100"}, kUnsupportedValue},
                       // Only the whole text counts: no value cut to 16 bits, no tail.
                       {{"-n", "vmnic2", "-s", "0x188a8"}, kUnsupportedValue},
                       {{"-n", "vmnic2", "-s", "18100"}, kUnsupportedValue},
                       {{"-n", "vmnic2", "-s", "100088a8"}, kUnsupportedValue},
                       {{"-n", "vmnic2", "-s", "18100zz"}, kUnsupportedValue},
                       {{"-n", "vmnic2", "-s", "88a8garbage"}, kUnsupportedValue},
                       {{"-n", "vmnic2", "-s", "8100zz"}, kUnsupportedValue},
                       {{"-n", "vmnic2", "-s", " 8100"}, kUnsupportedValue},
                       {{"-n", "vmnic2", "-s", "+8100"}, kUnsupportedValue},
                       {{"-n", "vmnic2", "-s", "-0x7f00"}, kUnsupportedValue},
                       {{"-n", "vmnic2", "-s", "0x0x8100"}, kUnsupportedValue},
                   });
}

TEST(TpidGet, ShowsFourLowerCaseDigits) {
    struct Case {
        Bytes reply; // from offset 4
        const char *text;
    } cases[] = {
        {{0x00, 0x81}, "0x8100\n"},
        {{0xa8, 0x88}, "0x88a8\n"},
        {{0x01, 0x00}, "0x0001\n"},
        // Only the two bytes of the field are read.
        {{0xcd, 0xab, 0xff, 0xff}, "0xabcd\n"},
        {Bytes(5000, 0xff), "0xffff\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The reply bytes a8 88 must print as 0x88a8, and 01 00 as 0x0001 because the number is
        // padded to four digits. A value that set would refuse, such as 0xabcd, is still shown as
        // the driver reports it.
        Outcome r = run(settingsHost({onPort("vmnic3", 19, 11, replyWith(0, {{4, c.reply}}))}),
                        {"korvel.qinq.tpid.get", "-n", "vmnic3"});
        expectRun(r, c.text, 0);
        std::vector<SentRequest> sent = settingsCalls(r);
        ASSERT_EQ(sent.size(), 1u);
        expectRequest(sent[0], 19, 11, 3, expectedSend(zeros(5008), 11));
    }
}

TEST(TpidGet, RefusedBeforeAnyRequest) {
    expectRefusals(settingsHost(), "korvel.qinq.tpid.get",
                   {
                       {{}, kMissing},
                       {{"-n", "vmnic9"}, kNotFound},
                       {{"-n", "vmnic1"}, notSolq("vmnic1")},
                   });
}

} // namespace
} // namespace e2e
