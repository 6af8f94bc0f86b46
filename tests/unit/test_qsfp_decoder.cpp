// The QSFP decoder on images built byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "capture.h"
#include "module/qsfp_decoder.h"
#include "module_fixture.h"

namespace {

using Values = std::vector<std::string>;

std::string F(const std::string &label, const std::string &value) {
    return korvel_TestField(label, value);
}

// Five lines of each decode carry this label, so its values are compared as a list in print order.
// Four come from byte 129: for 0xCE (1100 1110) the top two bits give 3.5W, bits 3 and 2 the two
// CDR lines, and the low two bits 4.5W. The fifth is bit 2 of byte 93: 0x04 reads as enabled, 0xFB
// as not enabled.
const char kDescription[] = "Extended identifier description";

// Compares the whole text, so it pins the labels, their order and the absence of other lines. Zero
// in byte 147 means an 850 nm VCSEL, which selects the optical lines (OM1, OM4, wavelength,
// tolerance) over the copper ones. A zero case temperature prints as 70C, and without a compliance
// bit there is no "Transceiver Type" line.
TEST(QsfpDecoder, AllZeroImageIsAnOpticalModule) {
    const std::string expected =
        F("Identifier", "0x00 (Unknown)") + F("Ext. Identifier", "0x00") +
        F(kDescription, "1.5W max. Power consumption") + F(kDescription, "No CDR in Tx") +
        F(kDescription, "No CDR in Rx") + F(kDescription, "Unknown") +
        F(kDescription, "High Power Class (> 3.5 W) not enabled") +
        F("Connector", "0x00 (Unknown)") +
        F("Transceiver codes", "0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00") +
        F("Encoding", "0x00 (Unspecified)") + F("Bitrate, nominal", "0MBb") +
        F("Ext. Rate Select Compliance", "0x00 (Unknown)") + F("Length (SMF,km)", "0km") +
        F("Length (OM3 50um)", "0m") + F("Length (OM2 50um)", "0m") + F("Length (OM1)", "0m") +
        F("Length (OM4)", "0m") + F("Device Technology", "Transmitter not tunable") +
        F("Device Technology", "Pin detector") +
        F("Device Technology", "Uncooled transmitter device") +
        F("Transmitter Technology", "0x00 (850 nm VCSEL)") + F("Vendor name", "") +
        F("Vendor OUI", "00:00:00") + F("Vendor PN", "") + F("Vendor rev", "") +
        F("Laser wavelength", "0.00nm") + F("Laser tolerance", "0.000nm") +
        F("Options", "0x00 0x00 0x00") + F("Max case temp.", "70C") + F("Vendor SN", "") +
        F("Date code", "") + F("Revision Compliance", "0x00 (Revision not specified)") +
        F("Module temperature", "0.00C") + F("Module voltage", "0.000V");
    EXPECT_EQ(korvel_TestDecodeQsfp(korvel_TestImage({})), expected);
}

// Only the documented bytes are read: everything else may hold anything.
TEST(QsfpDecoder, ReadsOnlyItsOwnBytes) {
    // Bit 7 of byte 131 makes the decoder print the extended code in byte 192, so that byte has an
    // effect on the text here.
    Image base = korvel_TestImage({{128, 0x11}, {131, 0x80}, {192, 0x02}, {147, 0x40}});
    // Ranges include both ends. Bytes 164, 191, 220 and 221 are left out on purpose, being the
    // gaps between the fields. A decoder that starts to read another byte needs that byte added
    // here, or the noise below changes its output.
    const std::vector<std::pair<size_t, size_t>> read = {
        {1, 1}, {22, 23}, {26, 27}, {93, 93}, {128, 163}, {165, 190}, {192, 219}, {222, 222}};
    Image noisy = base;
    for (size_t at = 0; at < noisy.size(); ++at) {
        bool isRead = false;
        for (const auto &range : read) {
            isRead = isRead || (at >= range.first && at <= range.second);
        }
        if (!isRead) {
            // The pattern gives neighbouring bytes different values, so a read that is off by one
            // shows up: byte 164 becomes 164 * 13 + 5 = 2137, which is 0x59 after the cast.
            noisy[at] = static_cast<uint8_t>(at * 13 + 5);
        }
    }
    EXPECT_EQ(korvel_TestDecodeQsfp(noisy), korvel_TestDecodeQsfp(base));
}

// Fills the whole image with one value at a time, which drives each table lookup and each bit
// field through all its codes, the undefined ones too. The voltage is the last line printed, so
// finding it once shows that the decode ran to its end. The values themselves are not checked.
TEST(QsfpDecoder, EveryByteValueDecodes) {
    for (int value = 0; value <= 0xFF; ++value) {
        const std::string text = korvel_TestDecodeQsfp(Image(640, static_cast<uint8_t>(value)));
        EXPECT_EQ(korvel_TestValues(text, "Module voltage").size(), 1u) << value;
        EXPECT_EQ(korvel_TestValues(text, kDescription).size(), 5u) << value;
    }
}

// Each case patches a few bytes of an otherwise zero image and names one label to look at. Bytes
// left out of the patches therefore read as zero, which also makes the module optical unless byte
// 147 says otherwise.
class QsfpFieldValues : public ::testing::TestWithParam<FieldCase> {};

TEST_P(QsfpFieldValues, PrintsTheValue) {
    const FieldCase &c = GetParam();
    // Gathers the values of all lines under the label, in order. An empty expected list means that
    // the label must not be printed at all, as the copper cases need for the optical fields.
    EXPECT_EQ(korvel_TestValues(korvel_TestDecodeQsfp(korvel_TestImage(c.patches)), c.label),
              c.values);
}

// The high nibble of byte 147 is the transmitter technology. The cases below place the border
// between 9, still optical with 0x9F, and A: from 0xA0 to 0xF0 the module is a copper cable.
constexpr uint8_t kCopper = 0xA0;

// Scales worked out from the rows: bit rate 103 * 100 = 10300, or with 0xFF in byte 140, byte 222
// * 250, so 100 gives 25000. Wavelength 0x6658 = 26200 / 20 = 1310.00 nm; tolerance 0x07D0 = 2000
// / 200 = 10.000 nm. Temperature is signed, in 1/256 degree: 0xF600 is -2560 / 256 = -10.00C, and
// 0x7FFF is 127.996, which rounds to 128.00C. Voltage counts 0.1 mV: 0x80E8 = 33000 gives 3.300V.
// OM3 and OM4 lengths count 2 m, so 0xFF is 510m, while OM1 and OM2 count 1 m.
INSTANTIATE_TEST_SUITE_P(
    Fields, QsfpFieldValues,
    ::testing::Values(
        FieldCase{"identifier_11",
                  {{128, 0x11}},
                  "Identifier",
                  {"0x11 (QSFP28 or later with SFF-8636 management interface)"}},
        FieldCase{
            "sfp_identifier", {{128, 0x03}}, "Identifier", {"0x03 (SFP/SFP+/SFP28 and later)"}},
        FieldCase{"ext_id_ce", {{129, 0xCE}}, "Ext. Identifier", {"0xce"}},
        FieldCase{"ext_id_ce_text",
                  {{129, 0xCE}},
                  kDescription,
                  {"3.5W max. Power consumption", "CDR present in Tx", "CDR present in Rx",
                   "4.5W max. Power consumption", "High Power Class (> 3.5 W) not enabled"}},
        FieldCase{"ext_id_classes",
                  {{129, 0x41}, {93, 0x04}},
                  kDescription,
                  {"2.0W max. Power consumption", "No CDR in Tx", "No CDR in Rx",
                   "4.0W max. Power consumption", "High Power Class (> 3.5 W) enabled"}},
        FieldCase{"ext_id_classes_2",
                  {{129, 0x83}, {93, 0xFB}},
                  kDescription,
                  {"2.5W max. Power consumption", "No CDR in Tx", "No CDR in Rx",
                   "5.0W max. Power consumption", "High Power Class (> 3.5 W) not enabled"}},
        FieldCase{"connector_mpo",
                  {{130, 0x0C}},
                  "Connector",
                  {"0x0c (MPO 1x12 (Multifiber Parallel Optic))"}},
        FieldCase{"codes_in_order",
                  {{131, 0x01}, {134, 0xcd}, {138, 0xFF}},
                  "Transceiver codes",
                  {"0x01 0x00 0x00 0xcd 0x00 0x00 0x00 0xff"}},
        FieldCase{"encoding_qsfp_04", {{139, 0x04}}, "Encoding", {"0x04 (SONET Scrambled)"}},
        FieldCase{"encoding_qsfp_05", {{139, 0x05}}, "Encoding", {"0x05 (64B/66B)"}},
        FieldCase{"encoding_qsfp_06", {{139, 0x06}}, "Encoding", {"0x06 (Manchester)"}},
        FieldCase{"rate_103", {{140, 103}}, "Bitrate, nominal", {"10300MBb"}},
        FieldCase{"rate_from_222", {{140, 0xFF}, {222, 100}}, "Bitrate, nominal", {"25000MBb"}},
        FieldCase{"rate_from_222_zero", {{140, 0xFF}}, "Bitrate, nominal", {"0MBb"}},
        FieldCase{"rate_select_2",
                  {{141, 0x02}},
                  "Ext. Rate Select Compliance",
                  {"0x02 (Rate Select Version 2)"}},
        FieldCase{"rate_select_1",
                  {{141, 0xF1}},
                  "Ext. Rate Select Compliance",
                  {"0xf1 (Rate Select Version 1)"}},
        FieldCase{
            "rate_select_7", {{141, 0x07}}, "Ext. Rate Select Compliance", {"0x07 (Unknown)"}},
        FieldCase{"smf_km", {{142, 40}}, "Length (SMF,km)", {"40km"}},
        FieldCase{"om3_ff", {{143, 0xFF}}, "Length (OM3 50um)", {"510m"}},
        FieldCase{"om2", {{144, 0xFF}}, "Length (OM2 50um)", {"255m"}},
        FieldCase{"om1", {{145, 0xFF}}, "Length (OM1)", {"255m"}},
        FieldCase{"om4", {{146, 0xFF}}, "Length (OM4)", {"510m"}},
        FieldCase{"apd_dfb_is_optical", {{147, 0x42}, {145, 7}}, "Length (OM1)", {"7m"}},
        FieldCase{"technology_42", {{147, 0x42}}, "Transmitter Technology", {"0x42 (1310 nm DFB)"}},
        FieldCase{"device_bits_42",
                  {{147, 0x42}},
                  "Device Technology",
                  {"Transmitter not tunable", "APD detector", "Uncooled transmitter device"}},
        FieldCase{"device_bits_all",
                  {{147, 0x97}},
                  "Device Technology",
                  {"Transmitter tunable", "APD detector", "Cooled transmitter"}},
        FieldCase{"technology_9_optical", {{147, 0x9F}, {146, 3}}, "Length (OM4)", {"6m"}},
        FieldCase{"technology_9", {{147, 0x9F}}, "Transmitter Technology", {"0x9f (1490 nm DFB)"}},
        FieldCase{"technology_f",
                  {{147, 0xF0}},
                  "Transmitter Technology",
                  {"0xf0 (Copper cable, linear active equalizers)"}},
        FieldCase{"cu_attenuation_0",
                  {{147, kCopper}},
                  "Cu Cable Attenuation (25.78GHz)",
                  {"unavailable"}},
        FieldCase{"cu_attenuation_9",
                  {{147, kCopper}, {145, 9}},
                  "Cu Cable Attenuation (25.78GHz)",
                  {"9dB"}},
        FieldCase{
            "cu_length_ff", {{147, kCopper}, {146, 0xFF}}, "Length (cable assembly)", {">254m"}},
        FieldCase{"cu_length_3", {{147, kCopper}, {146, 3}}, "Length (cable assembly)", {"3m"}},
        FieldCase{"cu_no_om1", {{147, 0xB0}, {145, 5}}, "Length (OM1)", {}},
        FieldCase{"cu_no_om4", {{147, 0xC0}}, "Length (OM4)", {}},
        FieldCase{"cu_no_wavelength", {{147, 0xD0}, {186, 0x66}}, "Laser wavelength", {}},
        FieldCase{"cu_no_tolerance", {{147, 0xE0}}, "Laser tolerance", {}},
        FieldCase{"wavelength", {{186, 0x66}, {187, 0x58}}, "Laser wavelength", {"1310.00nm"}},
        FieldCase{
            "wavelength_fraction", {{186, 0x42}, {187, 0x69}}, "Laser wavelength", {"850.05nm"}},
        FieldCase{"tolerance", {{188, 0x07}, {189, 0xD0}}, "Laser tolerance", {"10.000nm"}},
        FieldCase{
            "tolerance_fraction", {{188, 0xFF}, {189, 0xFF}}, "Laser tolerance", {"327.675nm"}},
        FieldCase{"oui", {{165, 0x00}, {166, 0x09}, {167, 0x3a}}, "Vendor OUI", {"00:09:3a"}},
        FieldCase{
            "options", {{193, 0x07}, {194, 0x3f}, {195, 0xd6}}, "Options", {"0x07 0x3f 0xd6"}},
        FieldCase{"case_temp_70", {{190, 0}}, "Max case temp.", {"70C"}},
        FieldCase{"case_temp_85", {{190, 85}}, "Max case temp.", {"85C"}},
        FieldCase{"revision_0", {{1, 0}}, "Revision Compliance", {"0x00 (Revision not specified)"}},
        FieldCase{"revision_8",
                  {{1, 0x08}},
                  "Revision Compliance",
                  {"0x08 (SFF-8636 Rev 2.8, 2.9 and 2.10)"}},
        FieldCase{"revision_reserved", {{1, 0x09}}, "Revision Compliance", {"0x09 (Reserved)"}},
        FieldCase{"temperature", {{22, 0x19}, {23, 0x80}}, "Module temperature", {"25.50C"}},
        FieldCase{
            "temperature_negative", {{22, 0xF6}, {23, 0x00}}, "Module temperature", {"-10.00C"}},
        FieldCase{
            "temperature_lowest", {{22, 0x80}, {23, 0x00}}, "Module temperature", {"-128.00C"}},
        FieldCase{
            "temperature_highest", {{22, 0x7F}, {23, 0xFF}}, "Module temperature", {"128.00C"}},
        FieldCase{"voltage", {{26, 0x80}, {27, 0xE8}}, "Module voltage", {"3.300V"}},
        FieldCase{"voltage_high", {{26, 0xFF}, {27, 0xFE}}, "Module voltage", {"6.553V"}}),
    korvel_TestCaseName);

// Bytes 186 to 189 change meaning with the technology: two 16-bit numbers for a laser, four
// separate dB values for a copper cable. Bytes 145 and 146 change likewise, from the OM1 and OM4
// lengths to the cable's attenuation and length.
TEST(QsfpDecoder, CopperCablePrintsAttenuationInsteadOfWavelength) {
    const std::string text = korvel_TestDecodeQsfp(
        korvel_TestImage({{147, kCopper}, {186, 4}, {187, 6}, {188, 0}, {189, 11}}));
    // Searching for the joined lines also proves that they are adjacent and in this order. A zero
    // here is printed as 0dB, unlike the zero in byte 145 below, which reads as unavailable.
    EXPECT_NE(text.find(F("Vendor rev", "") + F("Attenuation at 2.5GHz", "4dB") +
                        F("Attenuation at 5.0GHz", "6dB") + F("Attenuation at 7.0GHz", "0dB") +
                        F("Attenuation at 12.9GHz", "11dB") + F("Options", "0x00 0x00 0x00")),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(F("Length (OM2 50um)", "0m") +
                        F("Cu Cable Attenuation (25.78GHz)", "unavailable") +
                        F("Length (cable assembly)", "0m") +
                        F("Device Technology", "Transmitter not tunable")),
              std::string::npos)
        << text;
    // Two more than the 34 lines of the all-zero optical image: four attenuation lines stand in
    // for wavelength and tolerance, and the other copper lines replace optical ones one for one.
    EXPECT_EQ(korvel_TestLines(text).size(), 36u);
}

// The text of extended code 02h. Finding it in a walk shows that the bit took its line from byte
// 192 and not from a text of its own.
const char kSr4[] = "Extended: 100GBASE-SR4 or 25GBASE-SR";

// The compliance bits of bytes 131 to 138 one at a time, with extended code 02h. A bit prints
// one line of its own, the extended code's line, or nothing; the texts are pinned by the
// real-image goldens and the rows below.
struct ComplianceBit {
    size_t byte;
    int bit;
    std::string text;
};

// Decodes 64 images with a single bit set in each and keeps the bits that print a line, by rising
// byte and then rising bit. The tests below rely on that order. A bit that prints two lines is
// reported here and left out of the result, so the callers still run.
std::vector<ComplianceBit> qsfpComplianceWalk() {
    std::vector<ComplianceBit> walk;
    for (size_t byte = 131; byte <= 138; ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            // The extended code is set in every image, so that a bit which defers to it prints a
            // known text and not "Extended: Unknown".
            Image image = korvel_TestImage({{byte, static_cast<uint8_t>(1u << bit)}, {192, 0x02}});
            Values lines = korvel_TestValues(korvel_TestDecodeQsfp(image), "Transceiver Type");
            EXPECT_LE(lines.size(), 1u) << byte << "/" << bit;
            if (lines.size() == 1) {
                walk.push_back({byte, bit, lines[0]});
            }
        }
    }
    return walk;
}

TEST(QsfpDecoder, EachComplianceBitPrintsALineOfItsOwn) {
    const std::vector<ComplianceBit> walk = qsfpComplianceWalk();
    std::set<std::string> texts;
    for (const ComplianceBit &b : walk) {
        // Left out of the uniqueness check because more than one bit prints it: bit 7 of byte 131
        // and bit 1 of byte 138.
        if (b.text != kSr4) {
            // insert() reports false in second when the text is already in the set, which means
            // that two bits share a text.
            EXPECT_TRUE(texts.insert(b.text).second) << b.byte << "/" << b.bit << ": " << b.text;
        }
    }
    // Checked by hand against SFF-8636, table 6-17; bit 7 of byte 131 defers to byte 192.
    const ComplianceBit byHand[] = {
        {131, 2, "10/40G/100G Ethernet: 40GBASE-SR4"},
        {131, 3, "10/40G/100G Ethernet: 40GBASE-CR4"},
        {131, 7, kSr4},
        {134, 3, "Gigabit Ethernet: 1000BASE-T"},
        {137, 1, "FC: Multi-mode 50 um (OM3)"},
        {138, 0, "FC: 100 MBps"},
    };
    for (const ComplianceBit &row : byHand) {
        auto at = std::find_if(walk.begin(), walk.end(), [&row](const ComplianceBit &b) {
            return b.byte == row.byte && b.bit == row.bit;
        });
        // This has to be an ASSERT: when the bit printed no line, at is the end iterator and the
        // next line would dereference it.
        ASSERT_NE(at, walk.end()) << row.byte << "/" << row.bit << " prints no line";
        EXPECT_EQ(at->text, row.text);
    }
}

// With every bit set, the output must equal the single-bit lines put one after another. This shows
// both that the lines come in the walk's order and that no bit hides or changes the line of
// another.
TEST(QsfpDecoder, ComplianceLinesFollowTheTableOrder) {
    // The same extended code as in the walk, or the lines that defer to it would not match.
    Patches all{{192, 0x02}};
    for (size_t byte = 131; byte <= 138; ++byte) {
        all.push_back({byte, 0xFF});
    }
    Values expected;
    for (const ComplianceBit &b : qsfpComplianceWalk()) {
        expected.push_back(b.text);
    }
    EXPECT_EQ(korvel_TestValues(korvel_TestDecodeQsfp(korvel_TestImage(all)), "Transceiver Type"),
              expected);
}

// Covers how bits combine. Two bits that defer to byte 192 print its text twice, without merging,
// and with that byte at zero the line is still printed, as unknown. Byte 131 at 0x14 has bits 2
// and 4 set, and the lower bit comes first.
TEST(QsfpDecoder, ComplianceEdgeCases) {
    struct Case {
        Patches patches;
        Values lines;
    } cases[] = {
        {{{131, 0x80}, {138, 0x02}, {192, 0x02}}, {kSr4, kSr4}},
        {{{131, 0x80}}, {"Extended: Unknown"}},
        {{{131, 0x14}}, {"10/40G/100G Ethernet: 40GBASE-SR4", "10/40G/100G Ethernet: 10GBASE-SR"}},
        // The bits without a text of their own.
        {{{132, 0xF8}, {133, 0x0F}, {134, 0xF0}, {135, 0x04}, {136, 0x0F}, {192, 0x02}}, {}},
        // The extended code alone prints nothing without one of its two bits.
        {{{192, 0x02}}, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(korvel_TestValues(korvel_TestDecodeQsfp(korvel_TestImage(c.patches)),
                                    "Transceiver Type"),
                  c.lines);
    }
}

TEST(QsfpDecoder, TextFieldsWithAndWithoutZeroBytes) {
    Image image = korvel_TestImage({});
    // Sixteen characters fill bytes 148 to 163 with no zero byte to end them, so the reader must
    // stop at the field's width. The trailing spaces are kept in the value.
    korvel_TestPut(image, 148, "SIXTEEN CHARS   ");
    image[164] = 'X'; // the byte after the name is not part of it
    // A zero in the first byte ends the part number at once: the text behind it must not be
    // printed, and the line still appears with an empty value.
    image[168] = 0;
    korvel_TestPut(image, 169, "hidden");
    korvel_TestPut(image, 184, "1A");
    // The length is passed because the constructor from a plain C string would stop at the
    // embedded zero and never put "hidden" into the image.
    korvel_TestPut(image, 196, std::string("SN\0hidden", 9));
    // Eight characters fill bytes 212 to 219, the full field again without a zero byte.
    korvel_TestPut(image, 212, "24102801");
    const std::string text = korvel_TestDecodeQsfp(image);
    EXPECT_EQ(korvel_TestValues(text, "Vendor name"), (Values{"SIXTEEN CHARS   "}));
    EXPECT_EQ(korvel_TestValues(text, "Vendor PN"), (Values{""}));
    EXPECT_EQ(korvel_TestValues(text, "Vendor rev"), (Values{"1A"}));
    EXPECT_EQ(korvel_TestValues(text, "Vendor SN"), (Values{"SN"}));
    EXPECT_EQ(korvel_TestValues(text, "Date code"), (Values{"24102801"}));
}

// Calls the decoder directly, since a null pointer cannot be given as an Image. The error is the
// whole output: no field line may come before or after it, and it goes through the same writer as
// the decoded text.
TEST(QsfpDecoder, NullImageThroughTheWriter) {
    TextCapture capture;
    korvel_DecodeQsfpModule(nullptr);
    EXPECT_EQ(capture.text(), "ERROR: Missing input parameter\n");
}

} // namespace
