// The drivers' answers on the demo host: port list, device and port information, the FEC
// reads and changes, and what a driver or the platform says to a request it cannot serve.
#include "simhost_test.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace simtest {
namespace {

// Sends requests to the simulated drivers and checks both layers of the answer: the platform's
// return value and the driver's status word inside the reply buffer. Each test makes a TempState
// before its channels, and those that edit the demo host do so before opening one. The helpers
// below fill in a request's bytes at fixed offsets, and the tests read the reply at offsets of its
// own. Changes are checked by a later read through the channel, in the saved state, or both.
constexpr DeviceId kNoDevice{};

// The reply has a one byte count at 4 and then a slot of 10 bytes per port from byte 7, of which
// the first 8 are the device id. Port 0 is at 7 and port 1 at 17. The vector is sized from the
// count, and at() throws if a slot would start outside the buffer.
std::vector<DeviceId> portList(const Channel &c, uint32_t *status = nullptr) {
    Reply r = c.call(18, kNoDevice, 0);
    EXPECT_EQ(r.platform, 0);
    if (status != nullptr) {
        *status = r.status();
    }
    std::vector<DeviceId> ids(r.buffer.at(4));
    for (size_t j = 0; j < ids.size(); ++j) {
        std::memcpy(ids[j].data(), &r.buffer.at(7 + 10 * j), 8);
    }
    return ids;
}

Reply readFec(const Channel &c, const DeviceId &id) {
    return c.call(16, id, 4);
}

// The mode goes in as a 32 bit little-endian number at byte 4, the same place where a read answers
// the requested mode.
Reply setFec(const Channel &c, const DeviceId &id, uint32_t mode) {
    return c.call(16, id, 5, [mode](std::vector<uint8_t> &b) { putLe32(b, 4, mode); });
}

// The switch is a single byte at 12. It is passed through unchecked so that a test can also send a
// value other than 0 or 1.
Reply switchNoFec(const Channel &c, const DeviceId &id, uint8_t on) {
    return c.call(16, id, 18, [on](std::vector<uint8_t> &b) { b[12] = on; });
}

// Four channels are open side by side, and each lists the ports of its own family alone. tolvn-ens
// counts as a separate family, so vmnic6 does not appear in the tolvn list.
TEST(PortList, EachFamilyListsItsOwnPortsInOrder) {
    TempState state;
    Channel tolvn("tolvn"), pirk("pirk"), solq("solq"), tolvnEns("tolvn-ens");
    // Starts at a value the check would reject, so the test fails if the status is not filled in.
    uint32_t status = 99;
    EXPECT_EQ(portList(tolvn, &status),
              (std::vector<DeviceId>{state.deviceId("vmnic0"), state.deviceId("vmnic1")}));
    EXPECT_EQ(status, kDrvOk);
    EXPECT_EQ(portList(solq),
              (std::vector<DeviceId>{state.deviceId("vmnic2"), state.deviceId("vmnic3"),
                                     state.deviceId("vmnic4"), state.deviceId("vmnic5")}));
    EXPECT_EQ(portList(tolvnEns), std::vector<DeviceId>{state.deviceId("vmnic6")});
    EXPECT_EQ(portList(pirk), std::vector<DeviceId>{state.deviceId("vmnic7")});
}

TEST(PortList, AFamilyWithoutPortsAnswersZeroPorts) {
    TempState state;
    state.editDemo([](Json &j) {
        // Builds a new array without the tolvn ports instead of erasing from the one being walked,
        // which would invalidate the loop's iterators.
        Json kept = Json::array();
        for (const Json &p : j["ports"]) {
            if (p["family"] != "tolvn") {
                kept.push_back(p);
            }
        }
        j["ports"] = kept;
    });
    Channel tolvn("tolvn");
    uint32_t status = 99;
    EXPECT_TRUE(portList(tolvn, &status).empty());
    EXPECT_EQ(status, kDrvOk);
}

TEST(PortList, TwoHundredFiftyFivePortsFitTheReply) {
    TempState state;
    state.editDemo([](Json &j) {
        // The demo host has four solq ports already, so 251 more make 255, the most a one byte
        // count can hold. The last slot starts at 7 + 10 * 254 = 2547 and still ends well before
        // the status word at 3004.
        for (int i = 0; i < 251; ++i) {
            // Each buffer has room for the terminator: the id is 8 fixed digits plus 8 from the
            // counter, 16 characters in 17 bytes. The counter also keeps the names, ids, addresses
            // and PCI slots distinct, the last one being 0000:67:1a.0 for 250.
            char name[16], id[17], pci[16], mac[20];
            std::snprintf(name, sizeof name, "vmnic%d", 100 + i);
            std::snprintf(id, sizeof id, "53510000%08x", i);
            std::snprintf(pci, sizeof pci, "0000:%02x:%02x.0", 0x60 + i / 32, i % 32);
            std::snprintf(mac, sizeof mac, "02:4b:56:00:%02x:%02x", i / 256, i % 256);
            j["ports"].push_back({{"name", name},
                                  {"family", "solq"},
                                  {"device_id", id},
                                  {"pci", pci},
                                  {"mac", mac}});
        }
    });
    Channel solq("solq");
    std::vector<DeviceId> ids = portList(solq);
    ASSERT_EQ(ids.size(), 255u);
    EXPECT_EQ(ids[254], state.deviceId("vmnic350"));
}

TEST(PortInfo, AnswersVfCountAndNameOfEachPort) {
    TempState state;
    Channel tolvn("tolvn"), pirk("pirk"), solq("solq"), tolvnEns("tolvn-ens");
    // The count is a 16 bit number at byte 4 and the name has the 94 bytes from 10 to 103, right
    // up to the status word at 104. The table holds references, so the channels must outlive it.
    const struct {
        const Channel &channel;
        const char *name;
        uint16_t vfs;
    } ports[] = {{tolvn, "vmnic0", 8}, {tolvn, "vmnic1", 0}, {solq, "vmnic2", 16},
                 {solq, "vmnic4", 64}, {solq, "vmnic5", 4},  {tolvnEns, "vmnic6", 32},
                 {pirk, "vmnic7", 0}};
    for (const auto &p : ports) {
        Reply r = p.channel.call(16, state.deviceId(p.name), 8);
        ASSERT_EQ(r.platform, 0) << p.name;
        EXPECT_EQ(r.status(), kDrvOk) << p.name;
        EXPECT_EQ(r.le16(4), p.vfs) << p.name;
        EXPECT_EQ(r.text(10, 94), p.name);
    }
}

TEST(PortInfo, ALongNameIsWholeAndEndsWithItsNul) {
    TempState state;
    // 93 characters and the terminator fill the 94 byte field exactly, so the terminator falls on
    // byte 103. The buffer is filled with 0xff first, so that zero must come from the driver and
    // cannot be left over.
    const std::string longName(93, 'n');
    state.editDemo([&](Json &j) { j["ports"][0]["name"] = longName; });
    Channel tolvn("tolvn");
    Reply r = tolvn.call(16, state.deviceId(longName), 8, [](std::vector<uint8_t> &b) {
        std::memset(b.data() + 4, 0xff, 100); // whatever was in the buffer before
    });
    EXPECT_EQ(r.text(10, 94), longName);
    EXPECT_EQ(r.buffer[103], 0);
}

TEST(DeviceInfo, AnswersForItsPorts) {
    TempState state;
    Channel solq("solq");
    // Sub-command 3 answers the PCI address in 16 bytes from byte 12 and the driver's name in 32
    // bytes from byte 36.
    Reply r = solq.call(17, state.deviceId("vmnic3"), 3);
    ASSERT_EQ(r.platform, 0);
    EXPECT_EQ(r.status(), kDrvOk);
    EXPECT_EQ(r.text(12, 16), "0000:5e:00.1");
    EXPECT_EQ(r.text(36, 32), "solq");
}

// A request the driver cannot serve is answered in the status word.
TEST(Driver, UnknownSubCommandOrDeviceIsAnsweredInTheStatusWord) {
    TempState state;
    Channel tolvn("tolvn"), solq("solq");
    const DeviceId vmnic0 = state.deviceId("vmnic0");
    const DeviceId vmnic2 = state.deviceId("vmnic2");
    const DeviceId unknown{1, 2, 3, 4, 5, 6, 7, 8};
    // In each case the platform returns 0, because the call did reach a driver; the refusal is in
    // the status word alone. The last two rows use ids that exist on the host but belong to
    // another family, and they get the same answer as an unknown id.
    const struct {
        const char *what;
        const Channel &channel;
        uint64_t callback;
        DeviceId id;
        uint32_t sub;
        uint32_t status;
    } cases[] = {
        {"sub-command 99 on 16", tolvn, 16, vmnic0, 99, kDrvErrNotSupported},
        {"sub-command 0 on 17", tolvn, 17, vmnic0, 0, kDrvErrNotSupported},
        {"sub-command 7 on 18", solq, 18, kNoDevice, 7, kDrvErrNotSupported},
        {"sub-command 99 on 19", solq, 19, vmnic2, 99, kDrvErrNotSupported},
        {"No-FEC switch on a tolvn port", tolvn, 16, vmnic0, 18, kDrvErrNotSupported},
        {"unknown device id", solq, 16, unknown, 4, kDrvErrNotFound},
        {"device id zero", solq, 17, kNoDevice, 3, kDrvErrNotFound},
        {"a solq port through the tolvn channel", tolvn, 16, vmnic2, 8, kDrvErrNotFound},
        {"a tolvn port through the solq channel", solq, 17, vmnic0, 3, kDrvErrNotFound},
    };
    for (const auto &c : cases) {
        Reply r = c.channel.call(c.callback, c.id, c.sub);
        EXPECT_EQ(r.platform, 0) << c.what;
        EXPECT_EQ(r.status(), c.status) << c.what;
    }
}

// A call the platform refuses returns its status and leaves the buffer as it was.
TEST(Driver, MalformedCallsAreRefusedByThePlatform) {
    TempState state;
    Channel solq("solq");
    DeviceId id = state.deviceId("vmnic2");
    // Filled with a pattern and larger than the 108 bytes callback 16 takes, so the comparison at
    // the end shows a write inside or just past the expected range by any of the calls.
    std::vector<uint8_t> buffer(3008, 0xa5);
    putLe32(buffer, 0, 4);
    const std::vector<uint8_t> before = buffer;
    // Two pointers are passed whatever count is given, so the call that claims three must be
    // refused before a third is read.
    auto invoke = [&](vmk_MgmtUserHandle h, uint64_t instance, uint64_t cb, uint32_t n,
                      void *deviceId, void *buf) {
        return vmk_MgmtUserCallbackInvokeInt(h, instance, cb, n, deviceId, buf);
    };
    int somewhere = 0;
    vmk_MgmtUserHandle made = reinterpret_cast<vmk_MgmtUserHandle>(&somewhere);
    // One past a real handle, so the platform has to match the exact value; a check for a
    // plausible range would let it through.
    vmk_MgmtUserHandle next =
        reinterpret_cast<vmk_MgmtUserHandle>(reinterpret_cast<uintptr_t>(solq.handle()) + 1);
    EXPECT_EQ(invoke(made, 0, 16, 2, id.data(), buffer.data()), kPlatBadHandle);
    EXPECT_EQ(invoke(next, 0, 16, 2, id.data(), buffer.data()), kPlatBadHandle);
    EXPECT_EQ(invoke(nullptr, 0, 16, 2, id.data(), buffer.data()), kPlatBadHandle);
    // The refusals sit next to the valid values: one and three parameters around two, instance 1
    // beside 0, and callbacks 15 and 20 around the range 16 to 19.
    EXPECT_EQ(invoke(solq.handle(), 0, 16, 1, id.data(), buffer.data()), kPlatInvalid);
    EXPECT_EQ(invoke(solq.handle(), 0, 16, 3, id.data(), buffer.data()), kPlatInvalid);
    EXPECT_EQ(invoke(solq.handle(), 1, 16, 2, id.data(), buffer.data()), kPlatInvalid);
    EXPECT_EQ(invoke(solq.handle(), 0, 15, 2, id.data(), buffer.data()), kPlatInvalid);
    EXPECT_EQ(invoke(solq.handle(), 0, 20, 2, id.data(), buffer.data()), kPlatInvalid);
    EXPECT_EQ(invoke(solq.handle(), 0, 16, 2, nullptr, buffer.data()), kPlatBadAddress);
    EXPECT_EQ(invoke(solq.handle(), 0, 16, 2, id.data(), nullptr), kPlatBadAddress);
    EXPECT_EQ(buffer, before);
}

TEST(Driver, DestroyedHandleIsRefusedAndOtherChannelsStayOpen) {
    TempState state;
    Channel solq("solq");
    // Opened by hand and not through Channel, because the test needs to destroy the handle itself
    // and go on using the old value.
    vmk_MgmtUserHandle tolvn = nullptr;
    Signature s("tolvn");
    ASSERT_EQ(vmk_MgmtUserInit(&s.sig, 0, &tolvn), 0);
    vmk_MgmtUserDestroy(tolvn);
    DeviceId id = state.deviceId("vmnic0");
    std::vector<uint8_t> buffer(108, 0);
    putLe32(buffer, 0, 4);
    EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(tolvn, 0, 16, 2, id.data(), buffer.data()),
              kPlatBadHandle);
    vmk_MgmtUserDestroy(tolvn); // twice is harmless
    // The solq channel was open the whole time, so this shows that closing tolvn, even twice, did
    // not touch it.
    EXPECT_EQ(readFec(solq, state.deviceId("vmnic2")).status(), kDrvOk);
}

TEST(Fec, ReadAnswersRequestedModeAndModeInEffect) {
    TempState state;
    Channel tolvn("tolvn"), solq("solq"), tolvnEns("tolvn-ens");
    // Modes are 0 for No-FEC, 1 for RS-FEC, 2 for FC-FEC/BASE-R and 3 for Auto-FEC. The requested
    // mode is at byte 4 and the one in effect at byte 8. They differ here only where Auto-FEC is
    // requested, as on vmnic0 with 3 and 1.
    const struct {
        const Channel &channel;
        const char *port;
        uint32_t requested, active;
    } ports[] = {{tolvn, "vmnic0", 3, 1},   {tolvn, "vmnic1", 2, 2}, {solq, "vmnic2", 1, 1},
                 {solq, "vmnic3", 3, 1},    {solq, "vmnic4", 0, 0},  {solq, "vmnic5", 3, 1},
                 {tolvnEns, "vmnic6", 2, 2}};
    for (const auto &p : ports) {
        Reply r = readFec(p.channel, state.deviceId(p.port));
        EXPECT_EQ(r.status(), kDrvOk) << p.port;
        EXPECT_EQ(r.le32(4), p.requested) << p.port;
        EXPECT_EQ(r.le32(8), p.active) << p.port;
    }
}

TEST(Fec, SetChangesRequestedModeAndAutoSettlesOnTheBestSupportedMode) {
    TempState state;
    state.editDemo([](Json &j) {
        j["ports"][6]["fec"]["supported"] = {"No-FEC", "Auto-FEC"}; // vmnic6
    });
    Channel tolvn("tolvn"), solq("solq"), tolvnEns("tolvn-ens");
    // The rows run in order on one host, so a port that appears twice starts from what its earlier
    // row left: vmnic2 goes to 2 and then to 0. A fixed mode takes effect as asked, while Auto
    // picks RS-FEC first, then FC-FEC/BASE-R, then No-FEC.
    const struct {
        const Channel &channel;
        const char *port;
        uint32_t mode, active;
    } cases[] = {
        {solq, "vmnic4", 1, 1},     // RS-FEC
        {solq, "vmnic2", 2, 2},     // FC-FEC/BASE-R
        {solq, "vmnic2", 0, 0},     // No-FEC
        {solq, "vmnic4", 3, 1},     // Auto: RS-FEC supported
        {tolvn, "vmnic1", 3, 2},    // Auto without RS-FEC: FC-FEC/BASE-R
        {tolvnEns, "vmnic6", 3, 0}, // Auto with neither: No-FEC
    };
    for (const auto &c : cases) {
        const DeviceId id = state.deviceId(c.port);
        Reply set = setFec(c.channel, id, c.mode);
        ASSERT_EQ(set.status(), kDrvOk) << c.port << " mode " << c.mode;
        Reply r = readFec(c.channel, id);
        EXPECT_EQ(r.le32(4), c.mode) << c.port;
        EXPECT_EQ(r.le32(8), c.active) << c.port;
    }
}

TEST(Fec, UnsupportedModeIsRefusedWithFourAndChangesNothing) {
    TempState state;
    // Changes nothing, but is needed before the read below, which takes the state before a channel
    // has been opened.
    state.editDemo([](Json &) {});
    const std::string before = state.read().dump();
    Channel tolvn("tolvn"), solq("solq");
    // Some of these modes are known but missing from the port's own list, such as RS-FEC on
    // vmnic1. Others are no mode at all: 4 is one past the last, and 0xffffffff is the largest the
    // field can carry.
    EXPECT_EQ(setFec(tolvn, state.deviceId("vmnic1"), 1).status(), kDrvErrNotSupported);
    EXPECT_EQ(setFec(solq, state.deviceId("vmnic5"), 0).status(), kDrvErrNotSupported);
    EXPECT_EQ(setFec(solq, state.deviceId("vmnic5"), 2).status(), kDrvErrNotSupported);
    EXPECT_EQ(setFec(solq, state.deviceId("vmnic2"), 4).status(), kDrvErrNotSupported);
    EXPECT_EQ(setFec(solq, state.deviceId("vmnic2"), 0xffffffffu).status(), kDrvErrNotSupported);
    Reply r = readFec(tolvn, state.deviceId("vmnic1"));
    EXPECT_EQ(r.le32(4), 2u);
    EXPECT_EQ(state.read().dump(), before);
}

TEST(Fec, PortWithoutFecAnswersFourAndLeavesTheReplyFields) {
    TempState state;
    // An empty list of supported modes is how the state describes a port without FEC.
    state.editDemo([](Json &j) { j["ports"][2]["fec"]["supported"] = Json::array(); });
    Channel solq("solq");
    // Marks both reply fields first, so the checks can tell a field left alone from one answered
    // with 0, which would read as No-FEC.
    Reply r = solq.call(16, state.deviceId("vmnic2"), 4, [](std::vector<uint8_t> &b) {
        putLe32(b, 4, 0x11111111);
        putLe32(b, 8, 0x22222222);
    });
    EXPECT_EQ(r.status(), kDrvErrNotSupported);
    EXPECT_EQ(r.le32(4), 0x11111111u);
    EXPECT_EQ(r.le32(8), 0x22222222u);
}

TEST(Fec, ReadReportsWhateverModeTheDriverHolds) {
    TempState state;
    state.editDemo([](Json &j) {
        // Numbers outside 0 to 3 are accepted in the state file and come back unchanged, so a
        // reader of the reply cannot rely on getting a known mode.
        j["ports"][3]["fec"]["requested"] = 7;
        j["ports"][3]["fec"]["active"] = 0xdeadbeefu;
    });
    Channel solq("solq");
    Reply r = readFec(solq, state.deviceId("vmnic3"));
    EXPECT_EQ(r.le32(4), 7u);
    EXPECT_EQ(r.le32(8), 0xdeadbeefu);
}

TEST(Fec, ChangesPersistIntoTheStateAndTheNextSession) {
    TempState state;
    {
        // The block closes this channel before the state is read, and the second channel then has
        // to get its values from what was saved.
        Channel solq("solq");
        ASSERT_EQ(setFec(solq, state.deviceId("vmnic4"), 3).status(), kDrvOk);
        ASSERT_EQ(switchNoFec(solq, state.deviceId("vmnic2"), 1).status(), kDrvOk);
    }
    const Json saved = state.read();
    // Known modes are saved by name and not by number: the request of 3 is stored as "Auto-FEC"
    // and the mode it settled on as "RS-FEC".
    EXPECT_EQ(saved["ports"][4]["fec"]["requested"], "Auto-FEC");
    EXPECT_EQ(saved["ports"][4]["fec"]["active"], "RS-FEC");
    EXPECT_EQ(saved["ports"][2]["fec"]["no_fec_in_auto"], true);
    Channel solq("solq");
    Reply r = readFec(solq, state.deviceId("vmnic4"));
    EXPECT_EQ(r.le32(4), 3u);
    EXPECT_EQ(r.le32(8), 1u);
}

TEST(NoFecInAuto, SwitchesOnAndOffWhereTheFirmwareHasIt) {
    TempState state;
    Channel solq("solq");
    const DeviceId vmnic3 = state.deviceId("vmnic3");
    EXPECT_EQ(switchNoFec(solq, vmnic3, 0).status(), kDrvOk);
    // The state is read while the channel is still open, so a change must be saved by the time the
    // call returns, not when the channel closes.
    EXPECT_EQ(state.read()["ports"][3]["fec"]["no_fec_in_auto"], false);
    EXPECT_EQ(switchNoFec(solq, vmnic3, 1).status(), kDrvOk);
    EXPECT_EQ(state.read()["ports"][3]["fec"]["no_fec_in_auto"], true);
    // Only 0 and 1 are valid. A 2 is refused, and the switch keeps the 1 set just before.
    EXPECT_EQ(switchNoFec(solq, vmnic3, 2).status(), kDrvErrMgmt);
    EXPECT_EQ(state.read()["ports"][3]["fec"]["no_fec_in_auto"], true);
}

TEST(NoFecInAuto, FirmwareWithoutTheSwitchAnswersFour) {
    TempState state;
    Channel solq("solq");
    // The port itself supports FEC, but its firmware lacks this switch, so the request is refused
    // and the saved value stays false.
    EXPECT_EQ(switchNoFec(solq, state.deviceId("vmnic4"), 1).status(), kDrvErrNotSupported);
    EXPECT_EQ(state.read()["ports"][4]["fec"]["no_fec_in_auto"], false);
}

// Auto-FEC reaches No-FEC only through the switch, and only with a module that runs without
// FEC; the switch takes effect on a port that already requests Auto-FEC.
TEST(NoFecInAuto, AutoSettlesOnNoFecForAModuleThatRunsWithoutIt) {
    constexpr uint32_t kFecNone = 0, kFecRs = 1, kFecAuto = 3;
    TempState state;
    // vmnic4 has no such switch in the demo host, so it is turned on here, before the channel
    // opens.
    state.editDemo([](Json &j) { j["ports"][4]["fec"]["no_fec_in_auto_fw"] = true; });
    Channel solq("solq");
    const DeviceId baseT = state.deviceId("vmnic4"); // 1000BASE-T copper module
    const DeviceId dac = state.deviceId("vmnic3");   // 100G cable that needs RS-FEC
    // The steps build on each other. vmnic4 goes to Auto and settles on RS-FEC; switch on moves it
    // to No-FEC with no new mode request, and switch off brings it back. The last step turns the
    // switch on for vmnic3 as well, where the cable needs FEC and RS-FEC stays.
    const struct {
        // A pointer, so that the failure message can tell the port by comparing addresses.
        const DeviceId *port;
        int noFec; // switch to set first, -1: leave it
        bool setAuto;
        uint32_t active;
    } steps[] = {
        {&baseT, -1, true, kFecRs},  {&baseT, 1, false, kFecNone}, {&baseT, 0, false, kFecRs},
        {&baseT, 1, true, kFecNone}, {&dac, 1, true, kFecRs},
    };
    for (const auto &s : steps) {
        if (s.noFec >= 0) {
            ASSERT_EQ(switchNoFec(solq, *s.port, static_cast<uint8_t>(s.noFec)).status(), kDrvOk);
        }
        if (s.setAuto) {
            ASSERT_EQ(setFec(solq, *s.port, kFecAuto).status(), kDrvOk);
        }
        Reply r = readFec(solq, *s.port);
        // The requested mode stays Auto-FEC throughout; the switch and the module change just the
        // mode in effect.
        EXPECT_EQ(r.le32(4), kFecAuto);
        EXPECT_EQ(r.le32(8), s.active)
            << (s.port == &baseT ? "vmnic4" : "vmnic3") << " switch " << s.noFec;
    }
}

// Counters at the largest number the file holds stay there, and a fault id past the highest
// possible one is found below it: the host always loads again.
TEST(Counters, StopAtTheLargestValueTheStateFileHolds) {
    TempState state;
    // One more than this would overflow a signed 64 bit number, so a counter that simply added
    // would wrap to a negative value.
    const int64_t top = INT64_MAX;
    state.editDemo([top](Json &j) {
        j["ports"][2]["vf_restarts"] = top;
        // The extra pair of braces makes a list with one fault in it, which is read back below as
        // faults[0].
        j["faults"] = {{{"id", UINT32_MAX},
                        {"family", "solq"},
                        {"callback", 17},
                        {"driver_status", 8},
                        {"remaining", "always"},
                        {"hits", top}}};
    });
    {
        Channel solq("solq");
        const DeviceId vmnic2 = state.deviceId("vmnic2");
        EXPECT_EQ(solq.call(19, vmnic2, 10,
                            [](std::vector<uint8_t> &b) {
                                b[4] = 0xa8;
                                b[5] = 0x88;
                            })
                      .status(),
                  kDrvOk);
        // The 8 is the fault's own driver_status, so the fault did answer this call although its
        // hit counter was already full.
        EXPECT_EQ(solq.call(17, vmnic2, 3).status(), 8u);
    }
    EXPECT_EQ(state.read()["ports"][2]["vf_restarts"], top);
    EXPECT_EQ(state.read()["faults"][0]["hits"], top);
    // Opening once more loads the file this test has filled with the largest values, including the
    // highest 32 bit fault id.
    Channel again("solq");
    EXPECT_EQ(again.openStatus(), 0);
}

} // namespace
} // namespace simtest
