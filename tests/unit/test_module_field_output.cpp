// The field line, the bounded scratch buffer, the code form and fixed-width text fields.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "capture.h"
#include "module/field_output.h"
#include "module/sfp_decoder.h"
#include "module_fixture.h"

namespace {

// Pins the text form of module fields: a tab, the label padded to 35 columns, a colon, a space and
// the value. Most tests put a FieldWriter over a sink and a scratch buffer the caller owns, then
// compare what a TextCapture collected, which has to exist before the first print. The last two go
// through korvel_DecodeSfpModule, where XML escaping and the null image show.
TEST(ModuleFieldOutput, LabelIsPaddedToThirtyFiveOrPrintedWhole) {
    TextCapture capture;
    korvel_PrintField(korvel_Print, "Identifier", "x");
    korvel_PrintField(korvel_Print, std::string(35, 'L').c_str(), "y");
    korvel_PrintField(korvel_Print, std::string(40, 'M').c_str(), "");
    EXPECT_EQ(capture.text(), "\tIdentifier                         : x\n\t" +
                                  std::string(35, 'L') + ": y\n\t" + std::string(40, 'M') + ": \n");
}

TEST(ModuleFieldOutput, FormattedValuesAreCutAtTwoHundredFiftyFour) {
    TextCapture capture;
    char scratch[kScratchSize];
    // Filling the buffer first proves that the two zeros checked below are written by the
    // FieldWriter constructor.
    memset(scratch, 'z', sizeof scratch);
    TextFieldSink sink;
    FieldWriter out(sink, scratch);
    EXPECT_EQ(scratch[0], 0);
    EXPECT_EQ(scratch[kScratchSize - 1], 0);
    const std::string longValue(300, 'v');
    out.format("Long", "%s", longValue.c_str());
    EXPECT_EQ(capture.text(), korvel_TestField("Long", std::string(254, 'v')));
}

TEST(ModuleFieldOutput, CodeFormShowsTheRawByteInLowerCase) {
    TextCapture capture;
    char scratch[kScratchSize];
    TextFieldSink sink;
    FieldWriter out(sink, scratch);
    out.code("Identifier", 0xFF, "Unknown");
    out.code("Connector", 0x0A, "LSG");
    EXPECT_EQ(capture.text(), korvel_TestField("Identifier", "0xff (Unknown)") +
                                  korvel_TestField("Connector", "0x0a (LSG)"));
}

TEST(ModuleFieldOutput, TextFieldEndsAtItsFirstZeroOrItsWidth) {
    // The values with an embedded zero are built with an explicit length of 8, since a plain
    // literal would end at that zero and leave a field of 2 or 0 bytes.
    struct Case {
        std::string bytes; // the field, 8 bytes
        std::string value;
    } cases[] = {
        {"ABCDEFGH", "ABCDEFGH"},
        {"AB      ", "AB      "},
        {std::string("AB\0DEFGH", 8), "AB"},
        {std::string("\0BCDEFGH", 8), ""},
    };
    for (const Case &c : cases) {
        TextCapture capture;
        char scratch[kScratchSize];
        TextFieldSink sink;
        FieldWriter out(sink, scratch);
        // A text from the previous field must not show through a shorter one.
        out.format("Before", "%s", "0123456789abcdef");
        Image field(c.bytes.begin(), c.bytes.end());
        field.push_back('!'); // the next field's byte is never part of this one
        // The image is 9 bytes long here, so ABCDEFGH has to be stopped by the width of 8 and not
        // by the image's end.
        out.textField("Date code", ModuleImage{field.data(), field.size()}, 0, 8);
        EXPECT_EQ(capture.text(), korvel_TestField("Before", "0123456789abcdef") +
                                      korvel_TestField("Date code", c.value));
    }
}

// A field the image ends inside is cut at the image's end; one beyond it is empty.
TEST(ModuleFieldOutput, TextFieldStopsAtTheImageEnd) {
    const Image bytes = {'V', 'O', 'R', 'K', 'A'};
    const struct {
        size_t at;
        const char *value;
    } cases[] = {{0, "VORKA"}, {3, "KA"}, {5, ""}, {9, ""}};
    for (const auto &c : cases) {
        TextCapture capture;
        char scratch[kScratchSize];
        TextFieldSink sink;
        FieldWriter out(sink, scratch);
        // The width of 16 exceeds the 5-byte image at every offset: 3 leaves two bytes, 5 is
        // exactly the end, and 9 lies past it, where an unchecked length minus offset would wrap
        // around.
        out.textField("Vendor name", ModuleImage{bytes.data(), bytes.size()}, c.at, 16);
        EXPECT_EQ(capture.text(), korvel_TestField("Vendor name", c.value)) << c.at;
    }
}

// Through the tool's writer a module text is XML character data.
TEST(ModuleFieldOutput, VendorNameIsEscapedByTheWriter) {
    Image image = korvel_TestImage({{0, 0x03}, {13, 0x06}});
    korvel_TestPut(image, 20, "A&B <Optics>    ");
    TextCapture capture;
    korvel_DecodeSfpModule(image.data());
    const std::string &text = capture.text();
    // The > stays as it is, and the four spaces that fill the 16-byte name are kept.
    EXPECT_NE(text.find(korvel_TestField("Vendor name", "A&amp;B &lt;Optics>    ")),
              std::string::npos)
        << text;
    // This ampersand comes from the decoder's own wording for code 0x06, so escaping covers more
    // than the bytes read from the module.
    EXPECT_NE(
        text.find(korvel_TestField("Rate Identifier",
                                   "0x06 (SFF-8431 (8/4/2G Independent Rx &amp; Tx Rate_select))")),
        std::string::npos)
        << text;
}

TEST(ModuleFieldOutput, MissingImageIsOneLine) {
    TextCapture capture;
    korvel_DecodeSfpModule(nullptr);
    EXPECT_EQ(capture.text(), "ERROR: Missing input parameter\n");
}

} // namespace
