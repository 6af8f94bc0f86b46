// korvel-sff's reading of hex dump text: the forms common tools print, and what is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes korvel_TestCounting(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 3 + 1);
    }
    return bytes;
}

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
    };
    for (const Case &c : cases) {
        Bytes bytes;
        EXPECT_EQ(korvel_ParseHexDump(c.text, bytes), "") << c.name;
        EXPECT_EQ(bytes, c.bytes) << c.name;
    }
}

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

TEST(SffHexDump, LongDumpRoundTrips) {
    const Bytes bytes = korvel_TestCounting(640);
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

TEST(SffHexDump, RefusesWhatIsNoHexDump) {
    struct Case {
        std::string text;
        std::string problem;
    } cases[] = {
        {"", "holds no hex dump lines"},
        {"Offset\t\tValues\n", "holds no hex dump lines"},
        {"\tIdentifier : 0x03 (SFP)\n", "line 1 has no offset column"},
        {"0x0000: 03 04\nhello world\n", "line 2 has no offset column"},
        {"0x0000: 03 0g\n", "line 1 holds \"0g\", which is not hex bytes"},
        {"0x0000: 03 4\n", "line 1 holds \"4\", which is not hex bytes"},
        {"0x0000: 03 04\n0x0010: 05\n", "line 2 has offset 0x10 where 0x2 was to come"},
        {"0x0010: 05\n", "line 1 has offset 0x10 where 0x0 was to come"},
        {"0x0000: 01 02\n0x0000: 01 02\n", "line 2 has offset 0x0 where 0x2 was to come"},
        {"*\n", "line 1 repeats a line that is not there"},
        // Found by fuzzing: a line that is only a text column once threw out of the reader.
        {"  |0123456789abcdef|\n", "line 1 has no offset column"},
        {"||||\x10\n", "line 1 has no offset column"},
    };
    for (const Case &c : cases) {
        Bytes bytes;
        EXPECT_EQ(korvel_ParseHexDump(c.text, bytes), c.problem) << c.text;
    }
}

TEST(SffHexDump, StopsAtTheLargestImageSize) {
    std::string text =
        "00000000  ab ab ab ab ab ab ab ab  ab ab ab ab ab ab ab ab  |................|\n"
        "*\n"
        "7ffffff0  01\n";
    Bytes bytes;
    EXPECT_NE(korvel_ParseHexDump(text, bytes), "");
    EXPECT_LE(bytes.size(), kMaxImageFileSize);
}

TEST(SffImageFile, TellsTextFromRawBytes) {
    EXPECT_TRUE(korvel_IsText("0x0000:\t\t03 04\r\n"));
    EXPECT_FALSE(korvel_IsText(std::string("\x03\x04\x07", 3)));
    EXPECT_FALSE(korvel_IsText(""));
}

TEST(SffImageFile, LayoutFromTheIdentifier) {
    EXPECT_EQ(korvel_LayoutOfIdentifier(0x03), ModuleLayout::kSfp);
    EXPECT_EQ(korvel_LayoutOfIdentifier(0x02), ModuleLayout::kSfp);
    EXPECT_EQ(korvel_LayoutOfIdentifier(0x0C), ModuleLayout::kQsfp);
    EXPECT_EQ(korvel_LayoutOfIdentifier(0x0D), ModuleLayout::kQsfp);
    EXPECT_EQ(korvel_LayoutOfIdentifier(0x11), ModuleLayout::kQsfp);
    EXPECT_EQ(korvel_LayoutOfIdentifier(0x00), ModuleLayout::kUnknown);
    EXPECT_EQ(korvel_LayoutOfIdentifier(0x18), ModuleLayout::kUnknown);
    EXPECT_EQ(korvel_LayoutOfIdentifier(0xFF), ModuleLayout::kUnknown);
}

} // namespace
