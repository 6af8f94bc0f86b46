// korvel-sff's JSON writer against nlohmann's dump(-1) of the same values: scripts compared
// its documents byte for byte when they were built as trees, and they must stay the same.
#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "json_form.h"
#include "json_writer.h"

namespace {

using ordered = nlohmann::ordered_json;

std::string korvel_TestDumped(const ordered &value) {
    return value.dump(-1, ' ', false, ordered::error_handler_t::replace);
}

TEST(SffJsonWriter, NumbersAsNlohmannWritesThem) {
    const double numbers[] = {0.0,
                              -0.0,
                              1.0,
                              -1.0,
                              0.1,
                              0.1 + 0.2,
                              1e-05,
                              1e-04,
                              0.00123,
                              123456.75,
                              1e15,
                              1e16,
                              1e17,
                              1.5e21,
                              -40.0,
                              -2.5e-300,
                              DBL_MIN,
                              DBL_MAX,
                              DBL_TRUE_MIN,
                              25.5 * 1.8 + 32,
                              10.0 * log10(0.0001),
                              3.3,
                              NAN,
                              INFINITY,
                              -INFINITY};
    for (double n : numbers) {
        SCOPED_TRACE(n);
        std::string text;
        {
            JsonWriter out(text);
            out.number(n);
        }
        EXPECT_EQ(text, korvel_TestDumped(ordered(n)));
    }
    const int64_t integers[] = {0, -1, 7, std::numeric_limits<int64_t>::min(),
                                std::numeric_limits<int64_t>::max()};
    for (int64_t n : integers) {
        std::string text;
        JsonWriter(text).integer(n);
        EXPECT_EQ(text, korvel_TestDumped(ordered(n)));
    }
    for (uint64_t n : {uint64_t{0}, uint64_t{10}, std::numeric_limits<uint64_t>::max()}) {
        std::string text;
        JsonWriter(text).unsignedInteger(n);
        EXPECT_EQ(text, korvel_TestDumped(ordered(n)));
    }
}

TEST(SffJsonWriter, StringsEscapedAsNlohmannEscapesThem) {
    std::string every;
    for (int c = 1; c < 0x80; ++c) {
        every.push_back(static_cast<char>(c));
    }
    for (const std::string &s : {std::string(), every, std::string("a\"b\\c\n\td\r\x7f")}) {
        std::string text;
        JsonWriter(text).string(s);
        EXPECT_EQ(text, korvel_TestDumped(ordered(s)));
    }
    // A module text written plain is korvel_PlainText's text, escaped.
    std::string bytes;
    for (int c = 1; c < 0x100; ++c) {
        bytes.push_back(static_cast<char>(c));
    }
    std::string plain;
    JsonWriter(plain).plainString(bytes.c_str());
    EXPECT_EQ(plain, korvel_TestDumped(ordered(korvel_PlainText(bytes.c_str()))));
    // A byte that is no ASCII (none of its texts has one) still leaves valid UTF-8.
    std::string stray;
    JsonWriter(stray).string("x\xffy");
    EXPECT_EQ(stray, korvel_TestDumped(ordered("x\xffy")));
}

// Members and elements separated as the tree's dump separates them, at every depth, and the
// bytes passed on through a FILE in pieces whatever the size of the document.
TEST(SffJsonWriter, NestingAndCommasThroughAFile) {
    ordered want = ordered::array();
    FILE *file = tmpfile();
    ASSERT_NE(file, nullptr);
    {
        JsonWriter out(file);
        out.beginArray();
        for (int i = 0; i < 3000; ++i) {
            out.beginObject();
            out.key("i");
            out.integer(i);
            out.key("empty");
            out.beginArray();
            out.endArray();
            out.key("nested");
            out.beginObject();
            out.key("list");
            out.beginArray();
            out.null();
            out.boolean(true);
            out.boolean(false);
            out.string("s");
            out.beginObject();
            out.endObject();
            out.endArray();
            out.endObject();
            out.endObject();
            want.push_back(
                {{"i", i},
                 {"empty", ordered::array()},
                 {"nested", {{"list", {nullptr, true, false, "s", ordered::object()}}}}});
        }
        out.endArray();
        EXPECT_TRUE(out.flush());
    }
    std::string text;
    rewind(file);
    char piece[4096];
    size_t n;
    while ((n = fread(piece, 1, sizeof piece, file)) > 0) {
        text.append(piece, n);
    }
    fclose(file);
    EXPECT_GT(text.size(), 64u * 1024); // more than its buffer holds
    EXPECT_EQ(text, korvel_TestDumped(want));
}

} // namespace
