// What korvel-sff makes of the bytes it loaded: an A2h page told from an A0h page, a named
// layout over any first byte, and the notes on what it overrode, assumed or found incomplete.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "a2h_page.h"
#include "image_file.h"
#include "image_reading.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Adds up bytes 0 to at - 1 and stores the low eight bits of the sum at index at, which must lie
// inside the page. Bytes after at never enter the sum, so set every covered byte first; later ones
// can change without spoiling the code.
void korvel_TestSetCheckCode(Bytes &page, size_t at) {
    unsigned sum = 0;
    for (size_t i = 0; i < at; ++i) {
        sum += page[i];
    }
    // The cast keeps the sum modulo 256: the thresholds of the A2h page add up to 652, so its byte
    // 95 becomes 652 - 512 = 140, or 0x8c.
    page[at] = static_cast<uint8_t>(sum);
}

// An A2h page: temperature thresholds 80/-10/75/-5 C, a reading of 25.5 C, its check code.
Bytes korvel_TestA2hPage() {
    Bytes page(256, 0);
    // Each limit is a signed big-endian pair in steps of 1/256 degree: 0x50 0x00 is 80, and 0xf6
    // 0x00 is 246 - 256 = -10.
    const uint8_t limits[] = {0x50, 0, 0xf6, 0, 0x4b, 0, 0xfb, 0};
    for (size_t i = 0; i < sizeof limits; ++i) {
        page[i] = limits[i];
    }
    // Bytes 96 and 97 hold 0x1980 = 6528, and 6528 / 256 = 25.5. They lie past the check code at
    // 95, so its sum does not depend on them.
    page[96] = 0x19;
    page[97] = 0x80;
    korvel_TestSetCheckCode(page, 95);
    return page;
}

// An A0h page whose identifier names no layout.
Bytes korvel_TestA0hPage(uint8_t identifier, const char *vendor) {
    Bytes page(256, 0);
    page[0] = identifier;
    page[1] = 0x04;
    page[2] = 0x07;
    // A vendor that is given must have 16 readable characters, padded with spaces, because the
    // loop copies without looking for a terminator. A null vendor leaves bytes 20 to 35 zero.
    for (size_t i = 0; i < 16; ++i) {
        page[20 + i] = vendor != nullptr ? static_cast<uint8_t>(vendor[i]) : 0;
    }
    // Comes last because bytes 0 to 62 include the vendor name. For identifier 0x0b without a
    // vendor the code is 0x0b + 0x04 + 0x07 = 0x16.
    korvel_TestSetCheckCode(page, 63);
    return page;
}

TEST(SffA2hPage, ToldFromAnA0hPage) {
    Bytes noCheckCode = korvel_TestA2hPage();
    // XOR with a nonzero value is sure to change the byte: 0x8c becomes 0xd6.
    noCheckCode[95] ^= 0x5a;
    Bytes a0hBadCheckCode = korvel_TestA0hPage(0x0b, nullptr);
    // With neither a vendor name nor a matching check code, nothing marks this page as an A0h page
    // any more, so its row expects true although it was built as one.
    a0hBadCheckCode[63] ^= 1;
    Bytes readingsOnly(256, 0); // thresholds and check codes left zero, as a quick fixture has
    // This byte is the only difference from the all-zero row, which must not pass for an A2h page.
    readingsOnly[96] = 0x19;
    struct Case {
        const char *name;
        Bytes bytes;
        bool a2h;
    } cases[] = {
        {"a2h", korvel_TestA2hPage(), true},
        {"a2h without its check code", noCheckCode, true},
        {"a2h readings only", readingsOnly, true},
        {"dwdm a0h with vendor", korvel_TestA0hPage(0x0b, "ACME OPTICS     "), false},
        {"damaged a0h with vendor", korvel_TestA0hPage(0xe7, "ACME OPTICS     "), false},
        {"a0h with check code", korvel_TestA0hPage(0x0b, nullptr), false},
        {"a0h without either", a0hBadCheckCode, true},
        {"sfp identifier", korvel_TestA0hPage(0x03, nullptr), false},
        {"cmis identifier", korvel_TestA0hPage(0x18, nullptr), false},
        {"all zero", Bytes(256, 0), false},
        {"qsfp with a damaged byte 0",
         [] {
             Bytes b = korvel_TestA2hPage();
             b[0] = 0xe7;
             // The identifier here has to outweigh the A2h readings still present at 96 and 97.
             // The check code at 95 is not recomputed after byte 0 changes, so it no longer
             // matches either.
             b[128] = 0x11; // page 00h keeps its identifier
             return b;
         }(),
         false},
        {"512 bytes",
         [] {
             Bytes b = korvel_TestA2hPage();
             // The first 256 bytes equal those of the first row, so only the length can turn the
             // answer to false.
             b.resize(512);
             return b;
         }(),
         false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(korvel_IsA2hPage(c.bytes), c.a2h) << c.name;
    }
}

// Outcome of one korvel_ReadImage call. An empty problem means the image was accepted; after a
// refusal the tests expect a reading with no row, no notes and moduleBytes 0.
struct Read {
    std::string problem;
    ImageReading reading;
};

// Runs korvel_ReadImage with a file info in which only firstOffset is set, so a test can act out a
// dump that starts at 0x100 without writing a file.
Read korvel_TestRead(const Bytes &bytes, ModuleLayout forced, size_t firstOffset = 0) {
    ImageFileInfo info;
    info.firstOffset = firstOffset;
    Read r;
    r.problem = korvel_ReadImage(bytes, info, forced, r.reading);
    return r;
}

// A null row means no layout was chosen; giving it a name lets the table compare refusals and
// successes in the same way.
const char *korvel_TestLayoutName(const Read &r) {
    return r.reading.row != nullptr ? r.reading.row->name : "none";
}

TEST(SffReading, LayoutsNotesAndRefusals) {
    const std::string assumed = kA2hAssumptions;
    Bytes dwdm = korvel_TestA0hPage(0x0b, "ACME OPTICS     ");
    dwdm.resize(512);
    Bytes behindZeros(256, 0); // a dump from 0x100, as the reader places it
    for (uint8_t b : korvel_TestA2hPage()) {
        behindZeros.push_back(b);
    }
    // 496 bytes are the 256 in front plus 240 of the A2h page, 16 short of a whole one. With 0x03
    // at byte 0 the front half counts as a real A0h page, so the same bytes are no longer an A2h
    // page alone.
    Bytes cutPaste = Bytes(behindZeros.begin(), behindZeros.begin() + 496);
    cutPaste[0] = 0x03;
    // Page 11h starts at byte 640 of the image, so 700 bytes hold 700 - 640 = 60 of its 128.
    Bytes cmis(700, 0);
    cmis[0] = 0x18;
    struct Case {
        const char *name;
        Bytes bytes;
        ModuleLayout forced;
        size_t firstOffset;
        std::string problem;
        const char *layout;
        bool a2hAlone;
        // For an A2h page alone this leaves out the zeros before firstOffset: 496 - 256 = 240.
        // When --cmis is forced on the same kind of dump they are counted, giving 512.
        size_t moduleBytes;
        // Compared as a whole vector, so the order and number of notes matter as well as their
        // text.
        std::vector<std::string> notes;
    } cases[] = {
        {"dwdm unforced",
         dwdm,
         ModuleLayout::kUnknown,
         0,
         "is not an SFP, QSFP or CMIS memory image: identifier byte 0x0b; give --sfp, --qsfp or "
         "--cmis to decode it anyway",
         "none",
         false,
         0,
         {}},
        {"dwdm --sfp",
         dwdm,
         ModuleLayout::kSfp,
         0,
         "",
         "sfp",
         false,
         512,
         {"identifier 0x0b (DWDM-SFP/SFP+ (not using SFF-8472)) overridden: decoded as SFP "
          "(SFF-8472), as --sfp asks"}},
        {"cmis --qsfp",
         cmis,
         ModuleLayout::kQsfp,
         0,
         "",
         "qsfp",
         false,
         700,
         {"identifier 0x18 (QSFP-DD Double Density 8X Pluggable Transceiver (INF-8628)) "
          "overridden: decoded as QSFP (SFF-8636), as --qsfp asks"}},
        {"cmis cut in page 11h",
         cmis,
         ModuleLayout::kUnknown,
         0,
         "",
         "cmis",
         false,
         700,
         {"the page 11h is incomplete: 60 of its 128 bytes"}},
        {"sfp --sfp",
         Bytes(cutPaste.begin(), cutPaste.begin() + 256),
         ModuleLayout::kSfp,
         0,
         "",
         "sfp",
         false,
         256,
         {}},
        {"a2h raw",
         korvel_TestA2hPage(),
         ModuleLayout::kUnknown,
         0,
         "",
         "sfp",
         true,
         256,
         {assumed}},
        {"a2h raw --sfp",
         korvel_TestA2hPage(),
         ModuleLayout::kSfp,
         0,
         "",
         "sfp",
         true,
         256,
         {assumed}},
        {"a2h raw --qsfp",
         korvel_TestA2hPage(),
         ModuleLayout::kQsfp,
         0,
         "",
         "qsfp",
         false,
         256,
         {"identifier 0x50 (Unknown) overridden: decoded as QSFP (SFF-8636), as --qsfp asks"}},
        {"a2h from 0x100",
         behindZeros,
         ModuleLayout::kUnknown,
         0x100,
         "",
         "sfp",
         true,
         256,
         {assumed}},
        {"a2h from 0x100 cut",
         Bytes(behindZeros.begin(), behindZeros.begin() + 496),
         ModuleLayout::kUnknown,
         0x100,
         "",
         "sfp",
         true,
         240,
         {assumed, "the A2h page is incomplete: 240 of its 256 bytes"}},
        {"a2h from 0x100 and more",
         [&] {
             Bytes b = behindZeros;
             // Adds 8 zero bytes behind the 512, which makes moduleBytes 520 - 256 = 264 and calls
             // for the note on undecoded bytes.
             b.resize(520);
             return b;
         }(),
         ModuleLayout::kSfp,
         0x100,
         "",
         "sfp",
         true,
         264,
         {assumed, "the 8 bytes after the A2h page are not decoded"}},
        {"a2h from 0x100 --cmis",
         behindZeros,
         ModuleLayout::kCmis,
         0x100,
         "",
         "cmis",
         false,
         512,
         {"the dump starts at offset 0x100; the bytes before it are zeros, not the module's",
          "identifier 0x00 (Unknown) overridden: decoded as CMIS, as --cmis "
          "asks"}},
        {"496-byte paste",
         cutPaste,
         ModuleLayout::kUnknown,
         0,
         "",
         "sfp",
         false,
         496,
         {"the A2h page is incomplete: 240 of its 256 bytes"}},
        {"too short",
         Bytes(200, 0x03),
         ModuleLayout::kSfp,
         0,
         "is too short for a module memory image: 200 bytes, at least 256 needed",
         "none",
         false,
         0,
         {}},
    };
    for (const Case &c : cases) {
        const Read r = korvel_TestRead(c.bytes, c.forced, c.firstOffset);
        EXPECT_EQ(r.problem, c.problem) << c.name;
        EXPECT_STREQ(korvel_TestLayoutName(r), c.layout) << c.name;
        EXPECT_EQ(r.reading.a2hAlone, c.a2hAlone) << c.name;
        EXPECT_EQ(r.reading.moduleBytes, c.moduleBytes) << c.name;
        EXPECT_EQ(r.reading.notes, c.notes) << c.name;
    }
}

// The page behind a stand-in A0h page that says monitoring is there, and nothing else.
TEST(SffReading, A2hPageAloneIsReadBehindAStandInA0hPage) {
    const Bytes page = korvel_TestA2hPage();
    const Read r = korvel_TestRead(page, ModuleLayout::kUnknown);
    // Must hold before the next check, which steps 256 bytes into the image: 256 for the A0h half
    // put in front and 256 for the page itself.
    ASSERT_EQ(r.reading.image.size(), 512u);
    EXPECT_EQ(Bytes(r.reading.image.begin() + 256, r.reading.image.end()), page);
    static ModuleDiagnostics d;
    // The view is made from the pointer and size of the reading's own image, so r has to stay
    // alive and unresized during the call.
    r.reading.row->diagnose(ModuleImage{r.reading.image.data(), r.reading.image.size()}, d);
    ASSERT_TRUE(d.available);
    EXPECT_FALSE(d.externalCalibration);
    EXPECT_FALSE(d.rxPowerOma);
    // 25.5 comes straight from 0x1980 / 256, which fits because external calibration was just
    // found to be off.
    EXPECT_DOUBLE_EQ(d.temperatureC.value, 25.5);
    ASSERT_TRUE(d.hasThresholds);
    EXPECT_DOUBLE_EQ(d.temperatureLimits.highAlarm, 80.0);
    EXPECT_DOUBLE_EQ(d.temperatureLimits.lowAlarm, -10.0);
}

// A scratch file of one test.
struct ScratchFile {
    std::string path;
    explicit ScratchFile(const Bytes &bytes) {
        char tmpl[] = "/tmp/korvel-sff-reading-XXXXXX";
        // mkstemp writes the unique name into tmpl itself, so tmpl must be a writable array and
        // path can be taken only afterwards.
        const int fd = mkstemp(tmpl);
        path = tmpl;
        FILE *f = fdopen(fd, "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        // Flushes the data and also closes fd, which fdopen handed to the stream. The loader opens
        // the file by its path, so the bytes must be on it before the constructor returns.
        fclose(f);
    }
    ~ScratchFile() { remove(path.c_str()); }
};

// A raw file of a size the named layout has loads whatever its first byte; others are told
// what that layout reads.
TEST(SffReading, NamedLayoutLoadsAnyRawFileOfItsSizes) {
    Bytes dwdm = korvel_TestA0hPage(0x0b, "ACME OPTICS     ");
    dwdm.resize(512);
    // 640 bytes is a raw size for QSFP but not for CMIS, so one image serves both an accepting and
    // a refusing row.
    Bytes damaged640(640, 0xff);
    // Shared start of the message when no layout is named. The rows append size and first byte;
    // the 512-byte row also gets the hint about the options, while 300 bytes fits no layout and
    // gets none.
    const std::string unforced =
        "is neither a hex dump nor a raw module memory image: a raw image is 256, 512 or 640 "
        "bytes that begin with an SFP or QSFP identifier (0x02, 0x03, 0x0c, 0x0d, 0x11), or 256, "
        "512 or 768 bytes that begin with a CMIS one; this file has ";
    struct Case {
        const char *name;
        Bytes bytes;
        ModuleLayout forced;
        std::string problem;
    } cases[] = {
        {"dwdm", dwdm, ModuleLayout::kUnknown,
         unforced + "512 bytes and begins with 0x0b; give --sfp, --qsfp or --cmis to decode it "
                    "anyway"},
        {"dwdm --sfp", dwdm, ModuleLayout::kSfp, ""},
        {"dwdm --qsfp", dwdm, ModuleLayout::kQsfp, ""},
        {"dwdm --cmis", dwdm, ModuleLayout::kCmis, ""},
        {"damaged 640 --qsfp", damaged640, ModuleLayout::kQsfp, ""},
        {"damaged 640 --cmis", damaged640, ModuleLayout::kCmis,
         "is no raw CMIS image: --cmis reads 256, 512 or 768 bytes; this file has 640"},
        {"300 bytes --sfp", Bytes(300, 0x0b), ModuleLayout::kSfp,
         "is no raw SFP (SFF-8472) image: --sfp reads 256, 512 or 640 bytes; this file has 300"},
        {"300 bytes", Bytes(300, 0x0b), ModuleLayout::kUnknown,
         unforced + "300 bytes and begins with 0x0b"},
        {"a2h page", korvel_TestA2hPage(), ModuleLayout::kUnknown, ""},
    };
    for (const Case &c : cases) {
        // Lives for one pass of the loop, so the file exists while it is loaded and is removed
        // before the next case.
        const ScratchFile file(c.bytes);
        Bytes bytes;
        EXPECT_EQ(korvel_LoadImageFile(file.path.c_str(), bytes, nullptr, c.forced), c.problem)
            << c.name;
        // A refused file must leave the output empty, and an accepted one must deliver its full
        // length.
        EXPECT_EQ(bytes.size(), c.problem.empty() ? c.bytes.size() : 0) << c.name;
    }
}

} // namespace
