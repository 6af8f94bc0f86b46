// Replies and command lines with hostile contents: the document stays well-formed (the
// harness parses every one), texts stay inside their fields, nothing crashes.

#include "harness.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

const std::string kHeader = "vmnic    Requested FEC  FEC\n-------  -------------  -----\n";
const std::string kNotFound = "ERROR: Vmnic specified doesn't exist or is unsupported\n";

// The loop variable is unsigned so that bytes from 0x80 up give an index of 0 to 15; a signed char
// would shift to a negative one.
std::string hex(const std::string &bytes) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (unsigned char x : bytes) {
        s += d[x >> 4];
        s += d[x & 15];
    }
    return s;
}

// Writes exactly the given bytes at offset 10 and adds no NUL, so a caller that wants the name to
// end inside its field must append one.
json nameReply(const std::string &portName, const std::string &bytes) {
    return {{"callback", 16},
            {"sub", 8},
            {"port", portName},
            {"writes", {{{"at", 10}, {"hex", hex(bytes)}}}}};
}

// 94 bytes at the name's offset, no NUL among them: markup, control and high bytes (a
// well-formed UTF-8 character among broken ones), and "]]>" both within the 9 kept
// characters and beyond them.
const std::string kFirst9 = std::string("v&<]]>x\x01y", 9);
const std::string kLongName =
    kFirst9 + "\t\r\n\x1b[31m\x80\xc3\xa9\xff]]]>&amp;\x7f" + std::string(63, 'Z');
// The expected escaping: & and < become entities, > does so here because it follows ]], and the
// control byte 0x01, which XML cannot hold, becomes a question mark.
const std::string kFirst9Out = "v&amp;&lt;]]&gt;x?y";
// Tab, CR, LF, 0x7f and the valid pair c3 a9 pass through, while the lone 0x80 and 0xff are
// replaced. The driver's literal &amp; is escaped once more, so a parser gives back the same five
// characters.
const std::string kLongNameOut =
    kFirst9Out + "\t\r\n?[31m?\xc3\xa9?]]]&gt;&amp;amp;\x7f" + std::string(63, 'Z');
const std::string kWarning =
    "WARNING: " + kLongNameOut + " name was truncated to " + kFirst9Out + "\n";

// The long-name rule is appended after the caller's rules, so the argument has to be an array, as
// the empty default is.
json longNameHost(json rules = json::array()) {
    json host = {{"families",
                  {{"tolvn", {{"ports", {port("vmnic0", 0, 1, 1)}}}},
                   {"solq", {{"ports", {port("vmnic2", 2, 2, 2)}}}}}},
                 {"rules", rules}};
    host["rules"].push_back(nameReply("vmnic2", kLongName));
    return host;
}

TEST(Hostile, NameFillingItsWholeFieldWithoutNul) {
    // Guards the test's own premise: a shorter name would leave room in the field and no longer
    // test the missing terminator.
    ASSERT_EQ(kLongName.size(), 94u);
    Outcome list = run(longNameHost(), {"korvel.fec.list"});
    // The kept name has nine bytes and overruns the seven-column field, so it gets no padding. The
    // next column is 15 wide: nine spaces before RS-FEC, two before FC-FEC/BASE-R.
    expectRun(list,
              kWarning + kHeader + "\n vmnic0         RS-FEC  RS-FEC\n" + "\n" + kFirst9Out +
                  "  FC-FEC/BASE-R  FC-FEC/BASE-R\n",
              0);
    // What esxcli reads back is the text as the driver gave it, save the unsafe bytes.
    EXPECT_NE(list.text.find("v&<]]>x?y"), std::string::npos) << list.text;

    // The row keeps the first nine bytes, and is found by exactly those.
    Outcome get =
        run(longNameHost({{{"callback", 16}, {"sub", 4}, {"port", "vmnic2"}, {"status", 4}}}),
            {"korvel.fec.get", "-n", kFirst9});
    expectRun(get, kWarning + "ERROR: Device " + kFirst9Out + " is not supported!\n", 4);
    // One request to device 2 shows that the nine-byte name matched its row; a miss would have
    // printed kNotFound.
    ASSERT_EQ(commandCalls(get).size(), 1u);
    EXPECT_EQ(commandCalls(get)[0].device, devId(2));
}

TEST(Hostile, RowNamesWithMarkupAndControlBytes) {
    const struct {
        // The entry holding c, 0x01 and d is split into two literals because the d would otherwise
        // be read as part of the hex escape.
        std::string bytes;
        // Padding counts raw bytes: a&b has three and gets four spaces although its escaped form
        // is longer, and the five-byte name with two accented letters gets two.
        std::string shown; // in the 7-column field, padded before escaping
    } names[] = {
        {"a&b", "    a&amp;b"},
        {"<x>", "    &lt;x>"},
        {"]]>", "    ]]&gt;"},
        {"t\tb", "    t\tb"},
        {std::string("c\x01"
                     "d\r",
                     4),
         "   c?d\r"},
        {"\x7f\x80\xff", "    \x7f??"},
        {"\xc3\xa9t\xc3\xa9", "  \xc3\xa9t\xc3\xa9"},
        {"q]]", "    q]]"},
        {"", "       "},
    };
    json ports = json::array();
    json rules = json::array();
    std::string text = kHeader;
    int k = 0;
    for (const auto &n : names) {
        // The placeholder only ties the rule to its port; the row must show the name from the
        // reply.
        const std::string placeholder = "n" + std::to_string(k);
        ports.push_back(port(placeholder, k, 1, 1));
        // The added NUL ends the name. For the empty name it is the only byte written.
        rules.push_back(nameReply(placeholder, n.bytes + std::string(1, '\0')));
        text += "\n" + n.shown + "         RS-FEC  RS-FEC\n";
        ++k;
    }
    Outcome r = run({{"families", {{"tolvn-ens", {{"ports", ports}}}}}, {"rules", rules}},
                    {"korvel.fec.list"});
    expectRun(r, text, 0);
    // Searched in the parsed text, where entities are plain characters again. Names with replaced
    // bytes could not be found there in raw form.
    for (const char *raw : {"a&b", "<x>", "]]>", "t\tb"}) {
        EXPECT_NE(r.text.find(raw), std::string::npos) << raw;
    }
}

TEST(Hostile, RubbishAroundTheFieldsIsIgnored) {
    // With the name at 10, vmnic2 and its NUL take bytes 10 to 16. The fills cover 4 to 9 and 17
    // to 103, right up to both edges, so reading one byte outside the name would show.
    json host = {
        {"families", {{"solq", {{"ports", {port("vmnic2", 2, 3, 1)}}}}}},
        {"rules",
         {{{"callback", 17}, {"writes", {{{"at", 4}, {"fill", 0xff}, {"len", 500}}}}},
          {{"callback", 16},
           {"sub", 8},
           {"writes",
            {{{"at", 4}, {"fill", 0xff}, {"len", 6}}, {{"at", 17}, {"fill", 0xfe}, {"len", 87}}}}},
          {{"callback", 16},
           {"sub", 4},
           {"writes", {{{"at", 12}, {"fill", 0xff}, {"len", 92}}}}}}}};
    Outcome r = run(host, {"korvel.fec.get", "-n", "vmnic2"});
    expectRun(r, "\nRequested FEC Mode: Auto-FEC FEC Mode: RS-FEC\n", 0);
}

TEST(Hostile, FailedOpenRubbishHandleIsNeverUsed) {
    json host = {
        {"families",
         {{"tolvn", {{"open", 3}, {"scribble", true}, {"ports", {port("vmnic0", 0, 1, 1)}}}},
          {"solq", {{"ports", {port("vmnic2", 2, 1, 1)}}}},
          {"tolvn-ens", {{"open", 2}, {"scribble", true}, {"ports", {port("vmnic6", 6, 1, 1)}}}}}}};
    Outcome r = run(host, {"korvel.fec.list"});
    // The two families that fail to open are left out without a message or an error status, and
    // the one that opened is still listed.
    expectRun(r, kHeader + "\n vmnic2         RS-FEC  RS-FEC\n", 0);
    for (const Call &c : r.calls) {
        EXPECT_NE(c.family, "scribbled") << c.kind;
    }
    // The handle that did open must still be released, as the last call of the run.
    EXPECT_EQ(r.calls.back().kind, "destroy");
    EXPECT_EQ(r.calls.back().family, "solq");
}

TEST(Hostile, OptionValuesOfAnyLength) {
    // Near the kernel's limit for one argument (128 KiB).
    const std::string huge(131000, 'a');
    // The piece is seven bytes long, so the loop ends at 131005. That leaves room under 131072 for
    // "RS-FEC" in front and the closing NUL.
    const std::string markup = [] {
        std::string s;
        while (s.size() < 131000) {
            s += "&<]]>\x01\xff";
        }
        return s;
    }();
    const std::string ok = "\nRequested FEC Mode: FC-FEC/BASE-R FEC Mode: FC-FEC/BASE-R\n";
    // Names and modes must match whole: "vmnic2" or "RS-FEC" followed by more text is refused. An
    // unknown command prints an empty document and exits with 0.
    struct Case {
        std::vector<std::string> args;
        std::string text;
        int exit;
    } cases[] = {
        {{"korvel.fec.get", "-n", huge}, kNotFound, 255},
        {{"korvel.fec.get", "-n" + huge}, kNotFound, 255},
        {{"korvel.fec.get", "-n", "vmnic2" + huge}, kNotFound, 255},
        {{"korvel.fec.get", "-n", markup}, kNotFound, 255},
        {{"korvel.fec.set", "-n", huge, "-m", "RS-FEC"}, kNotFound, 255},
        {{"korvel.fec.set", "-n", "vmnic2", "-m", huge},
         "ERROR: Incorrect FEC mode specified\n",
         255},
        {{"korvel.fec.set", "-n", "vmnic2", "-m", "RS-FEC" + markup},
         "ERROR: Incorrect FEC mode specified\n",
         255},
        {{"korvel.fec.AllowNoFECModulesInAuto.on", "-n", markup}, kNotFound, 255},
        {{markup, "-n", "vmnic2"}, "", 0},
    };
    for (const Case &c : cases) {
        // Cut short so that a failure message does not carry 131000 characters. Each case needs at
        // least two arguments for this line.
        SCOPED_TRACE(c.args[0].substr(0, 40) + " " + c.args[1].substr(0, 20));
        Outcome r = run(demoHost(), c.args);
        expectRun(r, c.text, c.exit);
        EXPECT_TRUE(commandCalls(r).empty());
    }

    Outcome placeholder = run(demoHost(), {"korvel.fec.get", "-n", "vmnic2"}, markup);
    expectRun(placeholder, ok, 0);

    std::vector<std::string> many = {"korvel.fec.get"};
    for (int i = 0; i < 2000; ++i) {
        many.insert(many.end(), {"-n", "vmnic" + std::to_string(i)});
    }
    // The last -n wins over the 2000 before it, and the unknown -q earns a message on standard
    // error without stopping the command.
    many.insert(many.end(), {"-q", "-n", "vmnic2"});
    Outcome last = run(demoHost(), many);
    expectRun(last, ok, 0, "korvel.fec.get: invalid option -- 'q'\n");
}

} // namespace
} // namespace e2e
