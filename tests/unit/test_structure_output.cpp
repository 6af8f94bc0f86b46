// The structured output's values: fixed decimals without "-0.00" or "nan", one line each,
// escaped, every declared field written once in its declared type.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "capture.h"
#include "frame/structure_output.h"

namespace {

// -0.004 to two places would come out of printf as "-0.00", so the sign has to go once the digits
// round to zero. -0.005 keeps its sign, because it rounds to -0.01. NaN and both infinities give
// an empty string.
TEST(StructureOutput, DecimalsAreFixedNeverNegativeZeroAndEmptyForNoNumber) {
    const struct {
        double value;
        int decimals;
        const char *text;
    } cases[] = {
        {-15.987, 2, "-15.99"},
        {-0.004, 2, "0.00"},
        {-0.00004, 4, "0.0000"},
        {-0.005, 2, "-0.01"},
        {3.3, 4, "3.3000"},
        {std::nan(""), 2, ""},
        {std::numeric_limits<double>::infinity(), 2, ""},
        {-std::numeric_limits<double>::infinity(), 4, ""},
    };
    for (const auto &c : cases) {
        char out[32];
        korvel_FormatDecimal(out, sizeof out, c.value, c.decimals);
        EXPECT_STREQ(out, c.text) << c.value;
    }
}

// The position here is the index the record's setters take: 0 is Name, 1 is Count, 2 is On.
constexpr StructureField kFields[] = {
    {"Name", FieldType::kString}, {"Count", FieldType::kInt}, {"On", FieldType::kBool}};
// The 3 is the length of kFields and has to follow it when a field is added.
constexpr StructureShape kShape = {"Thing", kFields, 3};

// A table heading names the field whose property it strips to, as esxcli finds it.
TEST(StructureOutput, AHeadingNamesTheFieldItStripsTo) {
    // Spaces and brackets drop out of a heading, an underscore stays, and case counts. "Rx, Power"
    // is refused although its letters would match: the descriptor tool joins headings with commas,
    // so a comma inside one would split it.
    const struct {
        const char *heading;
        const char *name;
        bool names;
    } cases[] = {
        {"Rx Power Min (dBm)", "RxPowerMindBm", true},
        {"Part Number", "PartNumber", true},
        {"Tx_Bias mA", "Tx_BiasmA", true},
        {"Vmnic", "Vmnic", true},
        {"Rx Power Min dB", "RxPowerMindBm", false},
        {"rx power min (dbm)", "RxPowerMindBm", false},
        {"Vmnic", "Vmnic0", false},
        {"Vmnic 0", "Vmnic", false},
        {"Rx, Power", "RxPower", false},
        {"", "", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(korvel_HeadingNames(c.heading, c.name), c.names) << c.heading << " / " << c.name;
    }
}

TEST(StructureOutput, EveryFieldOnceInItsTypeAndTextEscapedOnOneLine) {
    StructureRecord record(kShape);
    // Covers the escapes in one value: < and & become entities, > stays, and the newline and the
    // control byte each turn into a question mark, which keeps the field on one line.
    record.text(0, "a<b>&c\nd\x1b");
    record.text(1, "not a number"); // a text for an int field is refused
    // Comes after the text for field 0, so the text surviving in the output shows that the number
    // was refused.
    record.integer(0, 7);           // and a number for a string field
    record.integer(1, -3);
    record.boolean(2, true);
    TextCapture capture;
    record.write();
    EXPECT_EQ(capture.text(), "<structure typeName=\"Thing\">\n"
                              "<field name=\"Name\"><string>a&lt;b>&amp;c?d?</string></field>\n"
                              "<field name=\"Count\"><int>-3</int></field>\n"
                              "<field name=\"On\"><bool>true</bool></field>\n"
                              "</structure>\n");
    // Clearing resets the values but not the shape: the fields are still written, as an empty
    // string, 0 and false.
    record.clear();
    TextCapture empty;
    record.write();
    EXPECT_EQ(empty.text(), "<structure typeName=\"Thing\">\n"
                            "<field name=\"Name\"><string></string></field>\n"
                            "<field name=\"Count\"><int>0</int></field>\n"
                            "<field name=\"On\"><bool>false</bool></field>\n"
                            "</structure>\n");
}

} // namespace
