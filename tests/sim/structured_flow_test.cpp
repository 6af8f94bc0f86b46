// The structured commands on the simulated demo host through korvel-sim esxcli, in every
// formatter, and a failing port by fault injection.
#include "simhost_test.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <sys/stat.h>

namespace simtest {
namespace {

// Every word is passed after the --tool option, so global options such as --formatter must come
// first in `words`, ahead of the namespace and command. The exit status isn't checked here;
// callers that expect a refusal read it themselves.
Process esxcli(const TempState &state, const std::vector<std::string> &words) {
    std::vector<std::string> args{"esxcli", "--tool", KORVELCLI_PATH};
    args.insert(args.end(), words.begin(), words.end());
    return sim(state, args);
}

// std::getline drops the newline and adds no empty entry after a final one, so "a\nb\n" gives two
// lines. The row counts below rely on this. A blank line in the middle is kept as an empty string.
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// The json formatter is refused without --debug, hence the extra option. The status check is an
// EXPECT because gtest's ASSERT macros can't be used in a function that returns a value. With
// exceptions off, output that isn't JSON comes back as a discarded value, for which is_array() is
// false.
nlohmann::json jsonOf(const TempState &state, const std::vector<std::string> &command) {
    std::vector<std::string> words{"--debug", "--formatter=json"};
    words.insert(words.end(), command.begin(), command.end());
    Process p = esxcli(state, words);
    EXPECT_EQ(p.status, 0) << p.err;
    return nlohmann::json::parse(p.out, nullptr, false);
}

TEST(StructuredFlow, TheDemoHostsVerdicts) {
    TempState state;
    const nlohmann::json rows = jsonOf(state, {"korvel", "module", "diag", "list"});
    ASSERT_TRUE(rows.is_array());
    std::map<std::string, nlohmann::json> byPort;
    for (const auto &row : rows) {
        // A repeated port name would overwrite its earlier row, so the size check below proves
        // seven distinct ports and not just seven rows.
        byPort[row["Vmnic"]] = row;
    }
    ASSERT_EQ(byPort.size(), 7u);
    // This reference stays valid while byPort["..."] is used below, because inserting into a
    // std::map doesn't move its existing elements.
    const nlohmann::json &low = byPort["vmnic6"];
    EXPECT_EQ(low["Health"], "ALARM");
    EXPECT_EQ(low["Alarms"], "Laser rx power low alarm");
    EXPECT_EQ(low["RxPowerMindBm"], "-15.99");
    EXPECT_EQ(low["RxPowerLowAlarmdBm"], "-13.90");
    // The margin is a string in the JSON, so it is converted before the comparison. It is negative
    // because -15.99 lies under the -13.90 threshold. The two printed values differ by -2.09,
    // while the table row checked further down shows -2.08, so the margin can't be rebuilt exactly
    // from the printed values.
    EXPECT_LT(std::stod(low["RxMargindB"].get<std::string>()), 0.0);
    EXPECT_NE(low["Reason"].get<std::string>().find("low alarm threshold -13.90 dBm"),
              std::string::npos);
    EXPECT_EQ(byPort["vmnic3"]["Health"], "NOT MONITORED");
    // A reading that isn't available is an empty string; the key stays in the row, so scripts find
    // the same fields for this port.
    EXPECT_EQ(byPort["vmnic3"]["TemperatureC"], "");
    EXPECT_EQ(byPort["vmnic3"]["RxPowerLowAlarmdBm"], "");
    EXPECT_EQ(byPort["vmnic5"]["Health"], "NO MODULE");
    EXPECT_EQ(byPort["vmnic5"]["Module"], "None");
    EXPECT_EQ(byPort["vmnic2"]["Health"], "OK");
    // Lanes is a JSON number, unlike the readings in dBm, which are strings.
    EXPECT_EQ(byPort["vmnic2"]["Lanes"], 4);
    EXPECT_EQ(byPort["vmnic2"]["Vendor"], "VORKA CORP");

    // -n: that port alone.
    const nlohmann::json one = jsonOf(state, {"korvel", "module", "diag", "list", "-n", "vmnic6"});
    // The result is still an array when one port is named, and its single row must equal the full
    // list's row in every field.
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], low);
}

// A small descriptor and a stand-in tool that prints a given document, so that each rule of
// esxcli's formatters is seen on a document made to show it.
class FormatterBench {
  public:
    FormatterBench() : tool_(state_.dir() + "/tool"), descriptor_(state_.dir() + "/d.xml") {
        // The script ignores its arguments, so whichever command is asked for, it prints the file
        // that show() wrote last. Because of exec, cat's exit status becomes the tool's own, and
        // the quotes keep a directory name with spaces in one piece.
        writeFile(tool_, "#!/bin/sh\nexec cat \"" + state_.dir() + "/document\"\n");
        chmod(tool_.c_str(), 0755);
        // The declared order (Name, PartNumber, Count, On, Note) differs from the sorted one
        // (Count, Name, Note, On, PartNumber), so the expected texts can tell which of the two a
        // formatter used.
        const std::string structure =
            "<output-spec><list type=\"structure\"><structure typeName=\"T\">"
            "<field name=\"Name\"><string/></field><field name=\"PartNumber\"><string/></field>"
            "<field name=\"Count\"><int/></field><field name=\"On\"><bool/></field>"
            "<field name=\"Note\"><string/></field></structure></list></output-spec>";
        auto command = [](const std::string &path, const std::string &output,
                          const std::string &formats) {
            return "<command path=\"t." + path + "\"><description>d</description><input-spec/>" +
                   output + "<format-parameters>" + formats + "</format-parameters><execute>" +
                   "/opt/tool esxcli t." + path + "</execute></command>";
        };
        // The commands differ in what they exercise: "hinted" ends in a string column and
        // "counted" in an integer one, "plain" has no field hint, and "text" returns a string
        // instead of a list. Hints are keyed by the structure's typeName, and both leave out On,
        // which shows whether a formatter follows the hint.
        writeFile(descriptor_,
                  "<?xml version=\"1.0\"?>\n<plugin "
                  "xmlns=\"http://www.vmware.com/Products/ESX/5.0/esxcli/\"><version>1.0.0</"
                  "version><namespaces><namespace path=\"t\"><description>t</description></"
                  "namespace></namespaces><commands>" +
                      command("hinted", structure,
                              "<formatter>table</formatter><format-parameter "
                              "name=\"fields:T\">Name,Part Number,Count,Note</format-parameter>") +
                      command("counted", structure,
                              "<formatter>table</formatter><format-parameter "
                              "name=\"fields:T\">Name,Count</format-parameter>") +
                      command("plain",
                              "<output-spec><list type=\"structure\"><structure typeName=\"P\">"
                              "<field name=\"RxPowerMindBm\"><string/></field>"
                              "<field name=\"Lane\"><int/></field></structure></list>"
                              "</output-spec>",
                              "<formatter>table</formatter>") +
                      command("text", "<output-spec><string/></output-spec>",
                              "<formatter>simple</formatter>") +
                      "</commands></plugin>\n");
    }

    // What `esxcli [--formatter=F] t COMMAND` shows when the tool prints `body` in its
    // document.
    std::string show(const std::string &formatter, const std::string &command,
                     const std::string &body) {
        // The document is rewritten on each call, so one bench can serve several checks in turn.
        // `body` goes in as it stands and must already be escaped XML.
        writeFile(state_.dir() + "/document",
                  "<?xml version=\"1.0\"?><output xmlns:esxcli=\"acme\">\n" + body + "</output>\n");
        std::vector<std::string> args{"esxcli", "--tool", tool_, "--descriptor", descriptor_};
        // Without the option the formatter named in the descriptor applies: table for the list
        // commands, simple for "text".
        if (!formatter.empty()) {
            args.push_back("--formatter=" + formatter);
        }
        args.push_back("t");
        args.push_back(command);
        Process p = sim(state_, args);
        EXPECT_EQ(p.status, 0) << p.err;
        return p.out;
    }

  private:
    // Members are initialised in this order, and the constructor builds both paths from
    // state_.dir(), so state_ must stay first.
    TempState state_;
    std::string tool_;
    std::string descriptor_;
};

// The texts are inserted without escaping, so a caller writes "a&amp;b" to mean a&b. The fields
// follow the descriptor's declared order; any sorting seen in a result was done by the formatter.
std::string structureT(const std::string &name, const std::string &part, int count, bool on,
                       const std::string &note) {
    return "<structure typeName=\"T\">\n<field name=\"Name\"><string>" + name +
           "</string></field>\n<field name=\"PartNumber\"><string>" + part +
           "</string></field>\n<field name=\"Count\"><int>" + std::to_string(count) +
           "</int></field>\n<field name=\"On\"><bool>" + (on ? "true" : "false") +
           "</bool></field>\n<field name=\"Note\"><string>" + note +
           "</string></field>\n</structure>\n";
}

// An empty argument gives a list element with no structures, which is how the tests express a
// command that found nothing.
std::string listOf(const std::string &structures) {
    return "<list type=\"structure\">\n" + structures + "</list>\n";
}

// The root element is left open here, so each expected text must close both root and output. The
// namespace has no final slash, unlike the one in the bench's descriptor.
const std::string kEsxcliHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                "<output xmlns=\"http://www.vmware.com/Products/ESX/5.0/esxcli\">\n"
                                "<root>\n";

// The table: the hint's fields under its headings, each column as wide as its widest cell,
// integers right-justified, the last column unpadded with dashes as long as its heading when
// it is left-justified, as wide as the column when it holds integers; lines right-trimmed.
// Without a hint every field in the declared order, headed by its name split at each case
// change.
TEST(EsxcliFormatters, Table) {
    FormatterBench bench;
    const std::string doc = listOf(structureT("a", "x,y", 7, true, "say \"hi\"") +
                                   structureT("long name", "", 12345, false, ""));
    // The first column is 9 wide for "long name" and the second 11 for its own heading. Note gets
    // 4 dashes although its widest cell has 8 characters. The last row ends right after 12345,
    // since its empty note leaves only blanks to trim.
    EXPECT_EQ(bench.show("", "hinted", doc), "Name       Part Number  Count  Note\n"
                                             "---------  -----------  -----  ----\n"
                                             "a          x,y              7  say \"hi\"\n"
                                             "long name               12345\n");
    // Here the last column holds integers, so 1234567 widens it to 7: the dashes grow with it and
    // the heading moves right as well.
    EXPECT_EQ(bench.show("", "counted",
                         listOf(structureT("a", "", 1234567, true, "") +
                                structureT("b", "", 2, true, ""))),
              "Name    Count\n"
              "----  -------\n"
              "a     1234567\n"
              "b           2\n");
    // The split goes by letter case alone, so RxPowerMindBm becomes "Rx Power Mind Bm". The demo
    // host's table heads the same property "Rx Power Min (dBm)", which such a split could not
    // produce.
    EXPECT_EQ(
        bench.show("", "plain",
                   listOf("<structure typeName=\"P\">\n<field name=\"RxPowerMindBm\"><string>"
                          "-3.10</string></field>\n<field name=\"Lane\"><int>1</int></field>\n"
                          "</structure>\n")),
        "Rx Power Mind Bm  Lane\n"
        "----------------  ----\n"
        "-3.10                1\n");
    // An empty list: the heading and the dashes.
    EXPECT_EQ(bench.show("", "counted", listOf("")), "Name  Count\n----  -----\n");
}

// xml: esxcli's own document, every field sorted by property whatever the hint says,
// <integer> and <boolean> for the plugin's <int> and <bool>.
TEST(EsxcliFormatters, Xml) {
    FormatterBench bench;
    // The ampersand is decoded on reading and escaped again on writing; escaping the raw text
    // would give &amp;amp; instead. Quotes stay as they are. All five fields appear although the
    // hint of "counted" names two.
    EXPECT_EQ(
        bench.show("xml", "counted", listOf(structureT("a&amp;b", "x,y", 7, true, "say \"hi\""))),
        kEsxcliHead + "   <list type=\"structure\">\n"
                      "      <structure typeName=\"T\">\n"
                      "         <field name=\"Count\">\n"
                      "            <integer>7</integer>\n"
                      "         </field>\n"
                      "         <field name=\"Name\">\n"
                      "            <string>a&amp;b</string>\n"
                      "         </field>\n"
                      "         <field name=\"Note\">\n"
                      "            <string>say \"hi\"</string>\n"
                      "         </field>\n"
                      "         <field name=\"On\">\n"
                      "            <boolean>true</boolean>\n"
                      "         </field>\n"
                      "         <field name=\"PartNumber\">\n"
                      "            <string>x,y</string>\n"
                      "         </field>\n"
                      "      </structure>\n"
                      "   </list>\n"
                      "</root>\n</output>\n");
    EXPECT_EQ(bench.show("xml", "counted", listOf("")),
              kEsxcliHead + "   <list type=\"structure\">\n   </list>\n</root>\n</output>\n");
}

// csv: the hint's fields in its order (sorted without one), a comma after every name and
// value, a value with a comma or a quote quoted with its quotes doubled, a newline as \n.
TEST(EsxcliFormatters, Csv) {
    FormatterBench bench;
    // In the first row the quotes in the note cause the quoting, and the newline becomes a
    // backslash and an n. The second row's note shows that a newline alone doesn't cause quoting.
    // The names are the properties, so the hint's "Part Number" is written PartNumber.
    EXPECT_EQ(bench.show("csv", "hinted",
                         listOf(structureT("a", "x,y", 7, true, "say \"hi\"\nbye") +
                                structureT("b", "", 0, false, "two\nlines"))),
              "Name,PartNumber,Count,Note,\n"
              "a,\"x,y\",7,\"say \"\"hi\"\"\\nbye\",\n"
              "b,,0,two\\nlines,\n");
    // Lane comes first here although it is declared second; the table formatter keeps the declared
    // order for the same command.
    EXPECT_EQ(
        bench.show("csv", "plain",
                   listOf("<structure typeName=\"P\">\n<field name=\"RxPowerMindBm\"><string>"
                          "-3.10</string></field>\n<field name=\"Lane\"><int>1</int></field>\n"
                          "</structure>\n")),
        "Lane,RxPowerMindBm,\n1,-3.10,\n");
    EXPECT_EQ(bench.show("csv", "hinted", listOf("")), "Name,PartNumber,Count,Note,\n");
}

// keyvalue: structure[i].Type.Property.type=value, sorted by property, a newline as \n; an
// empty list is one line.
TEST(EsxcliFormatters, KeyValue) {
    FormatterBench bench;
    // Commas and quotes need no quoting in this form, since the value runs to the end of the line.
    // An empty string still has its line, with nothing after the equals sign, and On appears
    // although the hint omits it.
    EXPECT_EQ(bench.show("keyvalue", "hinted",
                         listOf(structureT("a", "x,y", 7, true, "say \"hi\"\nbye") +
                                structureT("b", "", 0, false, ""))),
              "structure[0].T.Count.integer=7\n"
              "structure[0].T.Name.string=a\n"
              "structure[0].T.Note.string=say \"hi\"\\nbye\n"
              "structure[0].T.On.boolean=true\n"
              "structure[0].T.PartNumber.string=x,y\n"
              "structure[1].T.Count.integer=0\n"
              "structure[1].T.Name.string=b\n"
              "structure[1].T.Note.string=\n"
              "structure[1].T.On.boolean=false\n"
              "structure[1].T.PartNumber.string=\n");
    // The line for an empty list has spaces around its equals sign, which the lines with values
    // don't.
    EXPECT_EQ(bench.show("keyvalue", "hinted", listOf("")), "structure[] = \n");
}

// A string result: the text by default, and as esxcli writes a string under each formatter.
TEST(EsxcliFormatters, StringResult) {
    FormatterBench bench;
    const std::string body = "<string>\nfirst &amp; &lt;second&gt;\nthird, last\n</string>\n";
    // The newline right after the opening tag is dropped, while the one before the closing tag is
    // kept as the end of the last line.
    EXPECT_EQ(bench.show("", "text", body), "first & <second>\nthird, last\n");
    EXPECT_EQ(bench.show("xml", "text", body),
              kEsxcliHead + "   <string>first &amp; &lt;second&gt;\nthird, last\n</string>\n"
                            "</root>\n</output>\n");
    // The whole text is a single value with no heading line, quoted because of the comma in
    // "third, last". Its final newline is written as \n inside the quotes.
    EXPECT_EQ(bench.show("csv", "text", body), "\"first & <second>\\nthird, last\\n\",\n");
    EXPECT_EQ(bench.show("keyvalue", "text", body), "string=first & <second>\\nthird, last\\n\n");
}

// On the demo host: the tables an administrator sees, narrow enough to read, csv with the
// table's fields, and xml and keyvalue with every field for scripts.
TEST(StructuredFlow, TheDemoHostInEveryFormatter) {
    TempState state;
    const struct {
        std::vector<std::string> command;
        const char *heading;
        // Counts the data rows only; the heading and the dashes are added in the check below. The
        // lane list has 6 rows for 7 ports, so its rows don't match the ports one to one.
        size_t rows;
    } tables[] = {
        {{"korvel", "module", "diag", "list"},
         "Vmnic   Module  Vendor      Part Number     Rx Power Min (dBm)  Rx Margin (dB)  "
         "Tx Margin (dB)  Health",
         7},
        {{"korvel", "module", "lane", "list"},
         "Vmnic   Lane  Rx Power (dBm)  Tx Power (dBm)  Tx Bias (mA)  Rx Loss Of Signal  Tx Fault",
         6},
        {{"korvel", "port", "list"},
         "Vmnic   Driver     PCI Address   FEC            Link Privilege  Package Name        "
         "Module  Notes",
         7},
    };
    for (const auto &table : tables) {
        // The trace names the table in a failure message. A failing ASSERT in the loop ends the
        // whole test, so the tables after it are not checked.
        SCOPED_TRACE(table.heading);
        Process p = esxcli(state, table.command);
        ASSERT_EQ(p.status, 0) << p.err;
        const std::vector<std::string> t = lines(p.out);
        ASSERT_EQ(t.size(), 2u + table.rows);
        EXPECT_EQ(t[0], table.heading);
    }
    Process diag = esxcli(state, {"korvel", "module", "diag", "list"});
    for (const std::string &line : lines(diag.out)) {
        EXPECT_LE(line.size(), 120u) << line;
    }
    // Index 8 is the heading, the dashes and then six rows before vmnic6. If the table is shorter,
    // at() throws and the test fails instead of reading past the end.
    EXPECT_EQ(lines(diag.out).at(8),
              "vmnic6  SFP     VORKA CORP  VK-SFP10G-SR    -15.99              "
              "-2.08           4.62            ALARM");

    // csv: the table's fields under their properties.
    Process csv = esxcli(state, {"--formatter=csv", "korvel", "module", "diag", "list"});
    const std::vector<std::string> c = lines(csv.out);
    // One heading and seven rows: csv has no line of dashes, so vmnic5 is at index 6 here. Its
    // five empty fields run from Vendor to TxMargindB.
    ASSERT_EQ(c.size(), 8u);
    EXPECT_EQ(c[0], "Vmnic,Module,Vendor,PartNumber,RxPowerMindBm,RxMargindB,TxMargindB,Health,");
    EXPECT_EQ(c[6], "vmnic5,None,,,,,,NO MODULE,");

    // xml and keyvalue: every field.
    Process xml = esxcli(state, {"--formatter=xml", "korvel", "port", "list"});
    EXPECT_EQ(xml.status, 0);
    // PackageTrackId isn't a column of the port table, so finding it shows that xml ignores the
    // hint. The search text includes the line break and the 12 spaces before the string element,
    // so it depends on the indentation too.
    EXPECT_NE(
        xml.out.find("<field name=\"PackageTrackId\">\n            <string>0x80000008</string>"),
        std::string::npos)
        << xml.out;
    Process kv = esxcli(state, {"--formatter=keyvalue", "korvel", "module", "diag", "list"});
    // The index is the row's position from zero, so 6 is vmnic6 and 2 is vmnic2. The Reason text
    // is matched by its beginning only, while the final newline on the others keeps a value such
    // as 40 from passing for 4.
    for (const char *line : {"structure[6].ModuleDiagnostics.Reason.string=Laser rx power low",
                             "structure[6].ModuleDiagnostics.Health.string=ALARM\n",
                             "structure[2].ModuleDiagnostics.Lanes.integer=4\n"}) {
        EXPECT_NE(kv.out.find(line), std::string::npos) << line;
    }

    // json, table and simple only with --debug, as on a host.
    Process json = esxcli(state, {"--formatter=json", "korvel", "port", "list"});
    EXPECT_EQ(json.status, 1);
    EXPECT_NE(json.err.find("--formatter json"), std::string::npos) << json.err;
    Process simple = esxcli(state, {"--debug", "--formatter=simple", "korvel", "port", "list"});
    EXPECT_EQ(lines(simple.out).at(2), "   PCI Address: 0000:3b:00.0");
}

TEST(StructuredFlow, AFailingPortIsARowWithHealthError) {
    TempState state;
    // Each sim call is given the same state, through which a fault added by one call reaches the
    // later ones. These must succeed, or the checks below would run against a healthy host.
    ASSERT_EQ(sim(state, {"fault", "add", "--port", "vmnic2", "--callback", "18", "--subcommand",
                          "1", "--driver-status", "8", "--always"})
                  .status,
              0);
    // Callback 16 with a first byte of 4 is the request request_cost_test.cpp uses to read the FEC
    // modes, so this fault affects the FEC column of vmnic0.
    ASSERT_EQ(sim(state, {"fault", "add", "--port", "vmnic0", "--callback", "16", "--subcommand",
                          "4", "--driver-status", "4096", "--always"})
                  .status,
              0);
    // jsonOf also expects exit status 0, so a failing port must not fail the command. The row
    // after vmnic2 shows that the list goes on past it.
    const nlohmann::json modules = jsonOf(state, {"korvel", "module", "diag", "list"});
    ASSERT_EQ(modules.size(), 7u);
    EXPECT_EQ(modules[2]["Vmnic"], "vmnic2");
    EXPECT_EQ(modules[2]["Health"], "ERROR");
    EXPECT_EQ(modules[2]["Reason"], "Unable to get/set info from the driver, Status: 8.");
    EXPECT_EQ(modules[3]["Health"], "NOT MONITORED");

    // In this list a failed read blanks its own column and puts the cause in Notes after the
    // column's name, while the rest of the row is still filled in. Status 4096 has a text of its
    // own; status 8 gets the general message with its number.
    const nlohmann::json ports = jsonOf(state, {"korvel", "port", "list"});
    EXPECT_EQ(ports[0]["FEC"], "");
    EXPECT_EQ(ports[0]["Notes"], "FEC: Reset in progress.");
    EXPECT_EQ(ports[0]["LinkPrivilege"], "Enabled");
    EXPECT_EQ(ports[2]["Module"], "");
    EXPECT_EQ(ports[2]["Notes"], "Module: Unable to get/set info from the driver, Status: 8.");
}

} // namespace
} // namespace simtest
