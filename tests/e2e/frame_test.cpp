// The run as a whole: channel opens, teardown, request frames and command dispatch.

#include "harness.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

// Checks the life of a run from outside: six channels are opened in the order of this table, ports
// are collected from the families that are asked, one command may run, and the open channels are
// closed. The tests compare recorded calls, either as trace lines or as raw buffers, with
// expectations built by the small helpers here. Most hosts are described as JSON, with an open
// status, ports and reply rules per family. The table's order matters, since expected traces and
// call positions are derived from it.
const char *const kFamilies[] = {"tolvn", "pirk", "marvek", "solq", "marvek-ens", "tolvn-ens"};
const std::string kZeroId = "0000000000000000";
const std::string kFailedInit = "ERROR: Failed to initialize the tool.\n";

// Builds the trace lines expected for the opens by pairing each status with the family at the same
// index: {1, 3} gives "init tolvn 1" and "init pirk 3". At most six statuses fit the table.
std::vector<std::string> initTrace(const std::vector<int> &rets) {
    std::vector<std::string> out;
    for (size_t i = 0; i < rets.size(); ++i) {
        out.push_back(std::string("init ") + kFamilies[i] + " " + std::to_string(rets[i]));
    }
    return out;
}

// Gives family i the open status opens[i] and one port, vmnic i with id i and both modes 1. Both
// vectors are read by the same index, so scribble must be at least as long as opens.
json familiesWithOpens(const std::vector<int> &opens, const std::vector<bool> &scribble) {
    json fams = json::object();
    for (size_t i = 0; i < opens.size(); ++i) {
        fams[kFamilies[i]] = {{"open", opens[i]},
                              {"scribble", scribble[i]},
                              {"ports", {port("vmnic" + std::to_string(i), int(i), 1, 1)}}};
    }
    return {{"families", fams}};
}

TEST(Opens, EverySignatureIsSentWholeInFamilyOrder) {
    Outcome r = runArgv(demoHost(), {});
    expectRun(r, "", 0);
    // Request buffer sizes by callback: 16 takes 108 bytes, 17 takes 508, 18 takes 3008 and 19
    // takes 5008.
    const uint64_t sizes[] = {108, 508, 3008, 5008};
    ASSERT_GE(r.calls.size(), 6u);
    for (int f = 0; f < 6; ++f) {
        SCOPED_TRACE(kFamilies[f]);
        const json &c = r.calls[f].raw;
        EXPECT_EQ(c["call"], "init");
        EXPECT_EQ(c["cookie"], 0);
        EXPECT_EQ(c["slot"], true);
        const json &sig = c["signature"];
        EXPECT_EQ(sig["version"], 0x01000314);
        EXPECT_EQ(sig["name"], std::string(kFamilies[f]) + "_DrvMgmtToKernel");
        EXPECT_EQ(sig["nameTerminated"], true);
        EXPECT_EQ(sig["vendor"], "Vorka Corporation");
        EXPECT_EQ(sig["vendorTerminated"], true);
        EXPECT_EQ(sig["numCallbacks"], 4);
        ASSERT_EQ(sig["callbacks"].size(), 4u);
        for (int i = 0; i < 4; ++i) {
            const json &cb = sig["callbacks"][i];
            json types = json::array(), psizes = json::array();
            for (int k = 0; k < 4; ++k) {
                // Only the first two of four parameter slots are used: an 8-byte device id going
                // in, and the request buffer going both ways. The two spare slots must be zero.
                types.push_back(k == 1 ? 2 : 0);
                psizes.push_back(k == 0 ? 8 : k == 1 ? sizes[i] : 0);
            }
            EXPECT_EQ(cb["location"], 1);
            EXPECT_EQ(cb["callback"], "null");
            EXPECT_EQ(cb["synchronous"], 1);
            EXPECT_EQ(cb["numParms"], 2);
            EXPECT_EQ(cb["parmTypes"], types);
            EXPECT_EQ(cb["parmSizes"], psizes);
            EXPECT_EQ(cb["callbackId"], 16 + i);
        }
    }
}

// The records as the host's library reads them: bytes at the host's offsets, not the
// header's structures. Every byte of them is a field below or zero.
struct RawField {
    // Offset of the field's first byte within the record.
    size_t at;
    size_t width; // bytes, little-endian
    uint64_t value;
};

// Starts from zeros and writes each value low byte first, so {68, 4, 4} puts 04 00 00 00 at offset
// 68. Bytes not named by a field stay zero, which makes the comparison cover padding as well.
// Fields must lie inside the image and be at most 8 bytes wide.
Bytes rawImage(size_t size, const std::vector<RawField> &fields) {
    Bytes image(size, 0);
    for (const RawField &f : fields) {
        for (size_t i = 0; i < f.width; ++i) {
            image[f.at + i] = static_cast<uint8_t>(f.value >> (8 * i));
        }
    }
    return image;
}

// Pads the text with zeros to the fixed 32 bytes. The text must be shorter than that to keep a
// terminator; the longest used here, for marvek-ens, has 26 characters.
Bytes nameField(const std::string &text) {
    Bytes field(32, 0);
    std::copy(text.begin(), text.end(), field.begin());
    return field;
}

TEST(Opens, RecordsAreTheHostLayoutByteForByte) {
    Outcome r = runArgv(demoHost(), {});
    expectRun(r, "", 0);
    const uint64_t sizes[] = {108, 508, 3008, 5008};
    Bytes callbacks;
    for (int i = 0; i < 4; ++i) {
        // One entry is 64 bytes. The gaps, such as 4 to 7 and 18 to 19, and the unused parameter
        // slots are not listed and so must be zero.
        Bytes entry = rawImage(64, {
                                       {0, 4, 1},         // location: kernel
                                       {8, 8, 0},         // callback: none
                                       {16, 1, 1},        // synchronous
                                       {17, 1, 2},        // numParms
                                       {20, 4, 8},        // parmSizes[0]: the device id
                                       {24, 4, sizes[i]}, // parmSizes[1]: the request buffer
                                       {36, 4, 0},        // parmTypes[0]: in
                                       {40, 4, 2},        // parmTypes[1]: in and out
                                       {56, 8, 16u + i},  // callbackId
                                   });
        callbacks.insert(callbacks.end(), entry.begin(), entry.end());
    }
    ASSERT_GE(r.calls.size(), 6u);
    uint64_t array = 0;
    for (int f = 0; f < 6; ++f) {
        SCOPED_TRACE(kFamilies[f]);
        const json &raw = r.calls[f].raw["raw"];
        ASSERT_TRUE(raw.is_object()) << r.calls[f].raw.dump();
        // The address of the callback array differs by run and cannot be written down beforehand.
        // It is taken from the recording, checked to be non-zero and equal for the six families,
        // and then put into the expected image.
        const uint64_t at = raw["callbacksAt"].get<uint64_t>();
        EXPECT_NE(at, 0u);
        if (f == 0) {
            array = at;
        }
        EXPECT_EQ(at, array) << "the six signatures share one callback array";
        // The 80 bytes are the version at 0, two 32-byte names at 4 and 36, the callback count at
        // 68 and the array's address at 72.
        Bytes signature = rawImage(80, {{0, 4, 0x01000314}, {68, 4, 4}, {72, 8, at}});
        const Bytes name = nameField(std::string(kFamilies[f]) + "_DrvMgmtToKernel");
        const Bytes vendor = nameField("Vorka Corporation");
        std::copy(name.begin(), name.end(), signature.begin() + 4);
        std::copy(vendor.begin(), vendor.end(), signature.begin() + 36);
        EXPECT_EQ(raw["signature"], hexOf(signature));
        EXPECT_EQ(raw["callbacks"], hexOf(callbacks));
    }
}

// The run goes on only when the AND of 1 and the six open statuses is 0. Failed opens may
// leave rubbish in the handle slot; such a handle must never be used or closed.
TEST(Opens, AndOfTheOpenStatusesDecidesTheRun) {
    // The result depends on the lowest bit alone, because the AND starts from 1. In the first row
    // all statuses are odd, -1 included, so it stays 1 and the run ends silently with 1. In the
    // third row the single 2 clears it, and the run goes on although no channel opened, only to
    // find no port. 0x100 and -2 do the same in the last two rows.
    struct Case {
        std::vector<int> opens;
        std::string text;
        int exit;
    } cases[] = {
        {{1, 3, 5, 7, 9, -1}, "", 1},
        {{1, 1, 1, 1, 1, 1}, "", 1},
        // No port: the error text ends the run with -1.
        {{3, 5, 2, 9, 1, -3}, kFailedInit, 255},
        {{0x101, 0x100, 1, 1, 1, 1}, kFailedInit, 255},
        {{-1, -1, -1, -1, -1, -2}, kFailedInit, 255},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(json(c.opens).dump());
        Outcome r = run(familiesWithOpens(c.opens, {true, false, true, true, false, true}),
                        {"korvel.fec.list"});
        expectRun(r, c.text, c.exit);
        // The trace must hold the six opens and nothing else: no request and no destroy, even
        // where a failed open left something in the slot.
        EXPECT_EQ(trace(r), initTrace(c.opens));
    }
}

TEST(Opens, OnlyPortFamiliesAreAskedAndEveryOpenChannelIsClosedInOrder) {
    // The open of pirk fails with 4 and scribbles in its slot, so a destroy or request for pirk in
    // the trace would show that the slot was trusted.
    json host = familiesWithOpens({0, 4, 0, 0, 0, 0}, {false, true, false, false, false, false});
    // Modes 2 and 1 differ from the 1 and 1 of the other ports, so the printed answer can only
    // come from vmnic5.
    host["families"]["tolvn-ens"]["ports"] = {port("vmnic5", 5, 2, 1)};
    Outcome r = run(host, {"korvel.fec.get", "-n", "vmnic5"});
    expectRun(r, "\nRequested FEC Mode: FC-FEC/BASE-R FEC Mode: RS-FEC\n", 0);
    std::vector<std::string> want = initTrace({0, 4, 0, 0, 0, 0});
    // A line reads family, callback/sub-command, device. Each asked family gets its port list
    // first, then two requests for its port; the command's 16/4 follows once all are collected,
    // and the destroys come last.
    for (const std::string &s : {
             "tolvn 18/0 " + kZeroId,
             "tolvn 17/3 " + devId(0),
             "tolvn 16/8 " + devId(0),
             "solq 18/0 " + kZeroId,
             "solq 17/3 " + devId(3),
             "solq 16/8 " + devId(3),
             "tolvn-ens 18/0 " + kZeroId,
             "tolvn-ens 17/3 " + devId(5),
             "tolvn-ens 16/8 " + devId(5),
             "tolvn-ens 16/4 " + devId(5),
             std::string("destroy tolvn"),
             std::string("destroy marvek"),
             std::string("destroy solq"),
             std::string("destroy marvek-ens"),
             std::string("destroy tolvn-ens"),
         }) {
        want.push_back(s);
    }
    EXPECT_EQ(trace(r), want);

    // Ports of families that are never asked are unknown, even with their channel open.
    for (const char *name : {"vmnic1", "vmnic2", "vmnic4"}) {
        SCOPED_TRACE(name);
        Outcome other = run(host, {"korvel.fec.get", "-n", name});
        expectRun(other, "ERROR: Vmnic specified doesn't exist or is unsupported\n", 255);
        EXPECT_TRUE(commandCalls(other).empty());
    }
}

TEST(Opens, OnlySolqLoadedStillRuns) {
    json host = {{"families", {{"solq", {{"ports", {port("vmnic2", 2, 1, 1)}}}}}}};
    Outcome r = run(host, {"korvel.fec.get", "-n", "vmnic2"});
    expectRun(r, "\nRequested FEC Mode: RS-FEC FEC Mode: RS-FEC\n", 0);
    // Families absent from the host answer their open with 1. The one 0 from solq makes the AND 0,
    // so the run continues, and only solq is asked and closed.
    std::vector<std::string> want = initTrace({1, 1, 1, 0, 1, 1});
    for (const std::string &s :
         {"solq 18/0 " + kZeroId, "solq 17/3 " + devId(2), "solq 16/8 " + devId(2),
          "solq 16/4 " + devId(2), std::string("destroy solq")}) {
        want.push_back(s);
    }
    EXPECT_EQ(trace(r), want);
}

TEST(Requests, AreSentThroughThePortsOwnFamily) {
    // The ports cover the three families that are asked, with different modes for most of them, so
    // a request sent through the wrong channel shows in the family, the device id or the text.
    struct Case {
        const char *name;
        const char *family;
        int id;
        const char *text;
    } cases[] = {
        {"vmnic0", "tolvn", 0, "\nRequested FEC Mode: RS-FEC FEC Mode: RS-FEC\n"},
        {"vmnic1", "tolvn", 1, "\nRequested FEC Mode: Auto-FEC FEC Mode: RS-FEC\n"},
        {"vmnic3", "solq", 3, "\nRequested FEC Mode: Auto-FEC FEC Mode: FC-FEC/BASE-R\n"},
        {"vmnic6", "tolvn-ens", 6, "\nRequested FEC Mode: No-FEC FEC Mode: No-FEC\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome r = run(demoHost(), {"korvel.fec.get", "-n", c.name});
        expectRun(r, c.text, 0);
        std::vector<Call> cmd = commandCalls(r);
        ASSERT_EQ(cmd.size(), 1u);
        EXPECT_EQ(cmd[0].family, c.family);
        EXPECT_EQ(cmd[0].device, devId(c.id));
        EXPECT_EQ(cmd[0].callback, 16u);
        EXPECT_EQ(cmd[0].raw["instance"], 0);
        EXPECT_EQ(cmd[0].raw["numParams"], 2);
    }
}

// The port list only sets its sub-command word; device and port information clear their
// whole buffer first. Rubbish left by earlier replies shows which is which.
TEST(Requests, StartUpBuffersAreClearedExactlyWhereDue) {
    // The three fills put rubbish in each kind of buffer but stop four bytes short of its end:
    // 2600 + 404 = 3004 of 3008, 4 + 500 = 504 of 508, 30 + 74 = 104 of 108. In the 108-byte
    // buffer those last four bytes are the status word, which must not turn into a failure.
    json host = {{"families",
                  {{"tolvn", {{"ports", {port("vmnic0", 0, 1, 1), port("vmnic1", 1, 1, 1)}}}},
                   {"solq", {{"ports", {port("vmnic2", 2, 1, 1)}}}}}},
                 {"rules",
                  {{{"callback", 18},
                    {"family", "tolvn"},
                    {"writes", {{{"at", 2600}, {"fill", 0xa5}, {"len", 404}}}}},
                   {{"callback", 17},
                    {"port", "vmnic0"},
                    {"writes", {{{"at", 4}, {"fill", 0x5c}, {"len", 500}}}}},
                   {{"callback", 16},
                    {"sub", 8},
                    {"port", "vmnic0"},
                    {"writes", {{{"at", 30}, {"fill", 0xc3}, {"len", 74}}}}}}}};
    Outcome r = run(host, {"korvel.fec.list"});
    expectRun(r,
              "vmnic    Requested FEC  FEC\n-------  -------------  -----\n"
              "\n vmnic0         RS-FEC  RS-FEC\n\n vmnic1         RS-FEC  RS-FEC\n"
              "\n vmnic2         RS-FEC  RS-FEC\n",
              0);
    std::vector<Call> all = invokes(r);
    // tolvn takes one port list and two requests for each of two ports, 5 in all; solq takes 3,
    // and the list command adds one for each of the three ports.
    ASSERT_EQ(all.size(), 11u);
    const Call *lastQuery = nullptr;
    for (const Call &c : all) {
        SCOPED_TRACE(c.family + " " + std::to_string(c.callback) + "/" + std::to_string(c.sub));
        if (c.callback == 18) {
            EXPECT_EQ(c.device, kZeroId);
            // Zero at start; afterwards exactly what the previous port list left behind.
            Bytes want = lastQuery == nullptr ? Bytes(3008, 0) : lastQuery->reply;
            // For solq this expects tolvn's rubbish to be still in the buffer, so clearing it
            // before the port list would fail the test.
            EXPECT_EQ(c.sent, want);
            lastQuery = &c;
        } else if (c.callback == 17) {
            // vmnic1 is the telling case, as its request follows the filled reply of vmnic0 and
            // must be zero again apart from the sub-command.
            EXPECT_EQ(c.sent, patched(Bytes(508, 0), 0, le32Bytes(3)));
        } else if (c.callback == 16 && c.sub == 8) {
            EXPECT_EQ(c.sent, patched(Bytes(108, 0), 0, le32Bytes(8)));
        }
    }
    // Call 5, right after tolvn's five, must be solq's port list; otherwise the check on left-over
    // bytes would not have met the filled buffer.
    EXPECT_EQ(all[5].family, "solq");
    EXPECT_EQ(all[5].callback, 18u);
}

TEST(Dispatch, NoOrUnknownCommandRunsNothing) {
    const Outcome base = runArgv(demoHost(), {});
    expectRun(base, "", 0);
    EXPECT_TRUE(commandCalls(base).empty());
    ASSERT_FALSE(base.calls.empty());
    EXPECT_EQ(base.calls.back().raw["call"], "destroy");

    // Near misses of real names: other case, spaces or a line feed at the ends, one letter short
    // or too many. The last line has a valid command as its first string and a misspelt one as its
    // second, and still nothing runs, as the command is not taken from the first.
    const std::vector<std::vector<std::string>> lines = {
        {"korvel-plugin"},
        {"korvel-plugin", "korvel.fec.GET", "-n", "vmnic2"},
        {"korvel-plugin", "KORVEL.FEC.LIST"},
        {"korvel-plugin", "korvel.fec.get ", "-n", "vmnic2"},
        {"korvel-plugin", " korvel.fec.get", "-n", "vmnic2"},
        {"korvel-plugin", "korvel.fec.ge", "-n", "vmnic2"},
        {"korvel-plugin", "korvel.fec.gets", "-n", "vmnic2"},
        {"korvel-plugin", "korvel.fec.list\n"},
        {"korvel-plugin", "korvel.fec"},
        {"korvel-plugin", ""},
        {"korvel-plugin", "korvel.fec.AllowNoFECModulesInAuto", "-n", "vmnic2"},
        {"korvel-plugin", "korvel.fec.allownofecmodulesinauto.on", "-n", "vmnic2"},
        {"korvel.fec.list", "korvel.fec.lis"},
    };
    for (const auto &argv : lines) {
        SCOPED_TRACE(json(argv).dump());
        Outcome r = runArgv(demoHost(), argv);
        expectRun(r, "", 0);
        // An unknown command goes through the same start-up and teardown as no command, so the
        // whole traces must be equal.
        EXPECT_EQ(trace(r), trace(base));
    }
}

TEST(Dispatch, SecondArgumentIsNeverExamined) {
    const std::string text = "\nRequested FEC Mode: FC-FEC/BASE-R FEC Mode: FC-FEC/BASE-R\n";
    for (const std::string &argv1 :
         {std::string("korvel-plugin"), std::string(""), std::string("korvel.fec.list"),
          std::string("-n"), std::string("vmnic3"), std::string(5000, '<')}) {
        // Cut to 20 characters so that the 5000-character value does not flood a failure message.
        SCOPED_TRACE(argv1.substr(0, 20));
        Outcome r = run(demoHost(), {"korvel.fec.get", "-n", "vmnic2"}, argv1);
        expectRun(r, text, 0);
        ASSERT_EQ(commandCalls(r).size(), 1u);
        EXPECT_EQ(commandCalls(r)[0].device, devId(2));
    }
}

TEST(Dispatch, OptionsFollowGetoptOverTheShortenedVector) {
    const std::string ok = "\nRequested FEC Mode: FC-FEC/BASE-R FEC Mode: FC-FEC/BASE-R\n";
    const std::string missing = "ERROR: Missing parameter input\n";
    const std::string notFound = "ERROR: Vmnic specified doesn't exist or is unsupported\n";
    // The last -n wins, so vmnic9 followed by vmnic2 works and the reverse does not. An unknown
    // option is reported but does not stop the command. In {"-n", "-x"} the -x is taken as the
    // port's name, hence not found and no complaint, while everything after "--" is no option and
    // leaves the port missing. The messages begin with the command's name, since that is the first
    // element getopt sees.
    struct Case {
        std::vector<std::string> options;
        std::string text;
        int exit;
        std::string err;
        size_t calls;
    } cases[] = {
        {{"-n", "vmnic9", "-n", "vmnic2"}, ok, 0, "", 1},
        {{"-n", "vmnic2", "-n", "vmnic9"}, notFound, 255, "", 0},
        {{"-nvmnic2"}, ok, 0, "", 1},
        {{"-x", "-n", "vmnic2"}, ok, 0, "korvel.fec.get: invalid option -- 'x'\n", 1},
        {{"-n", "vmnic2", "-m", "RS-FEC"}, ok, 0, "korvel.fec.get: invalid option -- 'm'\n", 1},
        {{"-n", "vmnic2", "trailing"}, ok, 0, "", 1},
        {{"-n"}, missing, 255, "korvel.fec.get: option requires an argument -- 'n'\n", 0},
        {{}, missing, 255, "", 0},
        {{"--", "-n", "vmnic2"}, missing, 255, "", 0},
        {{"-n", "-x"}, notFound, 255, "", 0},
        {{"-n", ""}, notFound, 255, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(json(c.options).dump());
        std::vector<std::string> args = {"korvel.fec.get"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Outcome r = run(demoHost(), args);
        expectRun(r, c.text, c.exit, c.err);
        EXPECT_EQ(commandCalls(r).size(), c.calls);
    }
}

} // namespace
} // namespace e2e
