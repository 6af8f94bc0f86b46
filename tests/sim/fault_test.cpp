// Injected faults: which request a rule hits, what it does to the call, and that firings are
// used up and counted across sessions.
#include "simhost_test.h"

#include <gtest/gtest.h>

namespace simtest {
namespace {

// The tests write rules into the faults array of a demo host's state, call the drivers through
// Channel objects in this same process, and compare return values, reply bytes and the saved
// counters. Rules are tried in array order, and a field that a rule leaves out matches anything. A
// firing raises hits and lowers a numeric remaining. The counters are read back only after the
// channels of a session have been destroyed, which is why the channels sit in inner blocks or loop
// bodies.
constexpr DeviceId kNoDevice{};

// The caller's fields are merged over the defaults, so {"remaining", "always"} replaces the 1, and
// a test with several rules passes its own ids.
Json fault(Json fields) {
    Json f{{"id", 1}, {"remaining", 1}};
    f.update(fields);
    return f;
}

TEST(Fault, DriverStatusFiresOnItsPortAndSubCommandOnlyThenIsUsedUp) {
    TempState state;
    state.editDemo([](Json &j) {
        j["faults"] = {fault(
            {{"port", "vmnic4"}, {"callback", 16}, {"subcommand", 4}, {"driver_status", 16}})};
    });
    {
        Channel solq("solq");
        // Another port with the same subcommand, then the right port with subcommand 8: both miss
        // and must leave the single firing for the third call.
        EXPECT_EQ(solq.call(16, state.deviceId("vmnic3"), 4).status(), kDrvOk);
        EXPECT_EQ(solq.call(16, state.deviceId("vmnic4"), 8).status(), kDrvOk);
        Reply hit = solq.call(16, state.deviceId("vmnic4"), 4,
                              [](std::vector<uint8_t> &b) { putLe32(b, 4, 0x77777777); });
        EXPECT_EQ(hit.platform, 0);
        EXPECT_EQ(hit.status(), kDrvErrDeviceUnsupported);
        EXPECT_EQ(hit.le32(4), 0x77777777u); // the driver did nothing else
        EXPECT_EQ(solq.call(16, state.deviceId("vmnic4"), 4).status(), kDrvOk);
    }
    const Json f = state.read()["faults"][0];
    EXPECT_EQ(f["remaining"], 0);
    EXPECT_EQ(f["hits"], 1);
}

TEST(Fault, PlatformStatusLeavesTheBufferAndCountsAcrossSessions) {
    TempState state;
    state.editDemo([](Json &j) {
        j["faults"] = {fault({{"family", "solq"},
                              {"callback", 16},
                              {"platform_status", -1},
                              {"remaining", "always"}})};
    });
    for (int session = 0; session < 3; ++session) {
        Channel tolvn("tolvn"), solq("solq");
        // A platform failure returns before a driver status is stored, so status() still yields
        // the marker that the caller put at offset 104.
        Reply r = solq.call(16, state.deviceId("vmnic2"), 4,
                            [](std::vector<uint8_t> &b) { putLe32(b, 104, 0x5a5a5a5a); });
        EXPECT_EQ(r.platform, -1);
        EXPECT_EQ(r.status(), 0x5a5a5a5au);
        EXPECT_EQ(tolvn.call(16, state.deviceId("vmnic0"), 4).platform, 0);
    }
    // One hit in each of three sessions adds up to 3, so each session has to go on from the count
    // the one before it saved.
    EXPECT_EQ(state.read()["faults"][0]["hits"], 3);
    EXPECT_EQ(state.read()["faults"][0]["remaining"], "always");
}

TEST(Fault, FirstMatchingRuleWithFiringsLeftFires) {
    TempState state;
    state.editDemo([](Json &j) {
        j["faults"] = {
            fault({{"id", 1}, {"family", "tolvn"}, {"callback", 17}, {"driver_status", 8}}),
            fault({{"id", 2},
                   {"family", "tolvn"},
                   {"callback", 17},
                   {"driver_status", 32},
                   {"remaining", 2}}),
            fault({{"id", 3}, {"callback", 17}, {"driver_status", 64}, {"remaining", "always"}}),
        };
    });
    Channel tolvn("tolvn"), solq("solq");
    const DeviceId id = state.deviceId("vmnic1");
    std::vector<uint32_t> seen;
    for (int i = 0; i < 5; ++i) {
        seen.push_back(tolvn.call(17, id, 3).status());
    }
    // Call 1 takes the only firing of rule 1, calls 2 and 3 use up rule 2, and rule 3 answers from
    // then on without running out.
    EXPECT_EQ(seen, (std::vector<uint32_t>{8, 32, 32, 64, 64}));
    EXPECT_EQ(solq.call(17, state.deviceId("vmnic2"), 3).status(), 64u); // any family
}

TEST(Fault, PortListOfOneFamilyFails) {
    TempState state;
    state.editDemo([](Json &j) {
        j["faults"] = {fault(
            {{"family", "tolvn"}, {"callback", 18}, {"subcommand", 0}, {"driver_status", 1}})};
    });
    Channel tolvn("tolvn"), solq("solq");
    // A port list request concerns a whole family, hence no device id; the rule can tell the two
    // calls apart only by family.
    EXPECT_EQ(solq.call(18, kNoDevice, 0).status(), kDrvOk);
    Reply r = tolvn.call(18, kNoDevice, 0);
    EXPECT_EQ(r.status(), kDrvErrMgmt);
    EXPECT_EQ(r.buffer[4], 0); // no port count written
}

TEST(Fault, OpenFaultFailsTheOpenAsManyTimesAsGiven) {
    TempState state;
    state.editDemo([](Json &j) {
        j["faults"] = {fault(
            {{"family", "solq"}, {"callback", "open"}, {"platform_status", 5}, {"remaining", 2}})};
    });
    for (int expected : {5, 5, 0}) {
        Channel tolvn("tolvn"), solq("solq");
        EXPECT_EQ(tolvn.openStatus(), 0);
        EXPECT_EQ(solq.openStatus(), expected);
    }
    EXPECT_EQ(state.read()["faults"][0]["hits"], 2);
}

TEST(Fault, OpenFaultUsedUpWhileNoChannelIsOpenIsSaved) {
    TempState state;
    state.editDemo([](Json &j) {
        j["faults"] = {fault({{"family", "tolvn"}, {"callback", "open"}, {"platform_status", 1}})};
    });
    {
        Channel tolvn("tolvn");
        EXPECT_EQ(tolvn.openStatus(), 1);
    }
    // The failed open was the only activity, so the used-up firing has to be saved without any
    // channel having been opened.
    EXPECT_EQ(state.read()["faults"][0]["remaining"], 0);
    Channel tolvn("tolvn");
    EXPECT_EQ(tolvn.openStatus(), 0);
}

} // namespace
} // namespace simtest
