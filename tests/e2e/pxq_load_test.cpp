// korvel.pxq.load on the scripted host, with package stores of the test at the fixed paths.

#include "pxq_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace e2e {
namespace {

// Runs korvel.pxq.load against a host with scripted driver answers and checks the printed text,
// the exit code, and the requests and sleeps of the run. Most tests fill fresh package stores, run
// the command through runPxq and hand the outcome to expectRun; expectUpload rebuilds the request
// stream from the package bytes and compares it. The families take different paths: tolvn uploads
// with or without -f and ends there, while solq without -f just compares versions, and with -f
// uploads and then polls until the device answers. Failure cases also count the calls, to show
// where the sequence stopped.
const std::string kNotFound = "ERROR: Vmnic specified doesn't exist or is unsupported\n";
// Ends a solq load without -f once the active package list was read, whether the versions match,
// differ or cannot be read from the file. If the list itself cannot be had, an error is printed
// instead of this hint.
const std::string kForceHint =
    "To replace the active package and reset device, execute command with option \"-f\"\n";
const std::string kSameVersion =
    "WARNING: The specified PXQ package version is the same as the active package.\n";
// Comes first of a pair: the line after it, kNoSegment or kNoVersion, tells which of the two reads
// reached past the end of the file.
const std::string kTooBig = "WARNING: korvel_ReadFile size to read is too big\n";
const std::string kNoSegment =
    "WARNING: korvel_GetPxqFileVersion unable to get file segment size\n";
const std::string kNoVersion = "WARNING: korvel_GetPxqFileVersion unable to get pxq file version\n";
// Followed by kMgmt when the polls after an upload run out; the exit code is then 1.
const std::string kNoRecover = "ERROR: Driver was not able to recover after the reset.\n";
const std::string kMgmt = "ERROR: Management interface failure.\n";

const ListRecord kTolvnActive = {"Comms profile", 0x10a1, 0x80000010, "0000:3b:00.0", "1.3.1.0"};
const ListRecord kTolvnActive2 = {"GTP profile", 0x10a1, 0xc0000002, "0000:3b:00.0", "1.0.0.7"};
// The version here must stay equal to the one packageBytes writes when it is given none, because
// the "same version" cases compare exactly these two.
const ListRecord kSolqActive = {"OS default", 0x30d2, 0xc0000001, "0000:5e:00.0", "1.2.0.3"};

// There is no range check: at + n must not exceed b.size(), or the iterators run past the end.
// Callers work out n from the size of the buffer they cut.
Bytes slice(const Bytes &b, size_t at, size_t n) {
    return Bytes(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
}

// A sub-command 9 request as it must leave the tool: nothing in the buffer but its fields.
Bytes uploadRequest(uint32_t phase, uint32_t length, uint32_t offset, const Bytes &data) {
    // The buffer has a fixed size whatever the chunk holds. Four words fill bytes 0 to 15, a full
    // chunk of 4096 bytes ends at 4112, and the 896 bytes behind it are expected to be zero.
    // Starting from zeros is what makes the comparison catch leftovers of an earlier chunk.
    Bytes b(5008, 0);
    b = patched(b, 0, le32Bytes(9));
    b = patched(b, 4, le32Bytes(phase));
    // The meaning of this word depends on the phase: in the begin request (phase 0) it is the size
    // of the whole file, in a chunk (phase 1) the number of data bytes in that chunk.
    b = patched(b, 8, le32Bytes(length));
    b = patched(b, 12, le32Bytes(offset));
    return patched(b, 16, data);
}

// The begin request and the chunks of a file, checked byte for byte, in order, for the port.
void expectUpload(const Outcome &r, const Bytes &file, const std::string &family, int id) {
    std::vector<Call> calls = callsOf(r, 19);
    // Rounds up to whole chunks: 4096 bytes give 8191 / 4096 = 1, and 5000 bytes give 9095 / 4096
    // = 2.
    const size_t chunks = (file.size() + 4095) / 4096;
    // Must be an ASSERT, since calls[0] and calls[1 + k] are read below without a further check.
    // It leaves just this helper; the calling test goes on with its own checks.
    ASSERT_EQ(calls.size(), 1 + chunks);
    for (const Call &c : calls) {
        EXPECT_EQ(c.family, family);
        EXPECT_EQ(c.device, devId(id));
    }
    EXPECT_EQ(hexOf(calls[0].sent), hexOf(uploadRequest(0, uint32_t(file.size()), 0, {})));
    for (size_t k = 0; k < chunks; ++k) {
        SCOPED_TRACE("chunk " + std::to_string(k));
        const size_t at = 4096 * k;
        // The last chunk carries what is left: for 5000 bytes, k = 1 gives at = 4096 and n = 904.
        const size_t n = std::min<size_t>(4096, file.size() - at);
        EXPECT_EQ(hexOf(calls[1 + k].sent),
                  hexOf(uploadRequest(1, uint32_t(n), uint32_t(at), slice(file, at, n))));
    }
}

// Load and rollback: an unknown port, a family without packages, a missing -p.
TEST(PxqCommands, RefusedInputSendsNothing) {
    // An exit code of 255 is expected throughout, with a message or without. The port is judged
    // before the other options: a missing or unknown port is reported although -p is given, and a
    // missing -p on a usable port ends the command without a word. No store is set up, so a
    // missing file report here would mean that the file was looked for too early.
    struct Case {
        std::vector<std::string> args;
        std::string text;
    } cases[] = {
        {{"korvel.pxq.load", "-p", "p.pkg"}, kNotFound},
        {{"korvel.pxq.load", "-n", "vmnic7", "-p", "p.pkg"}, kNotFound},
        {{"korvel.pxq.load", "-n", "vmnic6", "-p", "p.pkg"},
         "ERROR: Device vmnic6 is not supported!\n"},
        {{"korvel.pxq.load", "-n", "vmnic0"}, ""},
        {{"korvel.pxq.load", "-n", "vmnic2", "-f"}, ""},
        {{"korvel.pxq.rollback", "-f"}, kNotFound},
        {{"korvel.pxq.rollback", "-n", "vmnic7", "-f"}, kNotFound},
        {{"korvel.pxq.rollback", "-n", "vmnic6"}, "ERROR: Device vmnic6 is not supported!\n"},
        {{"korvel.pxq.rollback", "-n", "vmnic6", "-f"}, "ERROR: Device vmnic6 is not supported!\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(json(c.args).dump());
        Outcome r = run(hostWith({}), c.args);
        expectRun(r, c.text, 255);
        EXPECT_TRUE(pxqCalls(r).empty());
    }
}

TEST(PxqLoad, SendsTheFileInChunksOfAtMost4096Bytes) {
    E2E_REQUIRE_HOST_FOLDERS();
    // 5000 = 4096 + 904, the second chunk's data area zero behind its 904 bytes; 102400 is the
    // tolvn maximum, 25 whole chunks.
    for (size_t size : {size_t(5000), size_t(102400), size_t(1), size_t(4096), size_t(4097)}) {
        SCOPED_TRACE(size);
        PxqStores stores;
        // A package with its version in place needs at least 64 bytes when its segment starts at
        // 16, so the one-byte case cuts its file from a 64-byte package. For the other sizes the
        // slice is the whole file.
        const Bytes file = packageBytes(size < 64 ? 64 : size);
        const Bytes sent = slice(file, 0, size);
        stores.put("tolvn", "p.pkg", sent);
        // The profile is loaded whatever -f says, and tolvn does not reset: no wait.
        Outcome r =
            runPxq(stores, hostWith({}), {"korvel.pxq.load", "-n", "vmnic0", "-f", "-p", "p.pkg"});
        expectRun(r, "PXQ profile successfully loaded.\n", 0);
        expectUpload(r, sent, "tolvn", 0);
        // Equal counts mean that the upload is the sole traffic of the command: no package list is
        // asked for before it and no device poll follows it.
        EXPECT_EQ(pxqCalls(r).size(), callsOf(r, 19).size());
        EXPECT_TRUE(sleeps(r).empty());
    }
}

// Checks the fields at fixed offsets with numbers written out by hand, so a mistake shared by
// uploadRequest and the tool would still show. The command has no -f here: tolvn loads without it.
TEST(PxqLoad, SecondChunkOf5000BytesEndsIn3192Zeros) {
    E2E_REQUIRE_HOST_FOLDERS();
    PxqStores stores;
    const Bytes file = packageBytes(5000);
    stores.put("tolvn", "p.pkg", file);
    Outcome r = runPxq(stores, hostWith({}), {"korvel.pxq.load", "-n", "vmnic1", "-p", "p.pkg"});
    expectRun(r, "PXQ profile successfully loaded.\n", 0);
    std::vector<Call> calls = callsOf(r, 19);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(le32(calls[0].sent, 8), 5000u);
    EXPECT_EQ(le32(calls[1].sent, 8), 4096u);
    EXPECT_EQ(le32(calls[1].sent, 12), 0u);
    EXPECT_EQ(le32(calls[2].sent, 8), 904u);
    EXPECT_EQ(le32(calls[2].sent, 12), 4096u);
    EXPECT_EQ(slice(calls[2].sent, 16, 904), slice(file, 4096, 904));
    // 904 + 3192 = 4096, the whole data area. The first chunk filled all of it, so a buffer that
    // is not cleared between chunks would show file bytes here.
    EXPECT_EQ(slice(calls[2].sent, 16 + 904, 3192), Bytes(3192, 0));
    EXPECT_EQ(calls[2].device, devId(1));
}

TEST(PxqLoad, EmptyOrOversizedFileIsRefusedSilently) {
    E2E_REQUIRE_HOST_FOLDERS();
    // Each upper size is one byte over what the family takes: 102400 + 1 for tolvn and 2097152 + 1
    // for solq. The file exists in these cases, so the missing file report must not appear. The -f
    // keeps the solq cases away from the version comparison, which would print its own text.
    struct Case {
        const char *family, *port;
        size_t size;
    } cases[] = {
        {"tolvn", "vmnic0", 102401},
        {"tolvn", "vmnic0", 0},
        {"solq", "vmnic2", 2097153},
        {"solq", "vmnic2", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.size));
        PxqStores stores;
        stores.put(c.family, "p.pkg", Bytes(c.size, 0x5a));
        Outcome r =
            runPxq(stores, hostWith({}), {"korvel.pxq.load", "-n", c.port, "-p", "p.pkg", "-f"});
        expectRun(r, "", 255);
        EXPECT_TRUE(pxqCalls(r).empty());
        EXPECT_TRUE(sleeps(r).empty());
    }
}

// The largest solq package makes 2097152 / 4096 = 512 chunks, 513 requests with the begin request.
// The device answers the first poll, hence a single sleep.
TEST(PxqLoad, SolqTakesPackagesUpTo2MiB) {
    E2E_REQUIRE_HOST_FOLDERS();
    PxqStores stores;
    const Bytes file = packageBytes(2097152);
    stores.put("solq", "big.pkg", file);
    Outcome r =
        runPxq(stores, hostWith({}), {"korvel.pxq.load", "-f", "-n", "vmnic3", "-p", "big.pkg"});
    expectRun(r, "PXQ package successfully loaded.\n", 0);
    expectUpload(r, file, "solq", 3);
    EXPECT_EQ(sleeps(r), std::vector<unsigned>{1});
}

// A file that is missing or cannot be used: the two error lines, the store listing, then the
// packages active on the port. Nothing is uploaded.
TEST(PxqLoad, MissingFileReport) {
    E2E_REQUIRE_HOST_FOLDERS();
    // The limits differ by one between the families: tolvn takes names of up to 31 characters,
    // solq of up to 32. The 32-character name is therefore refused for tolvn in the table and
    // loaded for solq at the end of the test.
    const std::string name31(31, 'a'), name32(32, 'b'), name33(33, 'c');
    struct Case {
        const char *what;
        const char *family, *port;
        std::string name;
        std::string warning;
    } cases[] = {
        {"absent", "tolvn", "vmnic0", "nosuch.pkg", ""},
        {"a path outside the store", "tolvn", "vmnic0", "../../../../etc/passwd",
         "WARNING: korvel_ConfigurePxqPath invalid argument\n"},
        {"a path inside the store", "tolvn", "vmnic1", "sub/p.pkg",
         "WARNING: korvel_ConfigurePxqPath invalid argument\n"},
        {"an absolute path", "solq", "vmnic2", "/etc/hostname",
         "WARNING: korvel_ConfigurePxqPath invalid argument\n"},
        {"tolvn name of 32", "tolvn", "vmnic0", name32,
         "WARNING: korvel_ConfigurePxqPath invalid argument size\n"},
        {"solq name of 33", "solq", "vmnic2", name33,
         "WARNING: korvel_ConfigurePxqPath invalid argument size\n"},
        {"a folder", "tolvn", "vmnic0", "sub", ""},
        {"a FIFO", "solq", "vmnic2", "fifo", ""},
        {"the store itself", "tolvn", "vmnic0", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PxqStores stores;
        for (const char *family : {"tolvn", "solq"}) {
            stores.put(family, "p.pkg", packageBytes(100));
            // Files really exist under the names that are too long, as does sub/p.pkg below. Their
            // refusal thus comes from the check of the name and not from a failed open.
            stores.put(family, name32, packageBytes(100));
            stores.put(family, name33, packageBytes(100));
            ASSERT_EQ(mkdir((stores.folder(family) + "/sub").c_str(), 0755), 0);
            stores.put(family, "sub/p.pkg", packageBytes(100));
            // Opening a FIFO for reading blocks until a writer comes, and there is none here. A
            // tool that opened it like a plain file would hang instead of printing the report.
            ASSERT_EQ(mkfifo((stores.folder(family) + "/fifo").c_str(), 0644), 0);
        }
        // vmnic0 reports two records and the other ports one, so the report has to follow the
        // count in the reply and the port named on the command line.
        json rules = {listRule("vmnic0", 2, {kTolvnActive, kTolvnActive2}),
                      listRule("vmnic1", 1, {kTolvnActive}), listRule("vmnic2", 1, {kSolqActive})};
        Outcome r =
            runPxq(stores, hostWith(rules), {"korvel.pxq.load", "-n", c.port, "-f", "-p", c.name});
        const bool tolvn = std::string(c.family) == "tolvn";
        std::string active = tolvn ? listLine(kTolvnActive, c.port) : listLine(kSolqActive, c.port);
        if (std::string(c.port) == "vmnic0") {
            active += listLine(kTolvnActive2, c.port);
        }
        expectRun(r,
                  c.warning + "ERROR: Unable to locate or open file " + c.name +
                      ".\nThe expected path is " + (tolvn ? kTolvnStore : kSolqStore) +
                      ".\nPlease check the path and try again\n\n" +
                      "Existing PXQ files in default location:\n" + stores.listing(c.family) +
                      "\nActive PXQ on NIC:\n" + kListHeader + active,
                  255);
        std::vector<Call> calls = pxqCalls(r);
        // One call means that the report asks for the list of the chosen port alone, and that
        // nothing is uploaded even though -f is given.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].callback, 18u);
        // The list request is not built from zeros: it is the buffer as it stood before the call,
        // with the sub-command word 2 written over its first four bytes.
        EXPECT_EQ(calls[0].sent, patched(leftBuffers(r)[0], 0, le32Bytes(2)));
    }
    // The longest names that fit are loaded.
    for (const auto &[family, port, name] :
         {std::tuple<const char *, const char *, std::string>{"tolvn", "vmnic0", name31},
          {"solq", "vmnic2", name32}}) {
        SCOPED_TRACE(name);
        PxqStores stores;
        stores.put(family, name, packageBytes(100));
        Outcome r = runPxq(stores, hostWith({}), {"korvel.pxq.load", "-n", port, "-f", "-p", name});
        // port[5] is the digit behind "vmnic": '0' picks the tolvn wording, and the '2' of the
        // solq port the other one.
        expectRun(r,
                  std::string("PXQ ") + (port[5] == '0' ? "profile" : "package") +
                      " successfully loaded.\n",
                  0);
    }
}

TEST(PxqLoad, MissingFileReportWithoutStoreOrList) {
    E2E_REQUIRE_HOST_FOLDERS();
    // No store folders at all: the listing is its heading alone. The port's list query fails
    // with the status check's own message, or none for 2048.
    RunOptions options;
    options.folders = {{"/store/vorka", "", "size=64k"}};
    // The failed list query does not change the outcome: the missing file alone makes the exit
    // code 255 in both cases. The message comes behind the list header, which is printed even
    // though no rows can follow.
    struct Case {
        int32_t status;
        std::string message;
    } cases[] = {{2048, ""}, {64, "ERROR: Unable to get/set info from the driver, Status: 64,\n"}};
    for (const Case &c : cases) {
        Outcome r = run(hostWith({statusRule("vmnic1", 18, 2, c.status)}),
                        {"korvel.pxq.load", "-n", "vmnic1", "-p", "p.pkg"}, options);
        expectRun(r,
                  "ERROR: Unable to locate or open file p.pkg.\nThe expected path is "
                  "/store/vorka/tolvn/pxq/.\nPlease check the path and try again\n\n"
                  "Existing PXQ files in default location:\n\nActive PXQ on NIC:\n" +
                      kListHeader + c.message,
                  255);
        EXPECT_EQ(pxqCalls(r).size(), 1u);
    }
}

// A read that fails or finds the file ended ends the upload where it is, without a message;
// no further chunk is sent and there is no wait.
TEST(PxqLoad, UploadEndsAtAFailedRead) {
    E2E_REQUIRE_HOST_FOLDERS();
    // 9000 bytes make three chunks, of 4096, 4096 and 808 bytes, so a fault on read 1, 2 or 3
    // always hits before the upload is complete.
    const Bytes file = packageBytes(9000);
    for (const char *fault : {"1:eof", "2:eof", "2:eio", "3:eio"}) {
        SCOPED_TRACE(fault);
        PxqStores stores;
        stores.put("solq", "p.pkg", file);
        // The stores' own options are taken and extended, because the run needs their folders as
        // well as the fault library and its variable.
        RunOptions options = stores.options();
        options.preload.push_back(KORVEL_READ_FAULT_LIB);
        options.env = {std::string("KORVEL_READ_FAULT=") + fault};
        Outcome r =
            run(hostWith({}), {"korvel.pxq.load", "-n", "vmnic2", "-f", "-p", "p.pkg"}, options);
        expectRun(r, "", 255);
        // The digit in front of the colon is the read that fails, and the chunks before it have
        // gone out: "1:eof" gives 0, "2:eio" gives 1 and "3:eio" gives 2. With -f no version is
        // read from the file first, so read 1 belongs to the first chunk.
        const size_t sentChunks = size_t(fault[0] - '1');
        std::vector<Call> calls = callsOf(r, 19);
        // The extra one is the begin request. It is sent even when the very first read fails, so
        // the device has been told of 9000 bytes that do not all arrive.
        ASSERT_EQ(calls.size(), 1 + sentChunks);
        EXPECT_EQ(hexOf(calls[0].sent), hexOf(uploadRequest(0, 9000, 0, {})));
        for (size_t k = 0; k < sentChunks; ++k) {
            // The length can be a constant 4096 because the short third chunk is never among those
            // sent.
            EXPECT_EQ(hexOf(calls[1 + k].sent), hexOf(uploadRequest(1, 4096, uint32_t(4096 * k),
                                                                    slice(file, 4096 * k, 4096))));
        }
        EXPECT_EQ(pxqCalls(r).size(), calls.size());
        EXPECT_TRUE(sleeps(r).empty());
    }
}

// solq without -f compares the file's version with the active one and sends nothing else.
TEST(PxqLoad, SolqWithoutForceComparesVersions) {
    E2E_REQUIRE_HOST_FOLDERS();
    // The version lies 44 bytes behind the segment offset S. Here 0xfffffff0 + 44 is 0x10000001c,
    // which cut to 32 bits is 28. With the active version placed at byte 28, a sum done in 32 bits
    // would report a match instead of a read past the end.
    Bytes wrapping = packageBytes(64, 0xfffffff0u);
    // Where a 32-bit S + 44 would land: the active version.
    wrapping = patched(wrapping, 28, {1, 2, 0, 3});
    // Begins with the file's version but goes on after it, so comparing just the leading
    // characters would wrongly take the two as the same.
    ListRecord beta = kSolqActive;
    beta.version = "1.2.0.3-beta";
    // Four numbers of three digits make 15 characters, the longest text that four version bytes
    // can give.
    ListRecord all255 = kSolqActive;
    all255.version = "255.255.255.255";
    // Edges of the version read: S = 16 in 64 bytes puts the version at 60 to 63, the last four
    // bytes, and it is found; S = 53 in 100 bytes would need 97 to 100, one byte too many. A
    // version that cannot be read costs two warnings but still leads to the hint, whereas a failed
    // list query ends with an error. For "no active record" the count of 0 decides, although a
    // matching record is passed to the rule.
    struct Case {
        const char *what;
        Bytes file;
        json rule;
        std::string text;
    } cases[] = {
        {"same version", packageBytes(5000), listRule("vmnic2", 1, {kSolqActive}),
         kSameVersion + kForceHint},
        {"segment at the end", packageBytes(64, 16), listRule("vmnic2", 1, {kSolqActive}),
         kSameVersion + kForceHint},
        {"longest version", packageBytes(300, 200, {255, 255, 255, 255}),
         listRule("vmnic2", 3, {all255, kSolqActive, kSolqActive}), kSameVersion + kForceHint},
        {"other version", packageBytes(5000, 16, {1, 2, 0, 4}),
         listRule("vmnic2", 1, {kSolqActive}), kForceHint},
        {"longer active version", packageBytes(5000), listRule("vmnic2", 1, {beta}), kForceHint},
        {"second record has it", packageBytes(5000, 16, {1, 2, 0, 4}),
         listRule("vmnic2", 2, {kSolqActive, beta}), kForceHint},
        {"no active record", packageBytes(5000), listRule("vmnic2", 0, {kSolqActive}), kForceHint},
        {"shorter than 12 bytes", Bytes(11, 0), listRule("vmnic2", 1, {kSolqActive}),
         kTooBig + kNoSegment + kForceHint},
        {"version past the end", packageBytes(100, 53), listRule("vmnic2", 1, {kSolqActive}),
         kTooBig + kNoVersion + kForceHint},
        {"S + 44 beyond 32 bits", wrapping, listRule("vmnic2", 1, {kSolqActive}),
         kTooBig + kNoVersion + kForceHint},
        {"no list", packageBytes(5000), statusRule("vmnic2", 18, 2, 2048),
         "ERROR: Unable to get PXQ package from NIC\n"},
        {"list refused", packageBytes(5000), statusRule("vmnic2", 18, 2, 1),
         "ERROR: Unable to get/set info from the driver, Status: 1,\n"
         "ERROR: Unable to get PXQ package from NIC\n"},
        {"list call failed", packageBytes(5000), statusRule("vmnic2", 18, 2, 0, -3),
         "ERROR: Unable to get/set info from the kernel, Status: -3.\n"
         "ERROR: Unable to get PXQ package from NIC\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PxqStores stores;
        stores.put("solq", "p.pkg", c.file);
        Outcome r =
            runPxq(stores, hostWith({c.rule}), {"korvel.pxq.load", "-n", "vmnic2", "-p", "p.pkg"});
        expectRun(r, c.text, 255);
        std::vector<Call> calls = pxqCalls(r);
        // The one call is the list request checked below. Even a file that differs from the active
        // package is not uploaded without -f.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].family, "solq");
        EXPECT_EQ(calls[0].device, devId(2));
        EXPECT_EQ(calls[0].sent, patched(leftBuffers(r)[0], 0, le32Bytes(2)));
        EXPECT_TRUE(sleeps(r).empty());
    }
}

// The status of the first failing begin or chunk request, in each family's words. The upload
// stops there and the reset wait is skipped.
TEST(PxqLoad, ResultTable) {
    E2E_REQUIRE_HOST_FOLDERS();
    // An exit code keeps the low eight bits of the status: -2 becomes 254 and -5 becomes 251. For
    // 512, 1024, 2048 and 4096 these bits are zero, which would look like success, so 1 is
    // expected. In the last case ret is not zero and takes precedence: the text and the exit code
    // come from -5, not from the status 16. Status 2048 prints nothing for solq yet still fails.
    struct Case {
        int32_t status;
        int ret;
        std::string tolvn, solq;
        int exit;
    } cases[] = {
        {1, 0, kMgmt, kMgmt, 1},
        {4, 0, "ERROR: PXQ profile is not supported by the device.\n",
         "ERROR: PXQ package is not supported by the device.\n", 4},
        {8, 0, "ERROR: NIC input/output operation failure.\n",
         "ERROR: NIC input/output operation failure.\n", 8},
        {32, 0, "ERROR: Not enough memory to store PXQ profile.\n",
         "ERROR: Not enough memory to store PXQ package.\n", 32},
        {512, 0, "ERROR: PXQ profile already loaded or overlaps with existing one.\n",
         "ERROR: PXQ package already loaded or overlaps with existing one.\n", 1},
        {2048, 0,
         "ERROR: Any PXQ operation can only be used on port 0 of a NIC\n"
         "Please use \"esxcli network nic list\" to determine port 0.\n",
         "", 1},
        {4096, 0, "ERROR: Reset in progress.\n", "ERROR: Reset in progress.\n", 1},
        {16, 0, "ERROR: Unable to load PXQ profile, status = 16\n",
         "ERROR: Unable to load PXQ package, status = 16\n", 16},
        {1024, 0, "ERROR: Unable to load PXQ profile, status = 1024\n",
         "ERROR: Unable to load PXQ package, status = 1024\n", 1},
        {-2, 0, "ERROR: Unable to load PXQ profile, status = -2\n",
         "ERROR: Unable to load PXQ package, status = -2\n", 254},
        {16, -5,
         "ERROR: Unable to get/set info from the kernel, Status: -5.\n"
         "ERROR: Unable to load PXQ profile, status = -5\n",
         "ERROR: Unable to get/set info from the kernel, Status: -5.\n"
         "ERROR: Unable to load PXQ package, status = -5\n",
         251},
    };
    const Bytes file = packageBytes(9000); // begin and three chunks
    for (const Case &c : cases) {
        for (const char *port : {"vmnic0", "vmnic2"}) {
            // On the begin request, and on the second chunk.
            for (uint64_t nth : {1, 3}) {
                SCOPED_TRACE(std::string(port) + " status " + std::to_string(c.status) +
                             " on request " + std::to_string(nth));
                PxqStores stores;
                const bool tolvn = std::string(port) == "vmnic0";
                stores.put(tolvn ? "tolvn" : "solq", "p.pkg", file);
                json rule = statusRule(port, 19, 9, c.status, c.ret);
                // Limits the failure to one request: 1 is the begin request and 3 the second
                // chunk, the requests before it being answered normally.
                rule["nth"] = nth;
                Outcome r = runPxq(stores, hostWith({rule}),
                                   {"korvel.pxq.load", "-n", port, "-p", "p.pkg", "-f"});
                expectRun(r, tolvn ? c.tolvn : c.solq, c.exit);
                // A complete upload would make four requests, so a count equal to nth proves that
                // nothing was sent after the refused one.
                EXPECT_EQ(callsOf(r, 19).size(), nth);
                EXPECT_EQ(pxqCalls(r).size(), nth);
                EXPECT_TRUE(sleeps(r).empty());
            }
        }
    }
}

// After the last chunk a solq device is polled with the device information request until it
// answers, one second apart, at most 30 times.
TEST(PxqLoad, SolqWaitsForTheReset) {
    E2E_REQUIRE_HOST_FOLDERS();
    // The edge lies between 29 and 30: after 29 failures the thirtieth and last poll still
    // succeeds, after 30 there is no poll left. A busy driver (ret 0, status 4096) is waited for
    // without a message, while a failing call (ret 7) prints its line once per poll and the load
    // can still succeed.
    struct Case {
        int failures; // polls before the device answers; -1: never
        int ret;      // of a failed poll: the call's status (0: the driver answers 4096)
        std::string text;
        int exit;
    } cases[] = {
        {0, 0, "PXQ package successfully loaded.\n", 0},
        {2, 0, "PXQ package successfully loaded.\n", 0},
        {29, 0, "PXQ package successfully loaded.\n", 0},
        {2, 7,
         "ERROR: Unable to get/set info from the kernel, Status: 7.\n"
         "ERROR: Unable to get/set info from the kernel, Status: 7.\n"
         "PXQ package successfully loaded.\n",
         0},
        {30, 0, kNoRecover + kMgmt, 1},
        {-1, 0, kNoRecover + kMgmt, 1},
    };
    const Bytes file = packageBytes(5000);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.failures) + " failed polls, call status " +
                     std::to_string(c.ret));
        PxqStores stores;
        stores.put("solq", "p.pkg", file);
        // The start-up's own device information request is answered; then the failures,
        // each leaving rubbish in the buffer for a poll that would not clear it.
        json failing = {{"callback", 17},
                        {"sub", 3},
                        {"port", "vmnic2"},
                        {"default", false},
                        {"status", 4096},
                        {"ret", c.ret},
                        {"writes", {{{"at", 4}, {"fill", 0xa5}, {"len", 500}}}}};
        if (c.failures >= 0) {
            // The count takes in the start-up's request, which this rule matches too, hence the +
            // 1. With 2 failures it is 3: the start-up and two polls. With 0 it is used up by the
            // start-up, and the first poll is answered.
            failing["times"] = c.failures + 1;
        }
        // The rule for the first request has to stand before the failing one, which matches the
        // same requests. Otherwise the start-up itself would fail and the command would not get as
        // far as the upload.
        json rules = {{{"callback", 17}, {"sub", 3}, {"port", "vmnic2"}, {"nth", 1}}, failing};
        Outcome r = runPxq(stores, hostWith(rules),
                           {"korvel.pxq.load", "-n", "vmnic2", "-f", "-p", "p.pkg"});
        expectRun(r, c.text, c.exit);
        expectUpload(r, file, "solq", 2);

        // The poll that is answered counts as well: 2 failures make 3 polls and 29 make 30. From
        // 30 failures on, and for -1, the limit of 30 applies.
        const int polls = c.failures < 0 || c.failures >= 30 ? 30 : c.failures + 1;
        std::vector<std::string> want = {"19/9", "19/9", "19/9"};
        // A sleep follows each poll, including the one that is answered and the last one that
        // fails, so there are as many sleeps as polls.
        for (int i = 0; i < polls; ++i) {
            want.insert(want.end(), {"17/3", "sleep 1"});
        }
        EXPECT_EQ(steps(r), want);
        EXPECT_EQ(sleeps(r), std::vector<unsigned>(size_t(polls), 1u));
        // Each poll has to be 3 followed by 507 zero bytes. A failed answer leaves 0xa5 in bytes 4
        // to 503, which would show up in the next request if the buffer were used again as it is.
        Bytes poll(508, 0);
        poll[0] = 3;
        for (const Call &p : callsOf(r, 17)) {
            EXPECT_EQ(p.device, devId(2));
            EXPECT_EQ(hexOf(p.sent), hexOf(poll));
        }
    }
}

} // namespace
} // namespace e2e
