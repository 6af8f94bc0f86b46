// korvel-sff's reading of hex dump text: the forms common tools print, and what is refused.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fixture_files.h"
#include "image_file.h"
#include "module/diagnostics.h"
#include "module/module_layouts.h"
#include "real_images.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Fills a buffer with 1, 4, 7 and so on, modulo 256. As 3 and 256 share no factor, no value comes
// twice within 256 bytes, so a shifted, swapped or doubled row shows up in a comparison.
Bytes korvel_TestCounting(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 3 + 1);
    }
    return bytes;
}

// An empty result string means success, and the bytes must match exactly. The text column must not
// leak in: in xxd_g1 the column "..01" ends in what could be a fifth byte. A closing offset such
// as 00000012 adds no bytes, it only confirms the 18 before it.
TEST(SffHexDump, ReadsTheCommonForms) {
    struct Case {
        const char *name;
        std::string text;
        Bytes bytes;
    } cases[] = {
        {"ethtool",
         "Offset\t\tValues\n------\t\t------\n"
         "0x0000:\t\t03 04 07 10 00 00 00 00 00 00 00 06 67 00 00 00\n"
         "0x0010:\t\t08 03\n",
         {3, 4, 7, 0x10, 0, 0, 0, 0, 0, 0, 0, 6, 0x67, 0, 0, 0, 8, 3}},
        {"xxd",
         "00000000: 0304 0710 4120 2020 2020 2020 2020 2020  ....A           \n"
         "00000010: 7c30                                     |0\n",
         {3, 4, 7, 0x10, 0x41, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
          0x7c, 0x30}},
        {"xxd_g1", "00000000: 03 04 30 31  ..01\n", {3, 4, 0x30, 0x31}},
        {"hexdump_c",
         "00000000  03 04 07 10 00 00 00 00  00 00 00 06 67 00 00 00  |............g...|\n"
         "00000010  41 42                                             |AB|\n"
         "00000012\n",
         {3, 4, 7, 0x10, 0, 0, 0, 0, 0, 0, 0, 6, 0x67, 0, 0, 0, 0x41, 0x42}},
        {"crlf_and_blank_lines", "\r\n0x0000: 01 02\r\n\r\n0x0002: 03\r\n", {1, 2, 3}},
        // The header lines with CRLF once made the second one "no offset column".
        {"ethtool_crlf", "Offset\t\tValues\r\n------\t\t------\r\n0x0000:\t\t03 04\r\r\n", {3, 4}},
        {"hexdump_c_crlf",
         "00000000  03 03 03 03 03 03 03 03  03 03 03 03 03 03 03 03  |................|\r\n"
         "*\r\n00000020  41\r\n00000021\r\n",
         [] {
             // One printed row of sixteen 0x03 and a "*" up to offset 0x20 make 32 bytes, then
             // comes the single 0x41.
             Bytes b(32, 3);
             b.push_back(0x41);
             return b;
         }()},
        {"xxd_crlf", "00000000: 0304 0a0d  ....\r\n", {3, 4, 0x0a, 0x0d}},
        {"xxd_p",
         "030407100000000000000006670000\n0002\n",
         {3, 4, 7, 0x10, 0, 0, 0, 0, 0, 0, 0, 6, 0x67, 0, 0, 0, 2}},
        {"xxd_p_crlf", "0304ABCDEF\r\n01\r\n", {3, 4, 0xab, 0xcd, 0xef, 1}},
        // A paged dump may repeat its header lines where a page begins.
        {"header_between_pages",
         "Offset\t\tValues\n------\t\t------\n0x0000:\t\t01\n\nOffset\t\tValues\n"
         "------\t\t------\n0x0001:\t\t02\n",
         {1, 2}},
    };
    for (const Case &c : cases) {
        Bytes bytes;
        EXPECT_EQ(korvel_ParseHexDump(c.text, bytes), "") << c.name;
        EXPECT_EQ(bytes, c.bytes) << c.name;
    }
}

// A "*" has no count of its own; the next offset gives it. The first one fills up to 0x40, so one
// printed row becomes 64 bytes of 0xff. The second is bounded only by the closing offset 0x100:
// from 0x50 that is 176 zero bytes, the printed row included.
TEST(SffHexDump, HexdumpStarRepeatsTheLineBefore) {
    const std::string text =
        "00000000  ff ff ff ff ff ff ff ff  ff ff ff ff ff ff ff ff  |................|\n"
        "*\n"
        "00000040  01 02 03 04 05 06 07 08  09 0a 0b 0c 0d 0e 0f 10  |................|\n"
        "00000050  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n"
        "*\n"
        "00000100\n";
    Bytes bytes;
    ASSERT_EQ(korvel_ParseHexDump(text, bytes), "");
    ASSERT_EQ(bytes.size(), 256u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 64), Bytes(64, 0xff));
    EXPECT_EQ(bytes[64], 1);
    EXPECT_EQ(bytes[79], 0x10);
    EXPECT_EQ(Bytes(bytes.begin() + 80, bytes.end()), Bytes(176, 0));
}

// Builds 40 rows in the ethtool layout, so offsets grow past one and two hex digits up to 0x0270.
TEST(SffHexDump, LongDumpRoundTrips) {
    const Bytes bytes = korvel_TestCounting(640);
    // No newline at the end here, because every row brings its own in front of its offset.
    std::string text = "Offset\t\tValues\n------\t\t------";
    for (size_t at = 0; at < bytes.size(); ++at) {
        char cell[32];
        if (at % 16 == 0) {
            snprintf(cell, sizeof cell, "\n0x%04zx:\t\t", at);
            text += cell;
        }
        snprintf(cell, sizeof cell, "%02x ", bytes[at]);
        text += cell;
    }
    text += "\n";
    Bytes read;
    EXPECT_EQ(korvel_ParseHexDump(text, read), "");
    EXPECT_EQ(read, bytes);
}

// Plain bytes without offsets, mail quoting and the prompt lines around a pasted dump.
TEST(SffHexDump, ReadsPlainBytesQuotedAndPromptedDumps) {
    // Without an offset column the bytes are simply joined in order, whatever the separator or row
    // length. In xxd_p_then_groups an unbroken run of 18 digits gives nine bytes and "0304 07"
    // three more. After 0x a single digit is enough, so 0x7 is 7. Quote marks are dropped at any
    // depth, and lines that start with a shell prompt add nothing.
    struct Case {
        const char *name;
        std::string text;
        Bytes bytes;
    } cases[] = {
        {"od_an_tx1",
         " 03 04 07 10 00 00 00 00 00 00 00 06 67 00 00 00\n 08 03\n",
         {3, 4, 7, 0x10, 0, 0, 0, 0, 0, 0, 0, 6, 0x67, 0, 0, 0, 8, 3}},
        {"spaced", "03 04 07\n10\n", {3, 4, 7, 0x10}},
        {"commas", "03,04, 07 ,10,\n", {3, 4, 7, 0x10}},
        {"0x", "0x03 0x04 0x7 0X10\n", {3, 4, 7, 0x10}},
        {"c_array_body", "  0x03, 0x04, 0x07,\r\n  0x10\r\n", {3, 4, 7, 0x10}},
        {"xxd_p_then_groups",
         "030407100000000000\n0304 07\n",
         {3, 4, 7, 0x10, 0, 0, 0, 0, 0, 3, 4, 7}},
        {"quoted_ethtool",
         "> Offset\t\tValues\n> ------\t\t------\n> 0x0000:\t\t03 04\n>\n> 0x0002:\t\t05\n",
         {3, 4, 5}},
        {"nested_quotes",
         ">> > 00000000: 0304 0710  ....\n> > 00000004: 05  .\n",
         {3, 4, 7, 0x10, 5}},
        {"quoted_plain_crlf", "> 03 04\r\n> 05\r\n", {3, 4, 5}},
        {"prompts_around", "$ xxd module.bin\n00000000: 0304  ..\n$\n", {3, 4}},
        {"esxi_prompt", "[root@esx01:~] ethtool -m vmnic0 hex on\n\n0x0000: 03\n", {3}},
        {"root_prompt",
         "root@host:~# ethtool -m eth0 hex on\nOffset\t\tValues\n------\t\t------\n"
         "0x0000:\t\t03 04\n\nroot@host:~# \n",
         {3, 4}},
        {"quoted_prompt_and_plain", "> $ xxd -p m.bin\n> 0304\n", {3, 4}},
        // od's own offsets are octal (0000020 is 16), with "*" for repeated lines.
        {"od_tx1",
         "0000000 03 04 07 10 00 00 00 00 00 00 00 06 67 00 00 00\n"
         "0000020 ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff\n*\n0000060 01\n0000061\n",
         [] {
             // Octal 0000020 is 16 and 0000060 is 48, so the 0xff row and its "*" cover 32 bytes,
             // and the 1 sits at 48, just before the closing 0000061 (49). In the od_ax_tx1 case
             // the six-digit offset 000010 is hexadecimal and also means 16: the number of digits
             // tells the two apart.
             Bytes b = {3, 4, 7, 0x10, 0, 0, 0, 0, 0, 0, 0, 6, 0x67, 0, 0, 0};
             b.insert(b.end(), 32, 0xff);
             b.push_back(1);
             return b;
         }()},
        {"od_ax_tx1",
         "000000 03 04 07 10 00 00 00 00 00 00 00 06 67 00 00 00\n000010 08\n",
         {3, 4, 7, 0x10, 0, 0, 0, 0, 0, 0, 0, 6, 0x67, 0, 0, 0, 8}},
    };
    for (const Case &c : cases) {
        Bytes bytes;
        EXPECT_EQ(korvel_ParseHexDump(c.text, bytes), "") << c.name;
        EXPECT_EQ(bytes, c.bytes) << c.name;
    }
}

// Every refusal says where (line and column, quote marks and prompt lines counted), what is
// there and what was expected.
TEST(SffHexDump, RefusesWhatIsNoHexDump) {
    const std::string firstForms =
        "expected an offset (0x0000:, 00000000: or 00000000) and hex bytes, or hex bytes alone "
        "(03 04, 0x03 0x04, 0304)";
    // Columns count characters from 1 in the line as given: a tab is one column, so "Identifier"
    // after a tab is at 2, and in "> 03 04 0g" the quote mark and its space push "0g" to 9.
    // Offsets must continue exactly: two bytes at 0x0 make 0x2 the only next offset, so both a gap
    // (0x10) and a repeat (0x0) are refused. The first offset may only be 0x0 or 0x100.
    struct Case {
        std::string text;
        std::string problem;
    } cases[] = {
        {"", "holds no hex dump lines"},
        {"Offset\t\tValues\n", "holds no hex dump lines"},
        {"$ xxd module.bin\n\n", "holds no hex dump lines"},
        {"\tIdentifier : 0x03 (SFP)\n",
         "line 1, column 2: \"Identifier\" is no offset; " + firstForms},
        {"$ xxd m.bin\nhello\n", "line 2, column 1: \"hello\" is no offset; " + firstForms},
        {"0x0000: 03 04\nhello world\n", "line 2, column 1: \"hello\" is no offset; expected an "
                                         "offset and hex bytes, as on line 1"},
        {"0x0000: 03 0g\n",
         "line 1, column 12: \"0g\" is no hex bytes; expected two hex digits per byte"},
        {"0x0000: 03 4\n",
         "line 1, column 12: \"4\" is no hex bytes; expected two hex digits per byte"},
        {"0x0000: 03 04\n0x0010: 05\n",
         "line 2, column 1: offset 0x10; expected 0x2, where the line before ends"},
        {"0x0010: 05\n",
         "line 1, column 1: offset 0x10; expected 0x0, or 0x100 for an A2h page alone"},
        {"0x0000: 01 02\n0x0000: 01 02\n",
         "line 2, column 1: offset 0x0; expected 0x2, where the line before ends"},
        {"> 0x0000: 01 02\n>   0x0010: 01 02\n",
         "line 2, column 5: offset 0x10; expected 0x2, where the line before ends"},
        {"*\n",
         "line 1, column 1: \"*\" repeats the line before, and there is none; expected a line "
         "of hex bytes before it"},
        // Found by fuzzing: a line that is only a text column once threw out of the reader.
        {"  |0123456789abcdef|\n",
         "line 1, column 3: a text column without an offset or bytes; " + firstForms},
        {"||||\x10\n", "line 1, column 1: a text column without an offset or bytes; " + firstForms},
        // Without offsets every line is bytes alone; a closing offset of hexdump alone is none.
        {"0304071000000000\n0x0008: 00\n",
         "line 2, column 1: \"0x0008:\" is an offset; expected hex bytes without offsets, as on "
         "line 1"},
        {"> 03 04 0g\n",
         "line 1, column 9: \"0g\" is no hex byte; expected hex bytes (03 04, 0x03 0x04, 0304)"},
        {"03 04\n> 05 0g\n", "line 2, column 6: \"0g\" is no hex byte; expected hex bytes without "
                             "offsets, as on line 1"},
        {"03 04 070\n",
         "line 1, column 7: \"070\" has an odd number of hex digits; expected two per byte"},
        {"0x03 0x304\n",
         "line 1, column 6: \"0x304\" is no hex byte; expected one or two hex digits after 0x"},
        {"03 04\n*\n05\n",
         "line 2, column 1: \"*\" stands for repeated lines, which a dump without offsets cannot "
         "count; expected every line (od -v prints them all)"},
        {"0304071000000000000\n",
         "line 1, column 1: \"0304071000000000000\" is no offset; " + firstForms},
        {"00000100\n", "line 1, column 1: offset 0x100 and no bytes; expected bytes from 0x0, or "
                       "from 0x100 for an A2h page alone"},
        // hexdump and od -x print 16-bit words in the host's byte order ("0403" for 03 04):
        // read as bytes they would come out swapped.
        {"0000000 0403 1007 0000 0000\n",
         "line 1, column 9: \"0403\" is a 16-bit word in the byte order of the machine that "
         "printed it (hexdump, od -x); expected single bytes, as hexdump -C, od -tx1 and xxd "
         "print them"},
        {"0000000 03 04\n0000008 05\n",
         "line 2, column 1: \"0000008\" is no octal offset; expected seven octal digits, as od "
         "prints them on line 1"},
    };
    // The message is compared whole, so any change of wording in the parser needs the same change
    // here. These cases have no name, so the input text labels a failure.
    for (const Case &c : cases) {
        Bytes bytes;
        EXPECT_EQ(korvel_ParseHexDump(c.text, bytes), c.problem) << c.text;
    }
}

// The "*" asks for repeats up to offset 0x7ffffff0, almost 2 GiB from a few lines of text. The
// reader has to refuse it without first growing the buffer past kMaxImageFileSize; the wording of
// the message is left open.
TEST(SffHexDump, StopsAtTheLargestImageSize) {
    std::string text =
        "00000000  ab ab ab ab ab ab ab ab  ab ab ab ab ab ab ab ab  |................|\n"
        "*\n"
        "7ffffff0  01\n";
    Bytes bytes;
    EXPECT_NE(korvel_ParseHexDump(text, bytes), "");
    EXPECT_LE(bytes.size(), kMaxImageFileSize);
}

// ethtool prints the A2h page of an SFP from offset 0x100; alone, it keeps that place.
TEST(SffHexDump, A2hPageAloneKeepsItsPlace) {
    std::string text = "Offset\t\tValues\n------\t\t------\n";
    // Sixteen rows from 0x100 to 0x1f0. The first byte of each is its offset divided by 16, from
    // 0x10 to 0x1f, so a misplaced row can be told from its neighbours.
    for (size_t at = 0x100; at < 0x200; at += 16) {
        char line[32];
        snprintf(line, sizeof line, "0x%04zx:\t\t%02zx", at, at >> 4);
        text += line + std::string(" 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n");
    }
    Bytes bytes;
    // Starts at a value that is neither valid answer, so the check below fails if the parser
    // leaves it unset.
    size_t first = 7;
    ASSERT_EQ(korvel_ParseHexDump(text, bytes, &first), "");
    EXPECT_EQ(first, kSfpA2hOffset);
    // The missing first 256 bytes are filled with zeros, so an index into the result equals the
    // printed offset: 256 + 256 bytes in all.
    ASSERT_EQ(bytes.size(), 512u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 256), Bytes(256, 0));
    EXPECT_EQ(bytes[0x100], 0x10);
    EXPECT_EQ(bytes[0x1f0], 0x1f);
    // From 0, a whole dump says so.
    ASSERT_EQ(korvel_ParseHexDump("0x0000: 03\n", bytes, &first), "");
    // The call before left 0x100 here, so this also proves that the parser writes the value for a
    // dump starting at 0.
    EXPECT_EQ(first, 0u);
}

// Offsets that run on through the pages, to the 768 bytes of a CMIS dump.
TEST(SffHexDump, OffsetsRunOnThroughThePages) {
    // Six blocks of 128 bytes, each under its own header lines and followed by a blank line, while
    // the offsets go on from 0x0000 to 0x02f0 and never restart.
    const Bytes bytes = korvel_TestCounting(768);
    std::string text;
    for (size_t at = 0; at < bytes.size(); ++at) {
        char cell[32];
        // The header ends without a line break. 128 is a multiple of 16, so the row test below is
        // true for the same byte and supplies it.
        if (at % 128 == 0) {
            text += "Offset\t\tValues\r\n------\t\t------";
        }
        if (at % 16 == 0) {
            snprintf(cell, sizeof cell, "\r\n0x%04zx:\t\t", at);
            text += cell;
        }
        snprintf(cell, sizeof cell, "%02x ", bytes[at]);
        text += cell;
        if (at % 128 == 127) {
            text += "\r\n\r\n";
        }
    }
    Bytes read;
    EXPECT_EQ(korvel_ParseHexDump(text, read), "");
    EXPECT_EQ(read, bytes);
}

// Covers colour codes (ESC [ to m), title and link codes ended by either BEL or ESC backslash, and
// the three-byte character set code ESC ( B. The B of that last one is itself a hex digit, so
// leaving it behind would damage the dump. A code cut off by the end of the text is dropped, and
// the text before it stays.
TEST(SffImageFile, StripsByteOrderMarkAndTerminalCodes) {
    // Some literals are split in two because a \x escape in C++ takes in every hex digit that
    // follows: "\x07" joined to "00" would be read as one escape.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"\xef\xbb\xbf"
         "0x0000: 03\n",
         "0x0000: 03\n"},
        {"\x1b[1;32m0x0000:\x1b[0m 03 \x1b[38;5;196m04\x1b[m\n", "0x0000: 03 04\n"},
        {"\x1b]0;title\x07"
         "00\x1b]8;;x\x1b\\11\x1b(B22",
         "001122"},
        {"a\x1b", "a"},
        {"a\x1b[", "a"},
        {"x\xef\xbb\xbf", "x\xef\xbb\xbf"}, // a mark within the text is no mark
    };
    for (const Case &c : cases) {
        EXPECT_EQ(korvel_StripTerminalCodes(c.in), c.out) << c.in;
    }
}

// Size and identifier must fit together. 640 bytes passes for 0x02 and 0x0D but not for 0x18, and
// 768 passes for 0x18 but not for 0x03. One byte more or less than 256 is refused as well.
TEST(SffImageFile, PlausibleRawImages) {
    struct Case {
        uint8_t identifier;
        size_t size;
        bool plausible;
    } cases[] = {
        {0x03, 256, true},  {0x03, 512, true},  {0x02, 640, true},  {0x0D, 640, true},
        {0x11, 256, true},  {0x0C, 512, true},  {0x18, 256, true},  {0x19, 512, true},
        {0x1E, 768, true},  {0x18, 768, true},  {0x20, 768, true},  {0x03, 768, false},
        {0x11, 768, false}, {0x18, 640, false}, {0x03, 255, false}, {0x03, 257, false},
        {0x00, 256, false}, {0x1A, 256, false}, {0xFF, 512, false}, {0x03, 0, false},
    };
    for (const Case &c : cases) {
        Bytes image(c.size, 0);
        // The size 0 case has no first byte to set, and the function under test must cope with an
        // empty image too.
        if (!image.empty()) {
            image[0] = c.identifier;
        }
        // The cast to int makes the stream print a number; a uint8_t would come out as a
        // character.
        EXPECT_EQ(korvel_IsPlausibleImage(image), c.plausible)
            << std::hex << int(c.identifier) << " " << std::dec << c.size;
    }
}

// A scratch folder for files of one test.
struct Scratch {
    std::string dir;
    Scratch() {
        // mkdtemp overwrites the six X in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/korvel-sff-XXXXXX";
        dir = mkdtemp(tmpl) != nullptr ? tmpl : "/tmp";
    }
    ~Scratch() {
        std::string cmd = "rm -rf '" + dir + "'";
        (void)system(cmd.c_str());
    }
    // Writes by length, not up to a NUL, so the mostly zero raw images reach the disk whole.
    // Returns the full path, ready for the loader.
    std::string write(const std::string &name, const std::string &content) const {
        const std::string path = dir + "/" + name;
        FILE *f = fopen(path.c_str(), "wb");
        fwrite(content.data(), 1, content.size(), f);
        fclose(f);
        return path;
    }
};

// bom.txt needs all the text steps at once: the byte order mark and the colour code go, the CRLF
// is accepted, and two bytes remain. cmis640.bin has a good identifier with a size that only SFP
// and QSFP images may have. The last two paths exist but are no regular files.
TEST(SffImageFile, LoadsWhatIsAnImageAndRefusesTheRest) {
    Scratch s;
    std::string sfp(512, '\0');
    sfp[0] = 0x03;
    std::string cmis(768, '\0');
    cmis[0] = 0x18;
    struct Case {
        std::string path;
        std::string problem; // empty: loaded
        size_t size;
    } cases[] = {
        {s.write("sfp.bin", sfp), "", 512},
        {s.write("cmis.bin", cmis), "", 768},
        {s.write("bom.txt", "\xef\xbb\xbf\x1b[32m0x0000: 03 04\r\n"), "", 2},
        {s.write("garbage.bin", std::string("\x03\x01\x02", 3)),
         "is neither a hex dump nor a raw module memory image: a raw image is 256, 512 or 640 "
         "bytes that begin with an SFP or QSFP identifier (0x02, 0x03, 0x0c, 0x0d, 0x11), or "
         "256, 512 or 768 bytes that begin with a CMIS one; this file has 3 bytes and begins "
         "with 0x03",
         0},
        {s.write("cmis640.bin", cmis.substr(0, 640)), "is neither", 0},
        {s.dir, "is not a regular file", 0},
        {"/dev/null", "is not a regular file", 0},
    };
    for (const Case &c : cases) {
        Bytes bytes;
        ImageFileInfo info;
        const std::string problem = korvel_LoadImageFile(c.path.c_str(), bytes, &info);
        // Expected problems are compared as prefixes, so "is neither" stands for the long message.
        // An empty one needs npos: cutting the result to length 0 would make every error look like
        // success.
        EXPECT_EQ(problem.substr(0, c.problem.empty() ? std::string::npos : c.problem.size()),
                  c.problem)
            << c.path;
        // A refused file must leave the vector empty, hence size 0 in those cases.
        EXPECT_EQ(bytes.size(), c.size) << c.path;
    }
}

// A FIFO with no writer: an open that waited would never return.
TEST(SffImageFile, FifoIsRefusedAtOnce) {
    Scratch s;
    const std::string fifo = s.dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    Bytes bytes;
    EXPECT_EQ(korvel_LoadImageFile(fifo.c_str(), bytes), "is not a regular file");
}

// "-" is standard input, here a pipe.
TEST(SffImageFile, DashReadsStandardInput) {
    // The text is a few dozen bytes and fits in the pipe's own buffer, so one thread can write it
    // all before anything reads.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string text = "00000000: 0304 0710  ....\r\n";
    ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // With the write end closed the reader meets the end of input after the text; if it stayed
    // open, reading to the end would block for good.
    close(fds[1]);
    // Descriptor 0 belongs to the whole test process, so a copy is kept and put back before the
    // checks, whatever the loader returned.
    const int saved = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
    Bytes bytes;
    ImageFileInfo info;
    const std::string problem = korvel_LoadImageFile("-", bytes, &info);
    dup2(saved, 0);
    close(saved);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(bytes, (Bytes{3, 4, 7, 0x10}));
    // Shows that the bytes came through the hex dump parser and were not taken as a raw image.
    EXPECT_TRUE(info.hexDump);
}

// Real CMIS images pass the reader unchanged, for the CMIS decoder to take.
TEST(SffImageFile, RealCmisImagesPassThrough) {
    for (const RealImage &image : korvel_RealImagesOf({ImageLayout::Cmis})) {
        const char *name = image.name;
        const std::string path = korvel_FixtureImagePath(name);
        // An image that cannot be read here is handed to the skip macro, so a missing fixture does
        // not look like a loader failure.
        if (access(path.c_str(), R_OK) != 0) {
            KORVEL_SKIP_MISSING_IMAGE(name);
        }
        Bytes bytes;
        ImageFileInfo info;
        EXPECT_EQ(korvel_LoadImageFile(path.c_str(), bytes, &info), "") << name;
        EXPECT_EQ(bytes.size(), 768u);
        EXPECT_EQ(korvel_LayoutOf(bytes[0]), ModuleLayout::kCmis);
        // A raw image has to be recognised as such, or its bytes would be parsed as dump text.
        EXPECT_FALSE(info.hexDump);
    }
}

TEST(SffImageFile, TellsTextFromRawBytes) {
    // Tabs, CR and LF count as text, while other control bytes such as 0x03 do not. Empty input is
    // not text either.
    EXPECT_TRUE(korvel_IsText("0x0000:\t\t03 04\r\n"));
    EXPECT_FALSE(korvel_IsText(std::string("\x03\x04\x07", 3)));
    EXPECT_FALSE(korvel_IsText(""));
}

// The two functions differ on purpose of use: korvel_LayoutOfIdentifier knows only SFP and QSFP
// and answers kUnknown for 0x18, while korvel_LayoutOf answers kCmis for the same byte. Swapping
// one for the other changes how CMIS modules are treated.
TEST(SffImageFile, LayoutFromTheIdentifier) {
    EXPECT_EQ(korvel_LayoutOfIdentifier(0x03), ModuleLayout::kSfp);
    EXPECT_EQ(korvel_LayoutOfIdentifier(0x02), ModuleLayout::kSfp);
    EXPECT_EQ(korvel_LayoutOfIdentifier(0x0C), ModuleLayout::kQsfp);
    EXPECT_EQ(korvel_LayoutOfIdentifier(0x0D), ModuleLayout::kQsfp);
    EXPECT_EQ(korvel_LayoutOfIdentifier(0x11), ModuleLayout::kQsfp);
    EXPECT_EQ(korvel_LayoutOfIdentifier(0x00), ModuleLayout::kUnknown);
    EXPECT_EQ(korvel_LayoutOfIdentifier(0x18), ModuleLayout::kUnknown);
    EXPECT_EQ(korvel_LayoutOfIdentifier(0xFF), ModuleLayout::kUnknown);
    for (uint8_t id : {0x18, 0x19, 0x1E}) {
        EXPECT_EQ(korvel_LayoutOf(id), ModuleLayout::kCmis);
    }
    // 0x1A lies between the accepted 0x19 and 0x1E, so the CMIS test cannot be a plain range from
    // 0x18 to 0x1E.
    for (uint8_t id : {0x03, 0x11, 0x1A, 0x00}) {
        EXPECT_NE(korvel_LayoutOf(id), ModuleLayout::kCmis);
    }
}

} // namespace
