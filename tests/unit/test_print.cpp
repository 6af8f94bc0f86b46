/*
 * Checks the writer that turns text into XML character data, by capturing what it prints and
 * comparing it byte for byte. Table rows cover single calls: markup escaped, refused control bytes
 * and broken UTF-8 replaced by "?". The later tests cover what the writer remembers from one call
 * to the next, which is the run of closing brackets and an unfinished UTF-8 sequence, and how the
 * envelope's head and tail end that state. The last ones cover formatting and the cut of an
 * oversized value.
 */
#include <gtest/gtest.h>

#include <string>

#include "capture.h"
#include "frame/print.h"

namespace {

// Both sides are std::string and not C strings because an input may hold a zero byte.
struct EscapeCase {
    std::string in;
    std::string out;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter.
// Only the input is printed, with its unprintable bytes escaped.
void PrintTo(const EscapeCase &c, std::ostream *os) {
    *os << ::testing::PrintToString(c.in);
}

class TextWriterEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(TextWriterEscape, WritesValidCharacterData) {
    TextCapture capture;
    korvel_WriteText(GetParam().in.data(), GetParam().in.size());
    EXPECT_EQ(capture.text(), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, TextWriterEscape,
    ::testing::Values(EscapeCase{"SFF-8431 (8/4/2G Independent Rx & Tx Rate_select)",
                                 "SFF-8431 (8/4/2G Independent Rx &amp; Tx Rate_select)"},
                      EscapeCase{"a<b>c", "a&lt;b>c"}, EscapeCase{"&&<<", "&amp;&amp;&lt;&lt;"},
                      EscapeCase{"tab\tand\nline", "tab\tand\nline"},
                      EscapeCase{std::string("n\0ul\x01\x1f\x7f\r", 8), "n?ul??\x7f\r"},
                      // Well-formed UTF-8 stands; every byte of a broken or refused
                      // sequence becomes "?".
                      EscapeCase{"\xc3\xa9\xff", "\xc3\xa9?"},
                      EscapeCase{"\xe2\x82\xac \xf0\x9f\x98\x80", "\xe2\x82\xac \xf0\x9f\x98\x80"},
                      EscapeCase{"\xc0\x80\xc1\xbf", "????"},                    // overlong
                      EscapeCase{"\xe0\x9f\xbf", "???"},                         // overlong
                      EscapeCase{"\xed\xa0\x80", "???"},                         // surrogate
                      EscapeCase{"\xf4\x90\x80\x80\xf5", "?????"},               // beyond U+10FFFF
                      EscapeCase{"\xef\xbf\xbe\xef\xbf\xbd", "???\xef\xbf\xbd"}, // U+FFFE
                      EscapeCase{"\xe2\x82<", "??&lt;"},                         // cut short
                      // C1 controls (CSI U+009B, U+0080, U+009F) each byte "?"; their
                      // neighbours U+007F and U+00A0 stand.
                      EscapeCase{"\xc2\x9b"
                                 "31m\xc2\x80\xc2\x9f",
                                 "??31m????"},
                      EscapeCase{"\x7f\xc2\xa0\xc2\xbf", "\x7f\xc2\xa0\xc2\xbf"},
                      EscapeCase{"\xc2\x9b\xc2\xa0", "??\xc2\xa0"}, EscapeCase{"x]]>y", "x]]&gt;y"},
                      EscapeCase{"]]]>", "]]]&gt;"}, EscapeCase{"]>]]?>", "]>]]?>"},
                      EscapeCase{"] ]>", "] ]>"}, EscapeCase{"]]\x01>", "]]?>"}));

// The second print starts with ">" after two brackets from the first. The "]" that ends it joins
// the one that opens the third, so that ">" is escaped as well.
TEST(TextWriter, ClosingSequenceAcrossTwoPrintsIsBroken) {
    TextCapture capture;
    korvel_Print("end]]");
    korvel_Print(">next]");
    korvel_Print("]>");
    EXPECT_EQ(capture.text(), "end]]&gt;next]]&gt;");
}

TEST(TextWriter, SequenceAcrossTwoPrintsStandsAndAnUnfinishedOneEndsAsQuestionMarks) {
    TextCapture capture;
    korvel_Print("caf\xc3");
    korvel_Print("\xa9 \xe2\x82");
    korvel_Print("\xac");
    korvel_Print("\xc2");
    korvel_Print("\x9b");
    korvel_Print(" \xf0\x9f");
    korvel_WriteEnvelopeTail();
    EXPECT_EQ(capture.text(), "caf\xc3\xa9 \xe2\x82\xac?? ?"
                              "?</string>\n</output>\n");
}

// The ">" printed after the new head stands unescaped: the "]]" from before the tail no longer
// counts.
TEST(TextWriter, EnvelopeIsRawAndResetsBracketState) {
    TextCapture capture;
    korvel_Print("]]");
    korvel_WriteEnvelopeTail();
    korvel_WriteEnvelopeHead();
    korvel_Print(">");
    EXPECT_EQ(capture.text(), "]]</string>\n</output>\n"
                              "<?xml version=\"1.0\"?><output xmlns:esxcli=\"acme\">\n<string>\n>");
}

TEST(TextWriter, FormatsAndLineFormAppendsOneLineFeed) {
    TextCapture capture;
    korvel_Print("Status: %d,\n", -1);
    // Escaping runs on the formatted result, so the "<" from the argument and the "&" of the
    // format string are both escaped.
    korvel_PrintLine("%s & %u", "a<b", 7u);
    korvel_Print("no end");
    EXPECT_EQ(capture.text(), "Status: -1,\na&lt;b &amp; 7\nno end");
}

// Pins a range and not the exact limit: at least 200 KiB must come out of a 300 KiB value, but
// less than the value itself.
TEST(TextWriter, HugeValueIsCutNotOverrun) {
    TextCapture capture;
    std::string huge(300 * 1024, 'v');
    korvel_Print("ERROR: Device %s is not supported!\n", huge.c_str());
    const std::string &out = capture.text();
    ASSERT_GE(out.size(), 200u * 1024);
    EXPECT_LT(out.size(), huge.size());
    EXPECT_EQ(out.rfind("ERROR: Device vvv", 0), 0u);
    // Index 14 is the first "v" after "ERROR: Device ". Nothing but "v" may follow, so the cut
    // drops the rest of the format and adds no mark of its own.
    EXPECT_EQ(out.find_first_not_of('v', 14), std::string::npos);
}

} // namespace
