// korvel.sriovnic.vf.set and .get on the scripted host.

#include "settings_harness.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

// Runs the VF set and get commands against a scripted host and compares text, exit code and the
// bytes of each request. Both commands first ask for the port's VF count with request 16,
// sub-command 8, and check the id against it; then set sends request 19 with sub-command 5, and
// get sends 19 with sub-command 6 once per VF shown. Malformed options are refused before the
// count request, while a well-formed id that is out of range is refused after it. The helpers
// build the expected messages, table rows and scripted replies that the tests share.
const std::string kSriovUnsupported =
    " device.\n For the regular SRIOV operations please use generic ESXi command: 'esxcli "
    "network sriovnic'\n";
const std::string kListHeader =
    "\nVF ID\t\tTrusted\t\tSpoof Check\n-----\t\t-------\t\t-----------\n";

// The port name goes into the middle of a sentence, which is why the constant appended after it
// begins with a space.
std::string unsupported(const std::string &port) {
    return "ERROR: The Trusted VF and VF Spoof Check settings are not supported on the " + port +
           kSriovUnsupported;
}

// The second argument is the highest usable id, not the count: 8 VFs give 7, and 300 VFs give 255.
// The id is the number as the command prints it, so 0000000000008 appears as 8.
std::string invalidVf(const std::string &id, const std::string &last) {
    return "Invalid VF ID " + id + ". VF ID should be in range 0 to " + last;
}

// A port without VFs has no range to name.
std::string noVfs(const std::string &id, const std::string &port) {
    return "Invalid VF ID " + id + ". " + port + " has no VFs";
}

std::string vfRow(int id, bool trusted, bool spoof) {
    return std::to_string(id) + "\t\t" + (trusted ? "true" : "false") + "\t\t" +
           (spoof ? "true" : "false") + "\n";
}

// Scripts one reply to request 19 with trust at offset 4 and spoof check at offset 5. The nth
// field counts from 1 and picks which matching request gets this reply, so in a full list VF 0 is
// answered by nth 1 and VF 3 by nth 4.
json bulkReply(const std::string &port, uint32_t sub, int nth, uint8_t trusted, uint8_t spoof) {
    json r = onPort(port, 19, sub, replyWith(0, {{4, {trusted, spoof}}}));
    r["nth"] = nth;
    return r;
}

// The VF count request: the sub-command word only, over what the last reply left.
void expectVfCountRequest(const SentRequest &s, int key) {
    expectRequest(s, 16, 8, key, expectedSend(s.before, 8));
}

// Keeps the options in the given order, which matters for the cases that repeat -v. The tests
// append -n afterwards, so the port may also come last on the command line.
std::vector<std::string> withArgs(const char *command, const std::vector<std::string> &options) {
    std::vector<std::string> args = {command};
    args.insert(args.end(), options.begin(), options.end());
    return args;
}

// A {spoofchk} placeholder left as the value of -s counts as true. 005 is decimal 5, and of two -v
// options the last one wins, so 9 then 4 sets VF 4.
TEST(VfSet, SendsTrustSpoofCheckAndVfId) {
    struct Case {
        std::vector<std::string> options;
        uint8_t trusted, spoof, vf;
        std::string text;
    } cases[] = {
        {{"-v", "3", "-t", "true", "-s", "false"},
         1,
         0,
         3,
         "Trusted mode is set to true and spoof check is set to false"},
        {{"-v", "0", "-t", "false", "-s", "{spoofchk}"},
         0,
         1,
         0,
         "Trusted mode is set to false and spoof check is set to true"},
        {{"-v", "7", "-t", "true", "-s", "true"},
         1,
         1,
         7,
         "Trusted mode is set to true and spoof check is set to true"},
        // The words in any letter case.
        {{"-v", "1", "-t", "TRUE", "-s", "True"},
         1,
         1,
         1,
         "Trusted mode is set to true and spoof check is set to true"},
        {{"-v", "2", "-t", "tRuE", "-s", "FALSE"},
         1,
         0,
         2,
         "Trusted mode is set to true and spoof check is set to false"},
        {{"-v", "6", "-t", "False", "-s", "TRUE"},
         0,
         1,
         6,
         "Trusted mode is set to false and spoof check is set to true"},
        // The set command's VF id placeholder names VF 0.
        {{"-v", "{vfid}", "-t", "true", "-s", "true"},
         1,
         1,
         0,
         "Trusted mode is set to true and spoof check is set to true"},
        {{"-v", "005", "-t", "true", "-s", "true"},
         1,
         1,
         5,
         "Trusted mode is set to true and spoof check is set to true"},
        {{"-v", "9", "-v", "4", "-t", "FALSE", "-s", "{spoofchk}"},
         0,
         1,
         4,
         "Trusted mode is set to false and spoof check is set to true"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(json(c.options).dump());
        std::vector<std::string> args = withArgs("korvel.sriovnic.vf.set", c.options);
        args.insert(args.end(), {"-n", "vmnic2"});
        Outcome r = run(settingsHost(), args);
        expectRun(r, c.text, 0);
        std::vector<SentRequest> sent = settingsCalls(r);
        ASSERT_EQ(sent.size(), 2u);
        expectVfCountRequest(sent[0], 2);
        // Trust, spoof check and VF id lie at offsets 4, 5 and 6: -v 3 -t true -s false gives 01
        // 00 03. The rest is expected to be zero apart from the sub-command.
        expectRequest(sent[1], 19, 5, 2,
                      expectedSend(zeros(5008), 5, {{4, {c.trusted, c.spoof, c.vf}}}));
    }
    // tolvn ports too.
    Outcome r = run(vfHost(0), {"korvel.sriovnic.vf.set", "-n", "vmnic0", "-v", "1", "-t", "true",
                                "-s", "false"});
    expectRun(r, "Trusted mode is set to true and spoof check is set to false", 0);
    ASSERT_EQ(settingsCalls(r).size(), 2u);
    // Index 1 is the set request itself, since the count request comes first.
    EXPECT_EQ(settingsCalls(r)[1].call.family, "tolvn");
}

TEST(VfSet, RefusedBeforeTheVfCount) {
    const std::string spoof = "ERROR: Spoof check cannot be disabled in untrusted VF mode\n";
    // Only -n, -t and -s are required: the nosuch and vmnic6 lines leave out -v and still get past
    // the missing-option check. Those two lines also ask for untrusted without spoof check, yet
    // expect the port messages, so the port is checked before the combination. The combination is
    // refused in any letter case.
    expectRefusals(vfHost(8), "korvel.sriovnic.vf.set",
                   {
                       {{}, kMissing},
                       {{"-n", "vmnic2", "-v", "1", "-t", "true"}, kMissing},
                       {{"-n", "vmnic2", "-v", "1", "-s", "true"}, kMissing},
                       {{"-v", "1", "-t", "true", "-s", "true"}, kMissing},
                       {{"-n", "nosuch", "-t", "false", "-s", "false"}, kNotFound},
                       {{"-n", "vmnic6", "-t", "false", "-s", "false"}, unsupported("vmnic6")},
                       {{"-n", "vmnic2", "-v", "1", "-t", "false", "-s", "false"}, spoof},
                       {{"-n", "vmnic2", "-v", "1", "-t", "FALSE", "-s", "False"}, spoof},
                   });
}

const std::string kBadTrusted = "ERROR: Invalid value for option -t|--trusted; accepted values: "
                                "true, false (any letter case)\n";
const std::string kBadSpoofChk = "ERROR: Invalid value for option -s|--spoofchk; accepted "
                                 "values: true, false (any letter case)\n";
const std::string kBadVfId = "ERROR: Invalid value for option -v|--vfid; accepted values: a VF "
                             "id in decimal digits, below the port's VF count\n";

// A value that is not one the option takes never reaches the driver as some other setting.
const char *const kBadSwitches[] = {"ture",   "yes", "no",    "1",         "0",        "",  "true ",
                                    " false", "on",  "truee", "{trusted}", "{enable}", "t", "f"};
// 2147483648 is one more than a signed 32-bit integer holds, and 4294967295 would wrap to -1, the
// id reported when -v is missing. The placeholder must match exactly, so {vf} and {VFID} are
// refused. The largest value that fits, 2147483647, is well formed and is refused later, by the
// range check.
const char *const kBadVfIds[] = {"abc",  "3x",         "",           " 5",
                                 "5 ",   "+3",         "-1",         "-2",
                                 "0x3",  "2147483648", "4294967295", "99999999999999999999",
                                 "{vf}", "{VFID}",     "3.0"};

TEST(VfSet, BadValuesAreRefusedBeforeAnyRequest) {
    std::vector<Refusal> cases;
    for (const char *bad : kBadSwitches) {
        // The other switch is kept at true, so the refusal can come only from the bad word and not
        // from the untrusted VF's spoof check rule.
        cases.push_back({{"-n", "vmnic2", "-v", "1", "-t", bad, "-s", "true"}, kBadTrusted});
        cases.push_back({{"-n", "vmnic2", "-v", "1", "-t", "true", "-s", bad}, kBadSpoofChk});
        // The last value counts: a good one before a bad one does not save it.
        cases.push_back(
            {{"-n", "vmnic2", "-v", "1", "-t", "true", "-t", bad, "-s", "true"}, kBadTrusted});
    }
    for (const char *bad : kBadVfIds) {
        cases.push_back({{"-n", "vmnic2", "-v", bad, "-t", "true", "-s", "true"}, kBadVfId});
    }
    // The VF id is looked at first, then trust, then spoof check; all before the untrusted
    // VF's spoof check rule.
    cases.push_back({{"-n", "vmnic2", "-v", "x", "-t", "x", "-s", "x"}, kBadVfId});
    cases.push_back({{"-n", "vmnic2", "-v", "1", "-t", "x", "-s", "x"}, kBadTrusted});
    // Trust is valid and false here, so a bad spoof check word must be reported as a bad value,
    // not as a forbidden combination.
    cases.push_back({{"-n", "vmnic2", "-v", "1", "-t", "false", "-s", "no"}, kBadSpoofChk});
    // The port is still looked up first.
    cases.push_back({{"-n", "vmnic6", "-v", "x", "-t", "x", "-s", "x"}, unsupported("vmnic6")});
    expectRefusals(vfHost(8), "korvel.sriovnic.vf.set", cases);
}

TEST(VfGet, BadVfIdIsRefusedBeforeAnyRequest) {
    std::vector<Refusal> cases;
    for (const char *bad : kBadVfIds) {
        cases.push_back({{"-n", "vmnic2", "-v", bad}, kBadVfId});
    }
    // The placeholder does not undo a bad id given before it.
    cases.push_back({{"-n", "vmnic2", "-v", "3x", "-v", "{vfid}"}, kBadVfId});
    expectRefusals(vfHost(8), "korvel.sriovnic.vf.get", cases);
}

// Ids are checked against the port's VF count, and never beyond what one byte names.
TEST(VfSet, InvalidVfIdSendsOnlyTheCountRequest) {
    // Without -v the id is reported as -1, and the port must still be asked for its count before
    // that is refused. With 300 VFs, 256 exists on the port but does not fit in the request's
    // one-byte id, so the range named ends at 255 and not at 299.
    struct Case {
        int vfs;
        std::vector<std::string> vf;
        std::string text;
    } cases[] = {
        {8, {"-v", "8"}, invalidVf("8", "7")},
        {8, {}, invalidVf("-1", "7")},
        {8, {"-v", "2147483647"}, invalidVf("2147483647", "7")},
        {8, {"-v", "0000000000008"}, invalidVf("8", "7")},
        {0, {"-v", "0"}, noVfs("0", "vmnic2")},
        {0, {}, noVfs("-1", "vmnic2")},
        {300, {"-v", "256"}, invalidVf("256", "255")},
        {300, {"-v", "299"}, invalidVf("299", "255")},
        {256, {"-v", "256"}, invalidVf("256", "255")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.vfs) + json(c.vf).dump());
        std::vector<std::string> args = withArgs("korvel.sriovnic.vf.set", c.vf);
        args.insert(args.end(), {"-n", "vmnic2", "-t", "true", "-s", "true"});
        Outcome r = run(vfHost(c.vfs), args);
        // The failure shows in the exit code 255, and the single request proves that no setting
        // was sent.
        expectRun(r, c.text, 255);
        std::vector<SentRequest> sent = settingsCalls(r);
        ASSERT_EQ(sent.size(), 1u);
        expectVfCountRequest(sent[0], 2);
    }
    // The highest id a byte holds still goes out.
    Outcome r = run(vfHost(300), {"korvel.sriovnic.vf.set", "-n", "vmnic2", "-v", "255", "-t",
                                  "true", "-s", "true"});
    expectRun(r, "Trusted mode is set to true and spoof check is set to true", 0);
    ASSERT_EQ(settingsCalls(r).size(), 2u);
    // Offset 6 holds the VF id. 255 is the last value that fits, as 256 would be stored as 0 and
    // change another VF.
    EXPECT_EQ(settingsCalls(r)[1].call.sent.at(6), 255u);
}

TEST(VfGet, ListsEveryVf) {
    json rules = json::array();
    // Any nonzero byte counts as true, not just 1: VF 2 replies with 0x80 and 0xff and must be
    // listed as true for both. A test of the lowest bit alone would show 0x80 as false.
    const uint8_t trusted[] = {0, 1, 0x80, 0};
    const uint8_t spoof[] = {1, 0, 0xff, 0};
    for (int k = 0; k < 4; ++k) {
        rules.push_back(bulkReply("vmnic2", 6, k + 1, trusted[k], spoof[k]));
    }
    const std::string rows = vfRow(0, false, true) + vfRow(1, true, false) + vfRow(2, true, true) +
                             vfRow(3, false, false);
    // No -v, the placeholder once and the placeholder twice all ask for the full list. The first
    // element spells out its type because the nested brace lists give the loop nothing to deduce
    // it from.
    for (const std::vector<std::string> &vf :
         {std::vector<std::string>{}, {"-v", "{vfid}"}, {"-v", "{vfid}", "-v", "{vfid}"}}) {
        SCOPED_TRACE(json(vf).dump());
        std::vector<std::string> args = withArgs("korvel.sriovnic.vf.get", vf);
        args.insert(args.end(), {"-n", "vmnic2"});
        Outcome r = run(vfHost(4, rules), args);
        expectRun(r, kListHeader + rows, 0);
        std::vector<SentRequest> sent = settingsCalls(r);
        // One count request plus one request for each of the four VFs.
        ASSERT_EQ(sent.size(), 5u);
        expectVfCountRequest(sent[0], 2);
        // Each request carries its VF id over what the previous reply left.
        for (size_t k = 1; k < 5; ++k) {
            SCOPED_TRACE(k);
            // Only the sub-command and the id byte at offset 6 are rewritten between requests. The
            // trust and spoof check bytes of the previous VF are still in the buffer, so the
            // expectation starts from the bytes seen before the call, not from zeros. Request k
            // asks for VF k - 1, because index 0 is the count request.
            expectRequest(sent[k], 19, 6, 2,
                          expectedSend(sent[k].before, 6, {{6, {uint8_t(k - 1)}}}));
        }
    }
}

TEST(VfGet, OneVf) {
    struct Case {
        std::vector<std::string> vf;
        uint8_t id;
    } cases[] = {
        {{"-v", "3"}, 3},
        {{"-v", "0"}, 0},
        {{"-v", "05"}, 5},
        // Each -v counts on its own: the placeholder does not undo an id given before it.
        {{"-v", "2", "-v", "{vfid}"}, 2},
        {{"-v", "{vfid}", "-v", "7"}, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(json(c.vf).dump());
        std::vector<std::string> args = withArgs("korvel.sriovnic.vf.get", c.vf);
        args.insert(args.end(), {"-n", "vmnic2"});
        // The rule answers the first sub-command 6 request, whichever VF it names. The row's id
        // must therefore come from the command line, and the check of offset 6 below proves that
        // the right VF was asked for.
        Outcome r = run(settingsHost({bulkReply("vmnic2", 6, 1, 1, 1)}), args);
        expectRun(r, kListHeader + vfRow(c.id, true, true), 0);
        std::vector<SentRequest> sent = settingsCalls(r);
        ASSERT_EQ(sent.size(), 2u);
        expectVfCountRequest(sent[0], 2);
        expectRequest(sent[1], 19, 6, 2, expectedSend(zeros(5008), 6, {{6, {c.id}}}));
    }
}

// A well-formed id outside the range ends with exit code 255 after the count request alone. The
// expected text has no list header, so the range must be checked before the table is started.
TEST(VfGet, InvalidVfIdEndsWithZero) {
    struct Case {
        int vfs;
        const char *vf;
        std::string text;
    } cases[] = {
        {8, "8", invalidVf("8", "7")},
        {0, "0", noVfs("0", "vmnic2")},
        {300, "256", invalidVf("256", "255")},
        {8, "2147483647", invalidVf("2147483647", "7")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.vfs) + " " + c.vf);
        Outcome r = run(vfHost(c.vfs), {"korvel.sriovnic.vf.get", "-n", "vmnic2", "-v", c.vf});
        expectRun(r, c.text, 255);
        EXPECT_EQ(settingsCalls(r).size(), 1u);
    }
}

// An empty list is a success with exit code 0. Naming an id on the same port, even 0, is an error
// instead.
TEST(VfGet, PortWithoutVfsListsOnlyTheHeader) {
    Outcome r = run(vfHost(0), {"korvel.sriovnic.vf.get", "-n", "vmnic2"});
    expectRun(r, kListHeader, 0);
    EXPECT_EQ(settingsCalls(r).size(), 1u);
}

// Ids above 255 cannot be named in a request: the list ends at 255 and says so.
TEST(VfGet, MoreVfsThanOneByteNames) {
    // 256 VFs is the largest count listed in full, as ids 0 to 255 cover it, so no warning is
    // expected. From 257 on some VFs are left out.
    struct Case {
        int vfs;
        std::string warning;
    } cases[] = {
        {256, ""},
        {300, "WARNING: vmnic2 reports 300 VFs; only VF IDs 0 to 255 are listed\n"},
        {65535, "WARNING: vmnic2 reports 65535 VFs; only VF IDs 0 to 255 are listed\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.vfs);
        Outcome r = run(vfHost(c.vfs), {"korvel.sriovnic.vf.get", "-n", "vmnic2"});
        std::string rows;
        for (int k = 0; k < 256; ++k) {
            rows += vfRow(k, false, false);
        }
        // The warning comes after the rows and leaves the exit code at 0, as a shortened list is
        // not a failure.
        expectRun(r, kListHeader + rows + c.warning, 0);
        std::vector<SentRequest> sent = settingsCalls(r);
        // One count request plus 256 reads. The number stays the same for 65535 VFs, so the loop
        // must stop at the byte limit and not at the reported count.
        ASSERT_EQ(sent.size(), 257u);
        EXPECT_EQ(sent.back().call.sent.at(6), 255u);
    }
}

TEST(VfGet, FailingVfStopsTheList) {
    // Rows already read stay in the output when a later VF fails, so each expected text begins
    // with the header and VFs 0 and 1.
    const std::string rows = kListHeader + vfRow(0, true, false) + vfRow(1, false, true);
    expectStatusCases(
        [](const json &reply) {
            json failing = onPort("vmnic2", 19, 6, reply);
            // The third read is the one for VF 2. With the count request and the two good reads
            // before it that makes four requests, the 4 passed last below; VFs 3 to 7 are never
            // asked for. A status becomes the exit code, even 4, which prints no message, and a
            // call that returns -1 ends with 255.
            failing["nth"] = 3;
            return vfHost(
                8, {bulkReply("vmnic2", 6, 1, 1, 0), bulkReply("vmnic2", 6, 2, 0, 1), failing});
        },
        {"korvel.sriovnic.vf.get", "-n", "vmnic2"},
        {
            {0, 64, rows + driverMessage(64), 64},
            {0, 4, rows, 4},
            {0, 128, rows + driverMessage(128), 128},
            {-1, 0, rows + kernelMessage(-1), 255},
        },
        4);
}

TEST(VfGet, RefusedBeforeTheList) {
    // -v alone is not enough, since the port is required. vmnic6 is refused for its device even
    // when the placeholder asks for the full list.
    expectRefusals(vfHost(8), "korvel.sriovnic.vf.get",
                   {
                       {{}, kMissing},
                       {{"-v", "1"}, kMissing},
                       {{"-n", "vmnic9"}, kNotFound},
                       {{"-n", "vmnic6", "-v", "{vfid}"}, unsupported("vmnic6")},
                   });
}

} // namespace
} // namespace e2e
