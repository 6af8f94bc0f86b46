// korvel.pxq.rollback and korvel.pxq.list on the scripted host.

#include "pxq_fixture.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

// Checks korvel.pxq.rollback and korvel.pxq.list by their printed text, exit code and the requests
// they send to a scripted driver. A rollback on tolvn is a single request, with or without -f; on
// solq it needs -f and is followed by polls until the device answers, and a failed wait overrides
// the result of the rollback. The list command asks the package ports one after the other and
// prints a row per record, keeping to the size of the reply and to one line per row whatever the
// driver returns. Both commands reuse the request buffer without clearing it, so expected requests
// are built from leftBuffers.
const std::string kNoRecover = "ERROR: Driver was not able to recover after the reset.\n";
const std::string kMgmt = "ERROR: Management interface failure.\n";
const std::string kTolvnDone = "PXQ profile successfully rolled back.\n";
const std::string kSolqDone = "The OS default PXQ package is now active\n";

// The rollback request: the port request buffer as the exchange before left it, with only
// the sub-command word written.
void expectRollbackRequest(const Outcome &r, const std::string &family, int id) {
    std::vector<Call> calls = callsOf(r, 16);
    // Stops here if there is not exactly one rollback request, since calls[0] is read next. The
    // same holds for the check of leftBuffers below, whose first entry is the buffer before this
    // request.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].family, family);
    EXPECT_EQ(calls[0].device, devId(id));
    ASSERT_FALSE(leftBuffers(r).empty());
    EXPECT_EQ(hexOf(calls[0].sent), hexOf(patched(leftBuffers(r)[0], 0, le32Bytes(16))));
}

// The device information request of the start-up is answered; every later one about the
// port fails (the device never comes back from its reset).
json neverRecovers(const std::string &port) {
    // The order matters: the rule for the first request comes before the general one, which
    // matches it too. The result is an array, so that a test can append rules for other requests.
    return json::array({{{"callback", 17}, {"sub", 3}, {"port", port}, {"nth", 1}},
                        statusRule(port, 17, 3, 4096)});
}

// The -f must make no difference on tolvn: same text, same request, and no poll or sleep after it,
// as "16/16" is the only step.
TEST(PxqRollback, TolvnRollsBackWithOrWithoutForce) {
    for (bool force : {false, true}) {
        SCOPED_TRACE(force);
        std::vector<std::string> args = {"korvel.pxq.rollback", "-n", "vmnic1"};
        if (force) {
            args.push_back("-f");
        }
        Outcome r = run(hostWith({}), args);
        expectRun(r, kTolvnDone, 0);
        expectRollbackRequest(r, "tolvn", 1);
        EXPECT_EQ(steps(r), std::vector<std::string>{"16/16"});
    }
}

// Without -f the solq command stops at the hint, before any package request, so the active package
// is left alone and the exit code is 255. With -f the rollback comes first and the polling after
// it; here the first poll is answered, and one sleep still follows.
TEST(PxqRollback, SolqNeedsForceAndWaitsForTheReset) {
    Outcome hint = run(hostWith({}), {"korvel.pxq.rollback", "-n", "vmnic3"});
    expectRun(hint,
              "This will replace the active package and reset the device.\n"
              "To replace the active package and reset device, execute command with option "
              "\"-f\"\n",
              255);
    EXPECT_TRUE(pxqCalls(hint).empty());

    RunOptions sleepless;
    sleepless.preload = {KORVEL_SLEEP_LIB};
    Outcome r = run(hostWith({}), {"korvel.pxq.rollback", "-f", "-n", "vmnic3"}, sleepless);
    expectRun(r, kSolqDone, 0);
    expectRollbackRequest(r, "solq", 3);
    EXPECT_EQ(steps(r), (std::vector<std::string>{"16/16", "17/3", "sleep 1"}));
}

// Each family's message for the status of the rollback; a refused solq rollback is still
// followed by the reset wait.
TEST(PxqRollback, ResultTable) {
    // Codes whose low eight bits are zero, such as 512 and 1024, are expected as 1, because they
    // would otherwise read as success; -9 becomes 247 and -4 becomes 252. Status 1024 has its own
    // text on tolvn but the general one on solq. When the call itself fails with -4, that value
    // replaces the status 1024 in both the text and the exit code.
    struct Case {
        int32_t status;
        int ret;
        std::string tolvn, solq;
        int exit;
    } cases[] = {
        {1, 0, kMgmt, kMgmt, 1},
        {8, 0, "ERROR: NIC input/output operation failure.\n",
         "ERROR: NIC input/output operation failure.\n", 8},
        {1024, 0, "ERROR: PXQ profile does not exist.\n",
         "ERROR: Unable to rollback to the OS default PXQ package. Status = 1024\n", 1},
        {2048, 0,
         "ERROR: Any PXQ operation can only be used on port 0 of a NIC\n"
         "Please use \"esxcli network nic list\" to determine port 0.\n",
         "", 1},
        {4096, 0, "ERROR: Reset in progress.\n", "ERROR: Reset in progress.\n", 1},
        {4, 0, "ERROR: Unable to roll back PXQ profile, status = 4\n",
         "ERROR: Unable to rollback to the OS default PXQ package. Status = 4\n", 4},
        {512, 0, "ERROR: Unable to roll back PXQ profile, status = 512\n",
         "ERROR: Unable to rollback to the OS default PXQ package. Status = 512\n", 1},
        {-9, 0, "ERROR: Unable to roll back PXQ profile, status = -9\n",
         "ERROR: Unable to rollback to the OS default PXQ package. Status = -9\n", 247},
        {1024, -4,
         "ERROR: Unable to get/set info from the kernel, Status: -4.\n"
         "ERROR: Unable to roll back PXQ profile, status = -4\n",
         "ERROR: Unable to get/set info from the kernel, Status: -4.\n"
         "ERROR: Unable to rollback to the OS default PXQ package. Status = -4\n",
         252},
    };
    RunOptions sleepless;
    sleepless.preload = {KORVEL_SLEEP_LIB};
    for (const Case &c : cases) {
        for (const char *port : {"vmnic0", "vmnic2"}) {
            SCOPED_TRACE(std::string(port) + " status " + std::to_string(c.status) + " call " +
                         std::to_string(c.ret));
            const bool tolvn = std::string(port) == "vmnic0";
            Outcome r = run(hostWith({statusRule(port, 16, 16, c.status, c.ret)}),
                            {"korvel.pxq.rollback", "-n", port, "-f"}, sleepless);
            expectRun(r, tolvn ? c.tolvn : c.solq, c.exit);
            expectRollbackRequest(r, tolvn ? "tolvn" : "solq", tolvn ? 0 : 2);
            // The device answers the first poll in this table, so a solq wait succeeds even after
            // a refusal. The exit code checked above is still that of the rollback: a wait that
            // went well must not hide it.
            const std::vector<std::string> want =
                tolvn ? std::vector<std::string>{"16/16"}
                      : std::vector<std::string>{"16/16", "17/3", "sleep 1"};
            EXPECT_EQ(steps(r), want);
        }
    }
}

TEST(PxqRollback, SolqDeviceThatNeverRecovers) {
    RunOptions sleepless;
    sleepless.preload = {KORVEL_SLEEP_LIB};
    // Whether the rollback itself was taken or refused, the failed wait makes it 1.
    for (int32_t status : {0, 1024}) {
        SCOPED_TRACE(status);
        json rules = neverRecovers("vmnic2");
        // With 1024 the rollback is refused, yet its own message is not expected: the text of the
        // failed wait is printed in its place. The rule concerns request 16 and so does not get in
        // the way of the poll rules.
        rules.push_back(statusRule("vmnic2", 16, 16, status));
        Outcome r = run(hostWith(rules), {"korvel.pxq.rollback", "-n", "vmnic2", "-f"}, sleepless);
        expectRun(r, kNoRecover + kMgmt, 1);
        std::vector<std::string> want = {"16/16"};
        // The device is given up after 30 polls, and the last one is followed by a sleep like the
        // others.
        for (int i = 0; i < 30; ++i) {
            want.insert(want.end(), {"17/3", "sleep 1"});
        }
        EXPECT_EQ(steps(r), want);
    }
}

const ListRecord kComms = {"Comms profile", 0xbeef, 0x80000010, "0000:3b:00.0", "1.3.1.0"};
const ListRecord kGtp = {"GTP profile", 0x10a1, 0xc0000002, "3b:00.0", "1.0.0.7"};
const ListRecord kDefault = {"OS default", 0x30d2, 0xc0000001, "0000:5e:00.0", "1.2.0.3"};

TEST(PxqList, EveryPackagePortIsAskedInTableOrder) {
    // The four ports cover the possible answers: two records, a silent 2048, one record, and a
    // status that prints an error. A port that fails adds at most its message; the ports after it
    // are still asked and the exit code stays 0.
    json rules = {listRule("vmnic0", 2, {kComms, kGtp}), statusRule("vmnic1", 18, 2, 2048),
                  listRule("vmnic2", 1, {kDefault}), statusRule("vmnic3", 18, 2, 64)};
    // Both forms must give the same output: a port named with -n does not narrow the list.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"korvel.pxq.list"},
          std::vector<std::string>{"korvel.pxq.list", "-n", "vmnic2"}}) {
        SCOPED_TRACE(json(args).dump());
        Outcome r = run(hostWith(rules), args);
        expectRun(r,
                  kListHeader + listLine(kComms, "vmnic0") + listLine(kGtp, "vmnic0") +
                      listLine(kDefault, "vmnic2") +
                      "ERROR: Unable to get/set info from the driver, Status: 64,\n",
                  0);
        std::vector<Call> calls = pxqCalls(r);
        std::vector<Bytes> left = leftBuffers(r);
        ASSERT_EQ(calls.size(), 4u);
        const std::pair<const char *, int> ports[] = {
            {"tolvn", 0}, {"tolvn", 1}, {"solq", 2}, {"solq", 3}};
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].callback, 18u);
            EXPECT_EQ(calls[i].family, ports[i].first);
            EXPECT_EQ(calls[i].device, devId(ports[i].second));
            // Compares each request with the buffer as it stood before that very call. Just the
            // first four bytes may differ, holding the sub-command 2.
            EXPECT_EQ(hexOf(calls[i].sent), hexOf(patched(left[i], 0, le32Bytes(2))));
        }
    }
}

TEST(PxqList, HostWithoutPackagePortsPrintsTheHeaderOnly) {
    // The host is written out by hand because it has to offer nothing but a port that takes no
    // packages. An empty list is not an error: the header is printed and the exit code is 0.
    json host = {{"families", {{"tolvn-ens", {{"ports", {port("vmnic6", 6)}}}}}},
                 {"rules", json::array()}};
    Outcome r = run(host, {"korvel.pxq.list"});
    expectRun(r, kListHeader, 0);
    EXPECT_TRUE(pxqCalls(r).empty());
}

// A count above 13 is cut to the 13 records that fit; texts filling their whole fields stay
// inside them.
TEST(PxqList, NeverReadsPastTheReply) {
    // Each text fills its field to the last byte, which leaves no room for a terminating zero. A
    // reader that looks for one would run on into the next field.
    ListRecord full = {std::string(64, 'N'), 65535, 0xffffffff, std::string(128, 'P'),
                       std::string(32, 'V')};
    std::vector<ListRecord> thirteen;
    for (uint32_t i = 0; i < 13; ++i) {
        // The full record goes last, at index 12, where reading on would leave the record area.
        // The others get track ids that differ by their index, so a row that is lost, repeated or
        // out of order shows.
        ListRecord rec = i == 12 ? full : kComms;
        rec.trackId += i == 12 ? 0 : i;
        thirteen.push_back(rec);
    }
    std::string lines;
    for (const ListRecord &rec : thirteen) {
        lines += listLine(rec, "vmnic0");
    }
    // 14 is the first count too large. 0xffffffff would be -1 in a signed 32-bit number and slip
    // below a signed limit of 13.
    for (uint32_t count : {14u, 20u, 0xffffffffu}) {
        SCOPED_TRACE(count);
        json rule = listRule("vmnic0", count, thirteen);
        // Rubbish in the status word's neighbourhood would show as a fourteenth record.
        rule["writes"].push_back({{"at", 2998}, {"fill", 0x41}, {"len", 6}});
        // The other three ports answer 2048, which prints nothing, so the output consists of the
        // rows of vmnic0 alone.
        Outcome r =
            run(hostWith({rule, statusRule("vmnic1", 18, 2, 2048),
                          statusRule("vmnic2", 18, 2, 2048), statusRule("vmnic3", 18, 2, 2048)}),
                {"korvel.pxq.list"});
        expectRun(r, kListHeader + lines, 0);
    }
}

// A line feed, tab or DEL in a driver's text cannot split a row or forge one: each shows as
// "?", as the other control bytes do.
TEST(PxqList, ControlBytesInTheDriversTextsStayInTheirRow) {
    // What follows the line feed is laid out like a complete row for a port vmnic9. Printed as it
    // is, it would look like a package that the host does not have.
    const ListRecord forged = {"Comms\n    1  0000:00:00.0  vmnic9  0x00000001  1.0.0.0  Fake",
                               4257, 0x80000008, "0000:3b\r:00.0", "1.3\t.4\x7f"};
    // One "?" stands for one control byte, so texts keep their length: "1.3", tab, ".4", DEL
    // becomes "1.3?.4?". The numbers are the same in both records.
    ListRecord shown = forged;
    shown.name = "Comms?    1  0000:00:00.0  vmnic9  0x00000001  1.0.0.0  Fake";
    shown.pci = "0000:3b?:00.0";
    shown.version = "1.3?.4?";
    Outcome r =
        run(hostWith({listRule("vmnic0", 1, {forged}), statusRule("vmnic1", 18, 2, 2048),
                      statusRule("vmnic2", 18, 2, 2048), statusRule("vmnic3", 18, 2, 2048)}),
            {"korvel.pxq.list"});
    expectRun(r, kListHeader + listLine(shown, "vmnic0"), 0);
}

} // namespace
} // namespace e2e
