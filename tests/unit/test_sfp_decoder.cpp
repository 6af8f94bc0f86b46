// The SFP decoder on images built byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "capture.h"
#include "module/sfp_decoder.h"
#include "module_fixture.h"

namespace {

using Values = std::vector<std::string>;

// Builds one output line, so expected text can be joined from calls and compared with the
// decoder's output as a whole, order included.
std::string F(const std::string &label, const std::string &value) {
    return korvel_TestField(label, value);
}

TEST(SfpDecoder, AllZeroImagePrintsTwentyFourLines) {
    const std::string expected =
        F("Identifier", "0x00 (Unknown)") + F("Ext. Identifier", "0x00 (Not specified)") +
        F("Connector", "0x00 (Unknown)") +
        F("Transceiver codes", "0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00") +
        F("Transceiver Type", "Extended: Unknown") + F("Encoding", "0x00 (Unspecified)") +
        F("Bitrate, nominal", "0MBb") + F("Rate Identifier", "0x00 (Unspecified)") +
        F("Length (SMF,km)", "0km") + F("Length (SMF, m)", "0m") + F("Length (50um, OM2)", "0m") +
        F("Length (62.5um, OM1)", "0m") + F("Length (50um OM4)", "0m") +
        F("Length (50um, OM3)", "0m") + F("Laser wavelength", "0nm") + F("Vendor name", "") +
        F("Vendor OUI", "00:00:00") + F("Vendor PN", "") + F("Vendor rev", "") +
        F("Options", "0x00 0x00") + F("BR margin, max", "0%") + F("BR margin, min", "0%") +
        F("Vendor SN", "") + F("Date code", "");
    // Both sizes must give the same text: a second half of zeros adds no line.
    for (size_t size : {256u, 512u}) {
        const std::string text = korvel_TestDecodeSfp(korvel_TestImage({}, size));
        EXPECT_EQ(text, expected);
        EXPECT_EQ(korvel_TestLines(text).size(), 24u);
    }
}

// Bytes the decoder never reads change nothing: the check codes, A0h 92-255 and A2h.
TEST(SfpDecoder, ReadsOnlyItsOwnBytes) {
    // These patches give the fields real values, such as 103 * 100 = 10300MBb from byte 12 and
    // 0x0352 = 850nm from bytes 60 and 61, so a stray read has something to disturb.
    Image base = korvel_TestImage({{0, 0x03}, {3, 0x10}, {12, 0x67}, {60, 0x03}, {61, 0x52}}, 512);
    Image noisy = base;
    noisy[63] = 0xA5;
    for (size_t at = 92; at < noisy.size(); ++at) {
        // The cast wraps modulo 256: byte 92 gets 92 * 7 + 1 = 645, stored as 133. As 7 is odd,
        // any 256 bytes in a row take every value once.
        noisy[at] = static_cast<uint8_t>(at * 7 + 1);
    }
    EXPECT_EQ(korvel_TestDecodeSfp(noisy), korvel_TestDecodeSfp(base));
}

// Any byte value decodes: an image of one repeated byte prints a full field list.
TEST(SfpDecoder, EveryByteValueDecodes) {
    // The counter is an int because a uint8_t would wrap from 0xFF to 0 and the loop would never
    // end.
    for (int value = 0; value <= 0xFF; ++value) {
        Image image(512, static_cast<uint8_t>(value));
        const std::string text = korvel_TestDecodeSfp(image);
        // The all-zero text begins with Identifier and ends with Date code, so finding each
        // exactly once shows that decoding ran through to the end, even where the cable bits
        // change the lines between.
        EXPECT_EQ(korvel_TestValues(text, "Date code").size(), 1u) << value;
        EXPECT_EQ(korvel_TestValues(text, "Identifier").size(), 1u) << value;
    }
}

// Carries one FieldCase per test: the bytes to patch, the label to look up and the values expected
// under it.
class SfpFieldValues : public ::testing::TestWithParam<FieldCase> {};

// Patches an otherwise zero image, decodes it and compares all values printed under the label. A
// repeated line therefore fails, and an empty list demands that the label is absent.
TEST_P(SfpFieldValues, PrintsTheValue) {
    const FieldCase &c = GetParam();
    EXPECT_EQ(korvel_TestValues(korvel_TestDecodeSfp(korvel_TestImage(c.patches)), c.label),
              c.values);
}

// Bit 2 of byte 8 marks a passive cable, and 0x08 an active one. Either changes how later bytes
// read: byte 15 becomes an attenuation, so 12 is 12dB and not 1200m, byte 18 a minimum length in
// metres, and byte 60 compliance bits in place of a wavelength.
constexpr uint8_t kPassive = 0x04;

// Byte 12 counts 100MBb steps, but 0xFF hands over to byte 66 in steps of 250: 100 gives 25000MBb.
// Byte 67 is then a +/- margin, and the maximum prints 0%. For cables, the top two bits of byte 19
// choose a factor of 0.1, 1, 10 or 100 for the low six: 0x85 is 5 * 10 = 50m, 0x7F is 63 * 1 = 63m
// and 0x05 is 0.5m. In the optical length fields 0xFF means beyond the range, printed with a ">".
INSTANTIATE_TEST_SUITE_P(
    Fields, SfpFieldValues,
    ::testing::Values(
        FieldCase{"ext_id_04",
                  {{1, 0x04}},
                  "Ext. Identifier",
                  {"0x04 (GBIC/SFP function is defined by 2-wire interface ID only)"}},
        FieldCase{"ext_id_08", {{1, 0x08}}, "Ext. Identifier", {"0x08 (Not specified)"}},
        FieldCase{"qsfp_identifier",
                  {{0, 0x11}},
                  "Identifier",
                  {"0x11 (QSFP28 or later with SFF-8636 management interface)"}},
        FieldCase{"codes_in_order",
                  {{3, 0x01}, {6, 0xab}, {10, 0xFF}},
                  "Transceiver codes",
                  {"0x01 0x00 0x00 0xab 0x00 0x00 0x00 0xff"}},
        FieldCase{"encoding_sfp_04", {{11, 0x04}}, "Encoding", {"0x04 (Manchester)"}},
        FieldCase{"encoding_sfp_06", {{11, 0x06}}, "Encoding", {"0x06 (64B/66B)"}},
        FieldCase{"rate_103", {{12, 103}}, "Bitrate, nominal", {"10300MBb"}},
        FieldCase{"rate_from_66", {{12, 0xFF}, {66, 100}}, "Bitrate, nominal", {"25000MBb"}},
        FieldCase{"rate_from_66_zero", {{12, 0xFF}}, "Bitrate, nominal", {"0MBb"}},
        FieldCase{"margin_max", {{12, 0xFF}, {66, 100}, {67, 5}}, "BR margin, max", {"0%"}},
        FieldCase{"margin_min", {{12, 0xFF}, {66, 100}, {67, 5}}, "BR margin, min", {"+/-5%"}},
        FieldCase{"margins_plain_max", {{12, 0x67}, {66, 8}, {67, 9}}, "BR margin, max", {"8%"}},
        FieldCase{"margins_plain_min", {{12, 0x67}, {66, 8}, {67, 9}}, "BR margin, min", {"9%"}},
        FieldCase{"rate_id_fc_pi_7",
                  {{13, 0x10}},
                  "Rate Identifier",
                  {"0x10 (FC-PI-7 (64/32/16G Independent Rx, Tx Rate Select) )"}},
        FieldCase{"rate_id_odd", {{13, 0x03}}, "Rate Identifier", {"0x03 (Unspecified)"}},
        FieldCase{"rate_id_11", {{13, 0x11}}, "Rate Identifier", {"0x11 (Unspecified)"}},
        FieldCase{
            "rate_id_0e", {{13, 0x0E}}, "Rate Identifier", {"0x0e (10/8G Rx and Tx Rate_Select)"}},
        FieldCase{"smf_km_ff", {{14, 0xFF}}, "Length (SMF,km)", {">254km"}},
        FieldCase{"smf_km_10", {{14, 10}}, "Length (SMF,km)", {"10km"}},
        FieldCase{"smf_m_ff", {{15, 0xFF}}, "Length (SMF, m)", {">25.4km"}},
        FieldCase{"smf_m_3", {{15, 3}}, "Length (SMF, m)", {"300m"}},
        FieldCase{"om2_ff", {{16, 0xFF}}, "Length (50um, OM2)", {">2.54km"}},
        FieldCase{"om1_8", {{17, 8}}, "Length (62.5um, OM1)", {"80m"}},
        FieldCase{"om4_ff", {{18, 0xFF}}, "Length (50um OM4)", {">2.54km"}},
        FieldCase{"om3_30", {{19, 30}}, "Length (50um, OM3)", {"300m"}},
        FieldCase{"wavelength_1310", {{60, 0x05}, {61, 0x1E}}, "Laser wavelength", {"1310nm"}},
        FieldCase{"wavelength_850", {{60, 0x03}, {61, 0x52}}, "Laser wavelength", {"850nm"}},
        FieldCase{"oui", {{37, 0x00}, {38, 0x90}, {39, 0x65}}, "Vendor OUI", {"00:90:65"}},
        FieldCase{"options", {{64, 0x0a}, {65, 0x1a}}, "Options", {"0x0a 0x1a"}},
        FieldCase{"cu_att_12_unavailable",
                  {{8, kPassive}},
                  "Cu Cable Attenuation (12.9GHz)",
                  {"unavailable"}},
        FieldCase{
            "cu_att_25_12", {{8, kPassive}, {15, 12}}, "Cu Cable Attenuation (25.78GHz)", {"12dB"}},
        FieldCase{"cu_att_25_ff",
                  {{8, kPassive}, {15, 0xFF}},
                  "Cu Cable Attenuation (25.78GHz)",
                  {"255dB"}},
        FieldCase{"cu_min_3", {{8, kPassive}, {18, 3}}, "Length (min)", {"3m"}},
        FieldCase{"cu_min_ff", {{8, kPassive}, {18, 0xFF}}, "Length (min)", {">254m"}},
        FieldCase{"cu_len_x10", {{8, kPassive}, {19, 0x85}}, "Length (additional)", {"50m"}},
        FieldCase{
            "cu_len_tenths", {{8, kPassive}, {19, 0x05}}, "Length (additional)", {"0.500000m"}},
        FieldCase{"cu_len_x100", {{8, kPassive}, {19, 0xC1}}, "Length (additional)", {"100m"}},
        FieldCase{"cu_len_x1", {{8, 0x08}, {19, 0x7F}}, "Length (additional)", {"63m"}},
        FieldCase{
            "cu_len_tenths_max", {{8, kPassive}, {19, 0x3F}}, "Length (additional)", {"6.300000m"}},
        FieldCase{"cu_no_om2", {{8, kPassive}, {16, 5}}, "Length (50um, OM2)", {}},
        FieldCase{"cu_no_om1", {{8, kPassive}, {17, 5}}, "Length (62.5um, OM1)", {}},
        FieldCase{"cu_no_wavelength", {{8, kPassive}, {60, 0x03}}, "Laser wavelength", {}},
        FieldCase{"passive_compliance",
                  {{8, kPassive}, {60, 0x01}},
                  "Passive Cu cmplnce.",
                  {"Compliant to SFF-8431 Appendix E"}},
        FieldCase{"passive_ignores_limiting",
                  {{8, kPassive}, {60, 0xFE}, {61, 0xFF}},
                  "Passive Cu cmplnce.",
                  {"Compliant to FC-PI-4 Appendix H"}},
        FieldCase{"active_compliance",
                  {{8, 0x08}, {60, 0x0F}},
                  "Active Cu cmplnce.",
                  {"Compliant to SFF-8431 Appendix E", "Compliant to FC-PI-4 Appendix H",
                   "Compliant to SFF-8431 Limiting", "Compliant to FC-PI-4 Limiting"}},
        FieldCase{"active_no_bits", {{8, 0x08}, {60, 0xF0}}, "Active Cu cmplnce.", {}},
        FieldCase{"optical_no_cu_lines", {{60, 0x01}}, "Passive Cu cmplnce.", {}}),
    korvel_TestCaseName);

// Both cable bits: both groups, passive before active, after the cable lengths.
TEST(SfpDecoder, BothCableBitsPrintBothComplianceGroups) {
    // 0x0C sets both cable bits. In byte 19, 0x42 is factor 1 and base 2, hence 2m, and 0x03 in
    // byte 60 sets the two compliance bits both cable kinds share.
    const std::string text =
        korvel_TestDecodeSfp(korvel_TestImage({{8, 0x0C}, {18, 2}, {19, 0x42}, {60, 0x03}}));
    const std::string expected = F("Cu Cable Attenuation (12.9GHz)", "unavailable") +
                                 F("Cu Cable Attenuation (25.78GHz)", "unavailable") +
                                 F("Length (min)", "2m") + F("Length (additional)", "2m") +
                                 F("Passive Cu cmplnce.", "Compliant to SFF-8431 Appendix E") +
                                 F("Passive Cu cmplnce.", "Compliant to FC-PI-4 Appendix H") +
                                 F("Active Cu cmplnce.", "Compliant to SFF-8431 Appendix E") +
                                 F("Active Cu cmplnce.", "Compliant to FC-PI-4 Appendix H") +
                                 F("Vendor name", "");
    // The run is searched for with its neighbours on both sides, so an optical length or
    // wavelength line slipping in between would break the match.
    EXPECT_NE(text.find(F("Rate Identifier", "0x00 (Unspecified)") + expected), std::string::npos)
        << text;
    EXPECT_EQ(korvel_TestValues(text, "Transceiver Type"),
              (Values{"Passive Cable", "Active Cable", "Extended: Unknown"}));
    // From the 24 lines of a zero image, six lengths and the wavelength go (17), eight cable lines
    // come in (25), and two cable types join the transceiver list (27).
    EXPECT_EQ(korvel_TestLines(text).size(), 27u);
}

// The compliance bits of bytes 3 to 10 one at a time, SONET's (byte 4 bits 0 to 5, byte 5)
// left out: they combine. Each text-bearing bit prints one line of its own before the
// extended code; the texts are pinned by the real-image goldens and the rows below.
struct ComplianceBit {
    size_t byte;
    // Counted from the least significant bit, so bit 2 of byte 8 is the mask 0x04.
    int bit;
    std::string text;
};

// Decodes one image per bit and collects the bits that print a line, in rising byte and bit order;
// the table order test builds its expected list on that order. The checks inside do not stop the
// walk and are reported in whichever test calls it.
std::vector<ComplianceBit> sfpComplianceWalk() {
    std::vector<ComplianceBit> walk;
    for (size_t byte = 3; byte <= 10; ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            // Byte 4 carries the SONET specifier in bits 3 and 4 and reach bits in 0 to 2, so a
            // single bit there does not tell what will be printed.
            if (byte == 5 || (byte == 4 && bit < 6)) {
                continue;
            }
            Image image = korvel_TestImage({{byte, static_cast<uint8_t>(1u << bit)}});
            Values lines = korvel_TestValues(korvel_TestDecodeSfp(image), "Transceiver Type");
            // The emptiness test comes first because back() on an empty vector is undefined. Byte
            // 36 stays zero throughout, so the extended line is the unknown one and comes last.
            EXPECT_TRUE(!lines.empty() && lines.back() == "Extended: Unknown" && lines.size() <= 2)
                << byte << "/" << bit;
            // One line means the bit has no text of its own and is passed over; with two, the
            // first belongs to the bit.
            if (lines.size() == 2) {
                walk.push_back({byte, bit, lines[0]});
            }
        }
    }
    return walk;
}

TEST(SfpDecoder, EachComplianceBitPrintsALineOfItsOwn) {
    const std::vector<ComplianceBit> walk = sfpComplianceWalk();
    std::set<std::string> texts;
    for (const ComplianceBit &b : walk) {
        // insert reports false in second when the text is already in the set, so two bits sharing
        // a text fail here.
        EXPECT_TRUE(texts.insert(b.text).second) << b.byte << "/" << b.bit << ": " << b.text;
    }
    // Checked by hand against SFF-8472, table 5-3.
    const ComplianceBit byHand[] = {
        {3, 4, "10G Ethernet: 10GBASE-SR"},
        {3, 5, "10G Ethernet: 10GBASE-LR"},
        {6, 3, "Ethernet: 1000BASE-T"},
        {8, 2, "Passive Cable"},
        {8, 3, "Active Cable"},
        {9, 0, "FC: Single Mode (SM)"},
        {10, 0, "FC: 100 MBytes/sec"},
    };
    for (const ComplianceBit &row : byHand) {
        auto at = std::find_if(walk.begin(), walk.end(), [&row](const ComplianceBit &b) {
            return b.byte == row.byte && b.bit == row.bit;
        });
        // A fatal check, because at is dereferenced next and must not be the end of the walk.
        ASSERT_NE(at, walk.end()) << row.byte << "/" << row.bit << " prints no line";
        EXPECT_EQ(at->text, row.text);
    }
}

// Everything set at once prints the lines in byte and bit order, SONET's after byte 3.
TEST(SfpDecoder, ComplianceLinesFollowTheTableOrder) {
    Patches all;
    for (size_t byte = 3; byte <= 10; ++byte) {
        all.push_back({byte, 0xFF});
    }
    all.push_back({36, 0x02});
    // The 64 GFC line needs this bit together with bit 1 of byte 10, which the loop above has set.
    all.push_back({62, 0x01});
    Values expected;
    for (const ComplianceBit &b : sfpComplianceWalk()) {
        // Bit 6 is the first bit of byte 4 that the walk visits, so the SONET line goes in before
        // it. With all bits set the specifier is 3, for which only long reach has a text, hence a
        // single line.
        if (b.byte == 4 && b.bit == 6) {
            expected.push_back("SONET: SONET LR-3 compliant"); // specifier 1 and 1
        }
        expected.push_back(b.text);
        // Bit 1 of byte 10 prints nothing in the walk, where byte 62 is zero, so its line is added
        // by hand right after bit 0.
        if (b.byte == 10 && b.bit == 0) {
            expected.push_back("FC: 64 GFC");
        }
    }
    expected.push_back("Extended: 100GBASE-SR4 or 25GBASE-SR");
    EXPECT_EQ(korvel_TestValues(korvel_TestDecodeSfp(korvel_TestImage(all)), "Transceiver Type"),
              expected);
}

TEST(SfpDecoder, BitsWithoutTextPrintNothing) {
    // Covers bits that have no text at all and the two halves of the 64 GFC pair: byte 10 bit 1
    // without byte 62 bit 0, even when all the other bits of byte 62 are set.
    for (const Patches &patches :
         {Patches{{8, 0x03}}, Patches{{9, 0x02}}, Patches{{5, 0x88}}, Patches{{62, 0xFE}},
          Patches{{10, 0x02}}, Patches{{10, 0x02}, {62, 0xFE}}}) {
        EXPECT_EQ(
            korvel_TestValues(korvel_TestDecodeSfp(korvel_TestImage(patches)), "Transceiver Type"),
            (Values{"Extended: Unknown"}));
    }
    // Both halves together print the line, which shows that the silence above came from the
    // missing partner.
    EXPECT_EQ(korvel_TestValues(korvel_TestDecodeSfp(korvel_TestImage({{10, 0x02}, {62, 0x01}})),
                                "Transceiver Type"),
              (Values{"FC: 64 GFC", "Extended: Unknown"}));
}

// Bits 4 and 3 of byte 4 select the suffix: none for neither, -1 for bit 4, -2 for bit 3, -3 for
// both. Bits 0, 1 and 2 ask for short, intermediate and long reach, and byte 5 repeats them in
// each half. So 0x17 is suffix -1 with all three reaches, while 0x19 asks for short reach with -3,
// which has no text.
TEST(SfpDecoder, SonetReachLines) {
    struct Case {
        uint8_t byte4;
        uint8_t byte5;
        Values lines;
    } cases[] = {
        {0x21, 0x00, {"SONET: SONET SR compliant"}},
        {0x11, 0x00, {"SONET: SONET SR-1 compliant"}},
        {0x19, 0x00, {}},
        {0x18, 0x44, {"SONET: SONET LR-3 compliant"}},
        {0x17,
         0x00,
         {"SONET: SONET SR-1 compliant", "SONET: SONET IR-1 compliant",
          "SONET: SONET LR-1 compliant"}},
        {0x00, 0x11, {"SONET: SONET SR compliant"}},
        {0x08, 0x22, {"SONET: SONET IR-2 compliant"}},
        {0x0C, 0x00, {"SONET: SONET LR-2 compliant"}},
        {0x00, 0x22, {}}, // intermediate reach has no row for specifier 0
        {0x18, 0x00, {}}, // a specifier without any rate bit
    };
    for (const Case &c : cases) {
        Values expected = c.lines;
        // The extended code line closes the list in every case, so the table leaves it out.
        expected.push_back("Extended: Unknown");
        // The unary plus in the failure message turns the uint8_t values into ints; without it
        // they would print as characters.
        EXPECT_EQ(
            korvel_TestValues(korvel_TestDecodeSfp(korvel_TestImage({{4, c.byte4}, {5, c.byte5}})),
                              "Transceiver Type"),
            expected)
            << std::hex << +c.byte4 << " " << +c.byte5;
    }
}

TEST(SfpDecoder, TextFieldsWithAndWithoutZeroBytes) {
    Image image = korvel_TestImage({});
    // Exactly 16 characters, filling bytes 20 to 35 with no zero to end them, so the decoder has
    // to stop by length.
    korvel_TestPut(image, 20, "FULL VENDOR NAME");
    korvel_TestPut(image, 36, "X"); // the byte after the name is not part of it
    // The explicit length of 9 keeps the zero and what follows; built from the literal alone, the
    // string would end after PN.
    korvel_TestPut(image, 40, std::string("PN\0hidden", 9));
    korvel_TestPut(image, 56, "REVX");
    // A zero in the first byte empties the serial number, whatever the bytes after it hold.
    image[68] = 0;
    korvel_TestPut(image, 69, "hidden");
    // The two trailing spaces must come out again: text ends at a zero byte or the field's length,
    // and padding is not trimmed.
    korvel_TestPut(image, 84, "241028  ");
    const std::string text = korvel_TestDecodeSfp(image);
    EXPECT_EQ(korvel_TestValues(text, "Vendor name"), (Values{"FULL VENDOR NAME"}));
    EXPECT_EQ(korvel_TestValues(text, "Vendor PN"), (Values{"PN"}));
    EXPECT_EQ(korvel_TestValues(text, "Vendor rev"), (Values{"REVX"}));
    EXPECT_EQ(korvel_TestValues(text, "Vendor SN"), (Values{""}));
    EXPECT_EQ(korvel_TestValues(text, "Date code"), (Values{"241028  "}));
}

TEST(SfpDecoder, NullImageThroughTheWriter) {
    // Has to exist before the decoder runs, since it collects what the call prints.
    TextCapture capture;
    korvel_DecodeSfpModule(nullptr);
    // Compares the whole output, so a null image must give this one message and no field lines
    // after it.
    EXPECT_EQ(capture.text(), "ERROR: Missing input parameter\n");
}

} // namespace
