// The scripted platform called directly, the way the tool calls it.

#include "vmk_mgmt.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// Drives the platform's open, invoke and destroy calls against answers scripted in JSON, then
// checks the log of what was called. The fixture gives each test a fresh folder and points two
// environment variables at it. A test writes its script, opens a handle with a signature built
// here, sends byte buffers and looks at the bytes that come back. Where the log is checked it is
// read last, since its count and order must match the calls made. The reset runs before the script
// is written, so the script has to be loaded after it.
extern "C" void korvelScriptedReset(void);

using nlohmann::json;

namespace {

vmk_MgmtCallbackInfo gCallbacks[4];
vmk_MgmtApiSignature gSignature;

// Fills the two globals and returns a pointer to one of them, so a result holds only until the
// next call; the tests open with it at once. The callbacks get ids 16 to 19, each with an 8 byte
// device id and a buffer of the size in the table: 108 bytes for 16, 508 for 17, 3008 for 18, 5008
// for 19. The status word is the last four bytes, so it starts at 104, 504, 3004 and 5004.
vmk_MgmtApiSignature *signature(const char *name) {
    const uint64_t sizes[4] = {108, 508, 3008, 5008};
    for (int i = 0; i < 4; ++i) {
        gCallbacks[i] = vmk_MgmtCallbackInfo{};
        gCallbacks[i].synchronous = 1;
        gCallbacks[i].location = VMK_MGMT_CALLBACK_KERNEL;
        gCallbacks[i].numParms = 2;
        gCallbacks[i].parmTypes[1] = VMK_MGMT_PARMTYPE_INOUT;
        gCallbacks[i].parmSizes[0] = 8;
        gCallbacks[i].parmSizes[1] = static_cast<vmk_uint32>(sizes[i]);
        gCallbacks[i].callbackId = 16 + i;
    }
    gSignature = vmk_MgmtApiSignature{};
    gSignature.version = 0x01000314;
    // The log's family, such as solq, is given to the platform nowhere but in the front part of
    // this name.
    snprintf(gSignature.name.string, sizeof gSignature.name.string, "%s_DrvMgmtToKernel", name);
    snprintf(gSignature.vendor.string, sizeof gSignature.vendor.string, "Vorka Corporation");
    gSignature.numCallbacks = 4;
    gSignature.callbacks = gCallbacks;
    return &gSignature;
}

class Scripted : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/korvel-scripted-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        setenv("KORVEL_SCRIPT", (dir_ + "/script.json").c_str(), 1);
        setenv("KORVEL_RECORD", (dir_ + "/record.jsonl").c_str(), 1);
        korvelScriptedReset();
    }
    void TearDown() override {
        // rmdir removes only an empty folder, so both files go first. The result of unlink is
        // ignored because a test need not have produced both.
        unlink((dir_ + "/script.json").c_str());
        unlink((dir_ + "/record.jsonl").c_str());
        rmdir(dir_.c_str());
    }
    // The stream is a temporary that is flushed and closed at the end of the statement, so the
    // text is complete on disk before the next platform call.
    void script(const std::string &text) { std::ofstream(dir_ + "/script.json") << text; }
    // Each line of the log is one JSON object, in call order. A broken line makes parse throw,
    // which fails the test.
    std::vector<json> records() {
        std::ifstream in(dir_ + "/record.jsonl");
        std::vector<json> out;
        std::string line;
        while (std::getline(in, line)) {
            out.push_back(json::parse(line));
        }
        return out;
    }
    std::string dir_;
};

// The first rule answers the second FEC read of vmnic3: it puts 07 00 at bytes 4 and 5, three
// bytes of 65 ('A') at 20 to 22, and status 64. The second makes the first call of callback 17
// return -1 with its buffer untouched. 258 virtual functions is 0x0102, so the two bytes of the
// count differ and show their order.
const char kSolq[] = R"({"families": {"solq": {"ports": [
    {"id": "1122334455667788", "name": "vmnic2", "vfs": 258, "fec": [1, 3]},
    {"id": "99aabbccddeeff00", "name": "vmnic3"}]}}, "rules": [
    {"callback": 16, "sub": 4, "port": "vmnic3", "nth": 2, "status": 64,
     "writes": [{"at": 4, "hex": "0700"}, {"at": 20, "fill": 65, "len": 3}]},
    {"callback": 17, "times": 1, "ret": -1, "default": false}]})";

TEST_F(Scripted, AnswersDefaultsAndRulesAndRecordsEveryCall) {
    script(kSolq);
    vmk_MgmtUserHandle tolvn = nullptr, solq = nullptr;
    EXPECT_EQ(vmk_MgmtUserInit(signature("tolvn"), 0, &tolvn), 1);
    EXPECT_EQ(tolvn, nullptr);
    EXPECT_EQ(vmk_MgmtUserInit(signature("solq"), 7, &solq), 0);
    ASSERT_NE(solq, nullptr);

    uint8_t zero[8] = {};
    // Callback 18 answers a port count at byte 4 and ids from byte 7 in steps of 10, so the first
    // id fills 7 to 14 and the second starts at 17. The 0x55 planted in the status word shows that
    // the default answer overwrites it with 0.
    uint8_t query[3008] = {};
    query[3004] = 0x55;
    EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(solq, 0, 18, 2, zero, query), 0);
    EXPECT_EQ(query[4], 2);
    EXPECT_EQ(query[7], 0x11);
    EXPECT_EQ(query[14], 0x88);
    EXPECT_EQ(query[17], 0x99);
    EXPECT_EQ(query[3004], 0);

    uint8_t id2[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    uint8_t id3[8] = {0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x00};
    uint8_t info[508] = {3};
    info[504] = 9;
    EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(solq, 0, 17, 2, id2, info), -1);
    EXPECT_EQ(info[504], 9) << "default false leaves the buffer alone";
    EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(solq, 0, 17, 2, id2, info), 0);
    EXPECT_EQ(info[504], 0) << "times 1 is over, the default answers";

    // Byte 0 is the sub-command, here 8 for port information: the count comes back low byte first
    // as 2, 1 and the name starts at byte 10.
    uint8_t port[108] = {8};
    EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(solq, 0, 16, 2, id2, port), 0);
    EXPECT_EQ(port[4], 2);
    EXPECT_EQ(port[5], 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(port + 10)), "vmnic2");

    // The buffer is reused for sub-command 4, with 0x33 as a mark in the status word. The first
    // read of vmnic3 keeps the mark; the second meets the rule's nth of 2 and gets status 64.
    port[0] = 4;
    port[104] = 0x33;
    EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(solq, 0, 16, 2, id3, port), 0);
    EXPECT_EQ(port[104], 0x33) << "no fec pair declared and the rule waits for the 2nd";
    EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(solq, 0, 16, 2, id3, port), 0);
    EXPECT_EQ(port[4], 7);
    EXPECT_EQ(port[5], 0);
    EXPECT_EQ(port[20], 'A');
    EXPECT_EQ(port[22], 'A');
    EXPECT_EQ(port[23], 0);
    EXPECT_EQ(port[104], 64);
    EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(solq, 0, 16, 2, id2, port), 0);
    EXPECT_EQ(port[4], 1);
    EXPECT_EQ(port[8], 3);

    vmk_MgmtUserDestroy(solq);
    EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(solq, 0, 16, 2, id2, port), 1)
        << "a closed handle reaches no driver";

    std::vector<json> r = records();
    // Two opens, seven calls on the open handle, the destroy and the call after it make 11. The
    // failed open and the refused call are logged too.
    ASSERT_EQ(r.size(), 11u);
    EXPECT_EQ(r[0]["family"], "tolvn");
    EXPECT_EQ(r[0]["ret"], 1);
    EXPECT_EQ(r[1]["cookie"], 7);
    EXPECT_EQ(r[1]["signature"]["name"], "solq_DrvMgmtToKernel");
    EXPECT_EQ(r[1]["signature"]["callbacks"][3]["parmSizes"][1], 5008);
    EXPECT_EQ(r[1]["signature"]["callbacks"][0]["callback"], "null");
    EXPECT_EQ(r[2]["family"], "solq");
    EXPECT_EQ(r[2]["callback"], 18);
    EXPECT_EQ(r[2]["device"], "0000000000000000");
    EXPECT_EQ(r[2]["sent"].get<std::string>().size(), 2u * 3008);
    // The log holds two hex digits per byte, so the status word at byte 3004 starts at character
    // 6008. It still shows the planted 0x55, so the buffer is recorded before the answer is
    // written.
    EXPECT_EQ(r[2]["sent"].get<std::string>().substr(6008, 8), "55000000");
    EXPECT_EQ(r[3]["ret"], -1);
    EXPECT_EQ(r[7]["sub"], 4);
    EXPECT_EQ(r[7]["device"], "99aabbccddeeff00");
    EXPECT_EQ(r[7]["reply"].get<std::string>().substr(8, 4), "0700");
    EXPECT_EQ(r[9]["call"], "destroy");
    EXPECT_EQ(r[9]["family"], "solq");
    EXPECT_EQ(r[10]["sent"], nullptr);
}

// A brief rule still answers; only the buffers of the calls it answers are left out.
TEST_F(Scripted, BriefRuleRecordsItsCallsWithoutBuffers) {
    script(R"({"families": {"solq": {"ports": [{"id": "1122334455667788", "name": "vmnic2"}]}},
               "rules": [{"callback": 19, "sub": 12, "brief": true, "status": 2,
                          "writes": [{"at": 12, "hex": "10000000"}]}]})");
    vmk_MgmtUserHandle solq = nullptr;
    ASSERT_EQ(vmk_MgmtUserInit(signature("solq"), 0, &solq), 0);
    uint8_t id2[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    // The rule matches on sub-command 12 in byte 0. Its status of 2 goes to byte 5004 while the
    // call itself still returns 0.
    uint8_t bulk[5008] = {12};
    uint8_t port[108] = {4};
    EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(solq, 0, 19, 2, id2, bulk), 0);
    EXPECT_EQ(bulk[12], 0x10);
    EXPECT_EQ(bulk[5004], 2);
    EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(solq, 0, 16, 2, id2, port), 0);
    vmk_MgmtUserDestroy(solq);

    std::vector<json> r = records();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[1]["callback"], 19);
    EXPECT_EQ(r[1]["sub"], 12);
    EXPECT_EQ(r[1]["device"], "1122334455667788");
    EXPECT_FALSE(r[1].contains("sent"));
    EXPECT_FALSE(r[1].contains("reply"));
    EXPECT_EQ(r[2]["sent"].get<std::string>().size(), 2u * 108) << "other calls stay whole";
}

TEST_F(Scripted, FailedOpenCanScribbleTheSlot) {
    // The open returns 6 but still leaves a value in the handle slot, so a caller must go by the
    // return value and not by a non-null handle. Using that value later is refused with 1 and
    // logged under the family "scribbled".
    script(R"({"families": {"pirk": {"open": 6, "scribble": true}}})");
    vmk_MgmtUserHandle h = nullptr;
    EXPECT_EQ(vmk_MgmtUserInit(signature("pirk"), 0, &h), 6);
    EXPECT_NE(h, nullptr);
    uint8_t id[8] = {}, buf[108] = {};
    EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(h, 0, 16, 2, id, buf), 1);
    vmk_MgmtUserDestroy(h);
    std::vector<json> r = records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1]["family"], "scribbled");
    EXPECT_EQ(r[2]["family"], "scribbled");
}

TEST_F(Scripted, BadScriptFailsEveryOpenWithoutCrashing) {
    // The first text is not JSON at all. The others parse, and fail on what they contain, such as
    // an unknown family, a rule for a port nobody declared or hex that is not hex.
    const char *bad[] = {
        "{not json",
        R"({"families": {"nosuch": {}}})",
        R"({"families": {"solq": {"ports": [{"id": "12"}]}}})",
        R"({"families": {"solq": {}}, "rules": [{"port": "vmnic9"}]})",
        R"({"families": {"solq": {}}, "rules": [{"writes": [{"at": 4, "hex": "zz"}]}]})",
        R"({"families": {"solq": {"open": "zero"}}})",
    };
    for (const char *text : bad) {
        SCOPED_TRACE(text);
        // Resetting on each pass keeps one text's result from deciding the next one's.
        korvelScriptedReset();
        script(text);
        vmk_MgmtUserHandle h = nullptr;
        testing::internal::CaptureStderr();
        EXPECT_EQ(vmk_MgmtUserInit(signature("solq"), 0, &h), 1);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("bad script"), std::string::npos);
        EXPECT_EQ(h, nullptr);
    }
}

TEST_F(Scripted, HostileCallerIsBounded) {
    // The write starts at 104 in a 108 byte buffer, so four of its eight bytes fit: byte 107 ends
    // up as 04, and 05 to 08 are dropped with a message on stderr.
    script(R"({"families": {"solq": {"ports": [{"id": "0000000000000000", "name": "x"}]}},
               "rules": [{"callback": 16, "writes": [{"at": 104, "hex": "0102030405060708"}]}]})");
    vmk_MgmtUserHandle h = nullptr;
    ASSERT_EQ(vmk_MgmtUserInit(signature("solq"), 0, &h), 0);
    uint8_t id[8] = {}, buf[108] = {};
    testing::internal::CaptureStderr();
    EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(h, 0, 16, 2, id, buf), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("clipped"), std::string::npos);
    EXPECT_EQ(buf[107], 4);
    EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(h, 0, 42, 2, id, buf), 1) << "callback not declared";
    // With a parameter count of 0 no pointers are passed, so the platform has to refuse before it
    // reads any variable argument.
    EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(h, 0, 16, 0), 1);
    // The address of a local variable stands for a handle the platform never issued. The destroy
    // must survive it, and is logged as "foreign".
    vmk_MgmtUserDestroy(reinterpret_cast<vmk_MgmtUserHandle>(&h));
    std::vector<json> r = records();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[4]["family"], "foreign");
}

} // namespace
