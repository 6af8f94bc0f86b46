// PXQ packages on the simulated host: the drivers' upload protocol, what the adapters refuse
// and the reset of a solq device, through the three calls; and flows of korvelcli's package
// commands through korvel-sim esxcli with packages made by korvel-sim.
#include "simhost_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace simtest {
namespace {

// Driver statuses as the replies carry them. korvelcli passes two of them on as its exit status:
// the flows below expect 8 for a damaged package and 32 for one the device has no room for.
constexpr uint32_t kDrvErrIo = 8;
constexpr uint32_t kDrvErrNoMemory = 32;
constexpr uint32_t kDrvErrExists = 512;
constexpr uint32_t kDrvErrNotPort0 = 2048;
constexpr uint32_t kDrvErrReset = 4096;

using Bytes = std::vector<uint8_t>;

// Makes a package with korvel-sim (no channel may be open: it takes the state's lock) and
// returns its bytes from the host's store.
Bytes makePackage(const TempState &state, const std::string &family, const std::string &file,
                  const std::string &version, const std::string &track, size_t size = 8192,
                  const std::string &name = "Test package") {
    // A failed make is reported with EXPECT, as gtest's ASSERT macros cannot be used in a function
    // that returns a value; the test then goes on with whatever bytes were read. The default size
    // of 8192 makes upload() send two chunks.
    Process p =
        sim(state, {"package", "make", file, "--family", family, "--name", name, "--version",
                    version, "--track", track, "--size", std::to_string(size)});
    EXPECT_EQ(p.status, 0) << p.err;
    const std::string text = readFile(state.dir() + "/host.store/" + family + "/" + file);
    return Bytes(text.begin(), text.end());
}

// Puts bytes straight into the host's store, past "package make", so that a test can place a
// damaged package there.
void writeStore(const TempState &state, const std::string &family, const std::string &file,
                const Bytes &bytes) {
    writeFile(state.dir() + "/host.store/" + family + "/" + file,
              std::string(bytes.begin(), bytes.end()));
}

// Opens an upload with request 19: phase 0 at offset 4, the announced size of the whole file at 8.
// No file data goes with it.
uint32_t begin(const Channel &c, const DeviceId &id, uint32_t total) {
    return c
        .call(19, id, 9,
              [total](Bytes &b) {
                  putLe32(b, 4, 0);
                  putLe32(b, 8, total);
              })
        .status();
}

// Sends one piece with request 19: phase at offset 4, the length of this piece at 8, its place in
// the file at 12, the data from 16. The copy does not check the length, so callers pass at most
// 4096 bytes. The phase is a parameter so that a test can send one the driver does not know.
uint32_t chunk(const Channel &c, const DeviceId &id, const Bytes &data, uint32_t offset,
               uint32_t phase = 1) {
    return c
        .call(19, id, 9,
              [&](Bytes &b) {
                  putLe32(b, 4, phase);
                  putLe32(b, 8, static_cast<uint32_t>(data.size()));
                  putLe32(b, 12, offset);
                  std::copy(data.begin(), data.end(), b.begin() + 16);
              })
        .status();
}

// Begin and chunks of at most 4096 bytes; the status of the first refused request, or 0.
uint32_t upload(const Channel &c, const DeviceId &id, const Bytes &file) {
    // A refused begin leaves status nonzero, so the loop below sends no chunk.
    uint32_t status = begin(c, id, static_cast<uint32_t>(file.size()));
    for (size_t at = 0; status == 0 && at < file.size(); at += 4096) {
        // The last chunk carries the remainder: 10000 bytes go as 4096 at 0, 4096 at 4096 and 1808
        // at 8192.
        const size_t n = std::min<size_t>(4096, file.size() - at);
        status = chunk(c, id, Bytes(file.begin() + long(at), file.begin() + long(at + n)),
                       static_cast<uint32_t>(at));
    }
    return status;
}

// One entry of the list reply, 230 bytes without padding: name at 0 (64 bytes), device id at 64,
// track at 66, PCI address at 70 (128 bytes), version at 198 (32 bytes).
struct Record {
    std::string name, pci, version;
    uint16_t devId;
    uint32_t trackId;
};

// The package list of a port, or its status when refused.
std::vector<Record> list(const Channel &c, const DeviceId &id, uint32_t *status = nullptr) {
    // The platform result and the driver's status are separate: a refusal by the driver still
    // counts as a call that went through.
    Reply r = c.call(18, id, 2);
    EXPECT_EQ(r.platform, 0);
    if (status != nullptr) {
        *status = r.status();
    }
    std::vector<Record> out;
    // A refused list comes back empty, like a list without packages; a caller that must tell them
    // apart passes status.
    if (r.status() != 0) {
        return out;
    }
    // The count is at offset 4 and the records follow from 8: the second one starts at 238 and has
    // its version at 436.
    for (uint32_t i = 0; i < r.le32(4); ++i) {
        const size_t at = 8 + 230 * i;
        out.push_back({r.text(at, 64), r.text(at + 70, 128), r.text(at + 198, 32), r.le16(at + 64),
                       r.le32(at + 66)});
    }
    return out;
}

std::string versions(const std::vector<Record> &records) {
    std::string text;
    for (const Record &r : records) {
        text += r.name + " " + r.version + ";";
    }
    return text;
}

TEST(PxqDriver, ReceivedPackageIsParsedAndListedOnEveryPortOfTheAdapter) {
    TempState state;
    const Bytes file =
        makePackage(state, "solq", "p.pkg", "1.3.7.0", "0x80000011", 10000, "Comms package");
    Channel solq("solq");
    // Two ports of one adapter: the upload goes to port 0, and the lists are read through port 1
    // to show that the package belongs to the adapter.
    const DeviceId port0 = state.deviceId("vmnic2"), port1 = state.deviceId("vmnic3");
    EXPECT_EQ(versions(list(solq, port1)), "OS Default Package 1.3.35.0;");
    EXPECT_EQ(upload(solq, port0, file), kDrvOk);

    // The device resets: two refused polls (the demo setting), with every package request.
    uint32_t status = 0;
    // Just request 17 uses up the two polls. The list, begin and rollback requests are refused
    // without counting, then one poll from port 1 and one from port 0 are refused, and the third
    // answers. The ports therefore share one count, and adding or moving a 17 here shifts the
    // result.
    list(solq, port1, &status);
    EXPECT_EQ(status, kDrvErrReset);
    EXPECT_EQ(begin(solq, port0, 100), kDrvErrReset);
    EXPECT_EQ(solq.call(16, port0, 16).status(), kDrvErrReset);
    EXPECT_EQ(solq.call(17, port1, 3).status(), kDrvErrReset);
    EXPECT_EQ(solq.call(17, port0, 3).status(), kDrvErrReset);
    EXPECT_EQ(solq.call(17, port0, 3).status(), kDrvOk);

    std::vector<Record> records = list(solq, port1);
    // One record, not two: the loaded package takes the place of the OS default. ASSERT keeps the
    // accesses to records[0] below valid.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, "Comms package");
    EXPECT_EQ(records[0].version, "1.3.7.0");
    EXPECT_EQ(records[0].trackId, 0x80000011u);
    // The address is that of the port asked, function 1, although the package came in through
    // function 0.
    EXPECT_EQ(records[0].pci, "0000:5e:00.1");
    // 0x30d2 is 12498, the DevID that solqLines() expects in korvelcli's table.
    EXPECT_EQ(records[0].devId, 0x30d2);
    // The package is kept in the state file under port 0 of the adapter, index 2, with the size of
    // the whole file.
    EXPECT_EQ(state.read()["ports"][2]["pxq"]["packages"][0]["size"], 10000);
}

// A broken upload is refused with 1 and dropped: what was received is never installed.
// The CRC is the Ethernet CRC-32 that packages stored by earlier builds carry: the value here
// is what zlib's crc32 gives for this file with its CRC field counted as zero.
TEST(PxqDriver, PackageCarriesTheEthernetCrc) {
    TempState state;
    ASSERT_EQ(sim(state, {"init"}).status, 0);
    const Bytes file =
        makePackage(state, "tolvn", "x.pkg", "1.0.0.0", "0x80000099", 65536, "Bench profile");
    // The expected CRC below holds for this exact file, so the size is settled first; that also
    // keeps the indexes 16 to 19 in range.
    ASSERT_EQ(file.size(), 65536u);
    // The CRC is stored low byte first, so these four bytes are 1c 72 f7 a0. Each is widened
    // before the shift: a uint8_t would be promoted to int, and 0xa0 shifted by 24 does not fit in
    // a signed int.
    EXPECT_EQ(uint32_t(file[16]) | uint32_t(file[17]) << 8 | uint32_t(file[18]) << 16 |
                  uint32_t(file[19]) << 24,
              0xa0f7721cu);
}

TEST(PxqDriver, UploadProtocolIsChecked) {
    TempState state;
    const Bytes file = makePackage(state, "solq", "p.pkg", "1.3.7.0", "0x80000011", 6000);
    // 6000 bytes split where upload() would split them: 4096 and 1904.
    const Bytes first(file.begin(), file.begin() + 4096);
    const Bytes rest(file.begin() + 4096, file.end());
    Channel solq("solq");
    const DeviceId id = state.deviceId("vmnic2");

    EXPECT_EQ(chunk(solq, id, first, 0), kDrvErrMgmt) << "chunk without begin";
    EXPECT_EQ(begin(solq, id, 0), kDrvErrMgmt) << "nothing announced";

    EXPECT_EQ(begin(solq, id, 6000), kDrvOk);
    EXPECT_EQ(chunk(solq, id, first, 0), kDrvOk);
    // Offset 4000 would overlap the first chunk by 96 bytes. The next line sends the same data at
    // the right offset and is refused too, which shows that one bad chunk ends the whole upload.
    EXPECT_EQ(chunk(solq, id, rest, 4000), kDrvErrMgmt) << "offset not where the last ended";
    EXPECT_EQ(chunk(solq, id, rest, 4096), kDrvErrMgmt) << "the upload was dropped";

    // 4096 + 1904 = 6000 bytes against 5000 announced; the offset is right, so the total is what
    // gets the second chunk refused.
    EXPECT_EQ(begin(solq, id, 5000), kDrvOk);
    EXPECT_EQ(chunk(solq, id, first, 0), kDrvOk);
    EXPECT_EQ(chunk(solq, id, rest, 4096), kDrvErrMgmt) << "more than announced";

    // A refused chunk drops the upload, so each case from here on needs a begin of its own;
    // without it the refusal would prove nothing about the case.
    EXPECT_EQ(begin(solq, id, 6000), kDrvOk);
    EXPECT_EQ(chunk(solq, id, Bytes(), 0), kDrvErrMgmt) << "empty chunk";
    EXPECT_EQ(begin(solq, id, 6000), kDrvOk);
    EXPECT_EQ(chunk(solq, id, first, 0, 2), kDrvErrMgmt) << "unknown phase";
    EXPECT_EQ(begin(solq, id, 6000), kDrvOk);
    // Built by hand because chunk() writes nothing behind its data. The length says 10, but the
    // last byte of the 4096-byte data area is set: the area must be zero after the data.
    Reply dirty = solq.call(19, id, 9, [&](Bytes &b) {
        putLe32(b, 4, 1);
        putLe32(b, 8, 10);
        std::copy(first.begin(), first.begin() + 10, b.begin() + 16);
        b[16 + 4095] = 1;
    });
    EXPECT_EQ(dirty.status(), kDrvErrMgmt) << "rubbish behind the chunk's data";

    // None of the refused uploads installed anything or started a reset; during a reset this list
    // would be refused and come back empty.
    EXPECT_EQ(versions(list(solq, id)), "OS Default Package 1.3.35.0;");
    // Done right, the same bytes load.
    EXPECT_EQ(upload(solq, id, file), kDrvOk);
}

TEST(PxqDriver, WhatTheAdaptersRefuse) {
    TempState state;
    const Bytes solqFile = makePackage(state, "solq", "p.pkg", "1.3.7.0", "0x80000011");
    const Bytes tolvnFile = makePackage(state, "tolvn", "t.pkg", "1.0.2.9", "0x80000012");
    const Bytes telco = makePackage(state, "tolvn", "telco.pkg", "1.3.4.0", "0x80000008");
    // With no refused polls the solq device answers right after a load. Otherwise kDrvErrReset
    // would hide the statuses expected after the successful upload below.
    state.editDemo([](Json &j) { j["ports"][2]["pxq"]["reset_polls"] = 0; });
    Bytes damaged = solqFile;
    // One flipped bit in the second chunk; the length and the stored CRC stay as they were, so the
    // CRC no longer matches.
    damaged[5000] ^= 0x01;
    Channel solq("solq"), tolvn("tolvn");
    const DeviceId s0 = state.deviceId("vmnic2"), s1 = state.deviceId("vmnic3");
    const DeviceId t0 = state.deviceId("vmnic0"), t1 = state.deviceId("vmnic1");

    // Changes are accepted on port 0 of an adapter; s1 and t1 are its port 1, from which listing
    // still works.
    EXPECT_EQ(begin(solq, s1, 100), kDrvErrNotPort0);
    EXPECT_EQ(tolvn.call(16, t1, 16).status(), kDrvErrNotPort0);
    EXPECT_EQ(solq.call(16, s0, 16).status(), kDrvErrNotFound) << "OS default active";
    // One byte over 1 MiB. Begin refuses on the announced size alone, before any data is sent.
    EXPECT_EQ(begin(solq, s0, 1048577), kDrvErrNoMemory);
    // tolvn's profiles share 196608 bytes and the demo profile takes 12288 of them, so 184320 are
    // left and 184321 is one too many.
    EXPECT_EQ(begin(tolvn, t0, 196608 - 12288 + 1), kDrvErrNoMemory) << "beside the demo profile";
    EXPECT_EQ(upload(solq, s0, damaged), kDrvErrIo);
    // Bytes that are no package at all get another status than a package with a wrong CRC.
    EXPECT_EQ(upload(solq, s0, Bytes(1000, 0x11)), kDrvErrNotSupported);
    EXPECT_EQ(upload(solq, s0, tolvnFile), kDrvErrNotSupported) << "a tolvn profile";
    // A different file, name and size, but track 0x80000008 is already on the adapter: the track
    // decides, not the contents.
    EXPECT_EQ(upload(tolvn, t0, telco), kDrvErrExists) << "the demo profile's track";
    EXPECT_EQ(upload(solq, s0, solqFile), kDrvOk);
    EXPECT_EQ(upload(solq, s0, solqFile), kDrvErrExists);
    EXPECT_EQ(upload(tolvn, t0, tolvnFile), kDrvOk);
    // A tolvn load adds to the list, newest last, where a solq load replaces the active package.
    EXPECT_EQ(versions(list(tolvn, t1)), "Telco profile 1.3.4.0;Test package 1.0.2.9;");

    // Rollback: tolvn drops the newest profile; solq returns to the OS default.
    EXPECT_EQ(tolvn.call(16, t0, 16).status(), kDrvOk);
    EXPECT_EQ(tolvn.call(16, t0, 16).status(), kDrvOk);
    EXPECT_EQ(tolvn.call(16, t0, 16).status(), kDrvErrNotFound);
    EXPECT_TRUE(list(tolvn, t0).empty());
    EXPECT_EQ(solq.call(16, s0, 16).status(), kDrvOk);
    EXPECT_EQ(versions(list(solq, s1)), "OS Default Package 1.3.35.0;");
}

TEST(PxqDriver, ThirteenProfilesFillTheListAndNoMoreLoad) {
    TempState state;
    const Bytes file = makePackage(state, "tolvn", "t.pkg", "1.0.2.9", "0x80000099", 100);
    state.editDemo([](Json &j) {
        Json &packages = j["ports"][0]["pxq"]["packages"];
        // Twelve entries beside the demo profile make thirteen. At 100 bytes each they take 1200
        // bytes, far from filling the adapter's memory, and their tracks differ from the file's,
        // so the refusal below comes from the count.
        for (uint32_t i = 1; i < 13; ++i) {
            packages.push_back({{"name", "P" + std::to_string(i)},
                                {"track_id", 0x80000100 + i},
                                {"version", "1.0.0." + std::to_string(i)},
                                {"size", 100}});
        }
    });
    Channel tolvn("tolvn");
    EXPECT_EQ(list(tolvn, state.deviceId("vmnic1")).size(), 13u);
    EXPECT_EQ(begin(tolvn, state.deviceId("vmnic0"), uint32_t(file.size())), kDrvErrNoMemory);
}

TEST(PxqDriver, StateFileHoldsPackagesOnlyWhereTheyBelong) {
    // Each case makes the state unusable as a whole: the solq channel fails to open even when the
    // bad entry is on a tolvn or tolvn-ens port.
    struct Case {
        const char *what;
        size_t port;
        Json pxq;
    } cases[] = {
        {"on port 1", 3, Json{{"packages", Json::array()}}},
        {"on a tolvn-ens port", 6, Json{{"packages", Json::array()}}},
        {"two solq packages", 2,
         Json{{"packages",
               {{{"name", "a"}, {"track_id", 1}, {"version", "1.0.0.0"}, {"size", 1}},
                {{"name", "b"}, {"track_id", 2}, {"version", "1.0.0.0"}, {"size", 1}}}}}},
        {"unknown key", 0, Json{{"resets", 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempState state;
        // Replaces the port's whole pxq object, so the case's value is all that the port holds.
        state.editDemo([&c](Json &j) { j["ports"][c.port]["pxq"] = c.pxq; });
        Channel solq("solq");
        EXPECT_EQ(solq.openStatus(), kPlatStateUnusable);
    }
}

// korvelcli through korvel-sim esxcli, with sleep() counted instead of slept.
class PxqFlow : public ::testing::Test {
  protected:
    // The flows need to bind folders at fixed host paths. Where the probe fails, GTEST_SKIP in
    // SetUp keeps the test body from running.
    void SetUp() override {
        Process probe = run({KORVEL_HOSTROOT_PATH, "--probe"});
        if (probe.status != 0) {
            GTEST_SKIP() << "cannot bind folders at fixed host paths here: " << probe.err;
        }
        sleepLog_ = state_.dir() + "/sleeps.jsonl";
    }

    Process esxcli(const std::vector<std::string> &command) {
        std::vector<std::string> argv{KORVEL_SIM_PATH, "--state",      state_.path(), "esxcli",
                                      "--tool",        KORVELCLI_PATH, "--raw"};
        argv.insert(argv.end(), command.begin(), command.end());
        // Clears the log of the previous run, so that sleeps() counts this one alone.
        std::remove(sleepLog_.c_str());
        // The preloaded library stands in for sleep(). AddressSanitizer stops a program when
        // another library is loaded ahead of its runtime; verify_asan_link_order=0 turns that
        // check off.
        return run(argv, {"LD_PRELOAD=" KORVEL_SLEEP_LIB, "KORVEL_RECORD=" + sleepLog_,
                          "ASAN_OPTIONS=verify_asan_link_order=0"});
    }

    // Sleeps of the last esxcli run.
    size_t sleeps() const {
        // A run that did not sleep may leave no log; the stream then fails to open and the count
        // is 0.
        std::ifstream in(sleepLog_);
        size_t n = 0;
        for (std::string line; std::getline(in, line);) {
            // Checks the length too: one sleep of 3 seconds would not pass for three of 1 second.
            EXPECT_EQ(line, "{\"call\":\"sleep\",\"seconds\":1}");
            ++n;
        }
        return n;
    }

    // Compares the complete output, so an extra line or anything on stderr fails. It reads the log
    // of the latest run, so p must come from the last esxcli() call. The parameter hides the
    // method of the same name, hence this->.
    void expectRun(const Process &p, const std::string &out, int status, size_t sleeps) {
        EXPECT_EQ(p.out, out);
        EXPECT_EQ(p.status, status);
        EXPECT_EQ(p.err, "");
        EXPECT_EQ(this->sleeps(), sleeps);
    }

    TempState state_;
    std::string sleepLog_;
};

const std::string kHeader = "DevID    D:B:S.F     DevName   TrackID     Version   Name\n"
                            "-----  ------------  -------  ----------  ---------  "
                            "--------------\n";
const std::string kHint =
    "To replace the active package and reset device, execute command with option \"-f\"\n";
// The ports have separate rows because the list goes port by port: with a second profile loaded,
// both of vmnic0's rows come before vmnic1's.
const std::string kTelco0 = " 4257  0000:3b:00.0   vmnic0  0x80000008    1.3.4.0  Telco profile\n";
const std::string kTelco1 = " 4257  0000:3b:00.1   vmnic1  0x80000008    1.3.4.0  Telco profile\n";
// Must stay below the two rows: constants at namespace scope in one file are initialized in the
// order they are defined.
const std::string kTelco = kTelco0 + kTelco1;

std::string solqLines(const std::string &track, const std::string &version,
                      const std::string &name) {
    std::string lines;
    for (int f = 0; f < 4; ++f) {
        char line[160];
        std::snprintf(line, sizeof line, "12498  0000:5e:00.%d   vmnic%d  %s  %9s  %s\n", f, 2 + f,
                      track.c_str(), version.c_str(), name.c_str());
        lines += line;
    }
    return lines;
}

TEST_F(PxqFlow, SolqPackageLoadedListedAndRolledBack) {
    // 300000 bytes: 74 chunks, every one of which must arrive in place for the CRC to match.
    makePackage(state_, "solq", "comms.pkg", "1.3.7.0", "0x80000011", 300000, "Comms package");
    const std::string osDefault = solqLines("0xc0000001", "1.3.35.0", "OS Default Package");
    expectRun(esxcli({"korvel.pxq.list"}), kHeader + kTelco + osDefault, 0, 0);
    // Without -f nothing is loaded; the next run would otherwise be refused as already loaded.
    expectRun(esxcli({"korvel.pxq.load", "-n", "vmnic2", "-p", "comms.pkg"}), kHint, 255, 0);
    // The reset: two refused polls, then the device answers; a second apart each.
    expectRun(esxcli({"korvel.pxq.load", "-n", "vmnic2", "-p", "comms.pkg", "-f"}),
              "PXQ package successfully loaded.\n", 0, 3);
    expectRun(esxcli({"korvel.pxq.list"}),
              kHeader + kTelco + solqLines("0x80000011", "1.3.7.0", "Comms package"), 0, 0);
    expectRun(esxcli({"korvel.pxq.load", "-n", "vmnic2", "-p", "comms.pkg"}),
              "WARNING: The specified PXQ package version is the same as the active package.\n" +
                  kHint,
              255, 0);
    // -f agrees to the reset but does not override the driver's refusal of a package it already
    // has. No reset starts, so there is no sleep.
    expectRun(esxcli({"korvel.pxq.load", "-n", "vmnic2", "-p", "comms.pkg", "-f"}),
              "ERROR: PXQ package already loaded or overlaps with existing one.\n", 1, 0);

    expectRun(esxcli({"korvel.pxq.rollback", "-n", "vmnic2"}),
              "This will replace the active package and reset the device.\n" + kHint, 255, 0);
    expectRun(esxcli({"korvel.pxq.rollback", "-n", "vmnic2", "-f"}),
              "The OS default PXQ package is now active\n", 0, 3);
    expectRun(esxcli({"korvel.pxq.list"}), kHeader + kTelco + osDefault, 0, 0);
    // Nothing left to roll back; the device is still polled, and answers at once.
    expectRun(esxcli({"korvel.pxq.rollback", "-n", "vmnic2", "-f"}),
              "ERROR: Unable to rollback to the OS default PXQ package. Status = 1024\n", 1, 1);
    // Port 1 of the adapter: refused with 2048, which solq leaves without a message.
    expectRun(esxcli({"korvel.pxq.load", "-n", "vmnic3", "-p", "comms.pkg", "-f"}), "", 1, 0);
}

TEST_F(PxqFlow, TolvnProfileLoadsOnPort0Only) {
    makePackage(state_, "tolvn", "gtp.pkg", "1.0.2.9", "0x80000012", 5000, "GTP profile");
    expectRun(esxcli({"korvel.pxq.load", "-n", "vmnic1", "-p", "gtp.pkg"}),
              "ERROR: Any PXQ operation can only be used on port 0 of a NIC\n"
              "Please use \"esxcli network nic list\" to determine port 0.\n",
              1, 0);
    // tolvn needs no -f and does not reset, hence success at once and no sleeps.
    expectRun(esxcli({"korvel.pxq.load", "-n", "vmnic0", "-p", "gtp.pkg"}),
              "PXQ profile successfully loaded.\n", 0, 0);
    const std::string gtp0 = " 4257  0000:3b:00.0   vmnic0  0x80000012    1.0.2.9  GTP profile\n";
    const std::string gtp1 = " 4257  0000:3b:00.1   vmnic1  0x80000012    1.0.2.9  GTP profile\n";
    expectRun(esxcli({"korvel.pxq.list"}),
              kHeader + kTelco0 + gtp0 + kTelco1 + gtp1 +
                  solqLines("0xc0000001", "1.3.35.0", "OS Default Package"),
              0, 0);
    expectRun(esxcli({"korvel.pxq.load", "-n", "vmnic0", "-p", "gtp.pkg"}),
              "ERROR: PXQ profile already loaded or overlaps with existing one.\n", 1, 0);
    expectRun(esxcli({"korvel.pxq.rollback", "-n", "vmnic1"}),
              "ERROR: Any PXQ operation can only be used on port 0 of a NIC\n"
              "Please use \"esxcli network nic list\" to determine port 0.\n",
              1, 0);
    // Takes off the GTP profile; the next run takes off the demo's Telco profile, with -f accepted
    // and making no difference; the last one finds none.
    expectRun(esxcli({"korvel.pxq.rollback", "-n", "vmnic0"}),
              "PXQ profile successfully rolled back.\n", 0, 0);
    expectRun(esxcli({"korvel.pxq.rollback", "-n", "vmnic0", "-f"}),
              "PXQ profile successfully rolled back.\n", 0, 0);
    expectRun(esxcli({"korvel.pxq.rollback", "-n", "vmnic0"}),
              "ERROR: PXQ profile does not exist.\n", 1, 0);
}

TEST_F(PxqFlow, DeviceThatNeverRecovers) {
    makePackage(state_, "solq", "comms.pkg", "1.3.7.0", "0x80000011");
    // Set through vmnic4, yet it governs a load through vmnic2: the reset belongs to the adapter.
    // It must come before the load, which starts the reset. korvelcli gives up after 30 sleeps of
    // a second.
    ASSERT_EQ(sim(state_, {"package", "reset", "vmnic4", "--never-recover"}).status, 0);
    expectRun(esxcli({"korvel.pxq.load", "-n", "vmnic2", "-p", "comms.pkg", "-f"}),
              "ERROR: Driver was not able to recover after the reset.\n"
              "ERROR: Management interface failure.\n",
              1, 30);
    // Its ports now fail the start-up's device information request and are left out.
    const std::string reset = "ERROR: Reset in progress.\n";
    // One error for each of the four solq ports, and no rows for them; the tolvn ports are still
    // listed.
    expectRun(esxcli({"korvel.pxq.list"}), reset + reset + reset + reset + kHeader + kTelco, 0, 0);
    ASSERT_EQ(sim(state_, {"package", "reset", "vmnic2", "--recover"}).status, 0);
    // The package is active although the load reported a failure: it was installed before the
    // reset that did not end.
    expectRun(esxcli({"korvel.pxq.list"}),
              kHeader + kTelco + solqLines("0x80000011", "1.3.7.0", "Test package"), 0, 0);
}

TEST_F(PxqFlow, DamagedOrOversizedPackageIsRefused) {
    Bytes file = makePackage(state_, "solq", "comms.pkg", "1.3.7.0", "0x80000011", 9000);
    // Flips a bit in the very last byte, which shows that the CRC covers the file to its end.
    file[8999] ^= 0x80;
    writeStore(state_, "solq", "bad.pkg", file);
    // One byte over what the solq device takes. "package make" allows up to 4194304 bytes, so it
    // can make packages that are refused later.
    makePackage(state_, "solq", "huge.pkg", "1.3.7.0", "0x80000011", 1048577);
    expectRun(esxcli({"korvel.pxq.load", "-n", "vmnic2", "-p", "bad.pkg", "-f"}),
              "ERROR: NIC input/output operation failure.\n", 8, 0);
    expectRun(esxcli({"korvel.pxq.load", "-n", "vmnic2", "-p", "huge.pkg", "-f"}),
              "ERROR: Not enough memory to store PXQ package.\n", 32, 0);
    // One byte over 2 MiB: korvelcli ends with 255 and no message, unlike the driver's 32 for the
    // smaller file above.
    makePackage(state_, "solq", "too-big.pkg", "1.3.7.0", "0x80000011", 2097153);
    expectRun(esxcli({"korvel.pxq.load", "-n", "vmnic2", "-p", "too-big.pkg", "-f"}), "", 255, 0);
    expectRun(esxcli({"korvel.pxq.list"}),
              kHeader + kTelco + solqLines("0xc0000001", "1.3.35.0", "OS Default Package"), 0, 0);
}

TEST_F(PxqFlow, MissingFileShowsTheHostsStore) {
    makePackage(state_, "tolvn", "gtp.pkg", "1.0.2.9", "0x80000012");
    Process p = esxcli({"korvel.pxq.load", "-n", "vmnic0", "-p", "nosuch.pkg"});
    EXPECT_EQ(p.status, 255);
    const std::string head = "ERROR: Unable to locate or open file nosuch.pkg.\n"
                             "The expected path is /store/vorka/tolvn/pxq/.\n"
                             "Please check the path and try again\n\n"
                             "Existing PXQ files in default location:\n";
    ASSERT_EQ(p.out.substr(0, head.size()), head);
    // Just the row of the NIC named with -n, not the table of all ports.
    const std::string tail = "\nActive PXQ on NIC:\n" + kHeader + kTelco0;
    // Head and tail must not overlap, or the unsigned length taken for the entries below would
    // wrap around.
    ASSERT_GE(p.out.size(), head.size() + tail.size());
    EXPECT_EQ(p.out.substr(p.out.size() - tail.size()), tail);
    std::string entries = p.out.substr(head.size(), p.out.size() - head.size() - tail.size());
    std::vector<std::string> names;
    // Each entry ends with a newline, so the loop stops after the last one. The names are sorted
    // because a folder's entries come in no fixed order.
    for (size_t at = 0, nl; (nl = entries.find('\n', at)) != std::string::npos; at = nl + 1) {
        names.push_back(entries.substr(at, nl - at));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "gtp.pkg"}));
}

TEST(PxqSim, PackageMakeRefusesWhatCannotBeAPackage) {
    TempState state;
    state.editDemo([](Json &) {}); // no notice of a new host in the messages below
    // Each case has one wrong argument and the rest valid, so the message can come from that
    // argument alone. Several sit just past a limit: 256 in a version part, 32 characters of name,
    // a size of 79.
    struct Case {
        std::string file, family, name, version, size;
        std::string message;
    } cases[] = {
        {"../x.pkg", "solq", "n", "1.2.0.3", "80", "\"../x.pkg\" is not a file name"},
        {"x.pkg", "solq", "n", "1.2.3", "80", "--version: \"1.2.3\" is not like 1.2.0.3"},
        {"x.pkg", "solq", "n", "1.2.0.256", "80", "--version: \"1.2.0.256\" is not like 1.2.0.3"},
        {"x.pkg", "pirk", "n", "1.2.0.3", "80", "--family: only tolvn and solq hold PXQ packages"},
        {"x.pkg", "solq", std::string(32, 'n'), "1.2.0.3", "80", "--name: at most 31 characters"},
        {"x.pkg", "solq", "n", "1.2.0.3", "79", "--size: 79 is out of range (80 to 4194304)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        Process p = sim(state, {"package", "make", c.file, "--family", c.family, "--name", c.name,
                                "--version", c.version, "--track", "7", "--size", c.size});
        EXPECT_EQ(p.status, 1);
        EXPECT_EQ(p.err, "korvel-sim: " + c.message + "\n");
    }
}

} // namespace
} // namespace simtest
