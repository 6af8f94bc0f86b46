// The structured commands on the scripted host: every structure they print is walked against
// the fields and types the plugin descriptor declares, whatever the drivers answer; a port
// that fails is a row, a failure before the listing is one string element.
#include "module_support.h"

#include "frame/structures.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>

namespace e2e {
namespace {

struct Declared {
    std::string typeName;
    std::vector<std::pair<std::string, std::string>> fields; // name, type
    std::vector<std::string> table;                          // fields:<type>, as written
};

std::string attribute(const xmlNode *n, const char *name) {
    xmlChar *v = xmlGetProp(n, reinterpret_cast<const xmlChar *>(name));
    std::string out = v != nullptr ? reinterpret_cast<const char *>(v) : "";
    xmlFree(v);
    return out;
}

std::string content(const xmlNode *n) {
    xmlChar *v = xmlNodeGetContent(n);
    std::string out = v != nullptr ? reinterpret_cast<const char *>(v) : "";
    xmlFree(v);
    return out;
}

std::vector<const xmlNode *> elements(const xmlNode *parent, const char *name = nullptr) {
    std::vector<const xmlNode *> out;
    for (const xmlNode *n = parent->children; n != nullptr; n = n->next) {
        if (n->type == XML_ELEMENT_NODE &&
            (name == nullptr || strcmp(reinterpret_cast<const char *>(n->name), name) == 0)) {
            out.push_back(n);
        }
    }
    return out;
}

std::string nameOf(const xmlNode *n) {
    return reinterpret_cast<const char *>(n->name);
}

// The structured commands of the descriptor the build wrote, with their declared fields.
std::map<std::string, Declared> declaredStructures() {
    std::map<std::string, Declared> out;
    xmlDocPtr doc = xmlReadFile(KORVEL_DESCRIPTOR_PATH, nullptr, XML_PARSE_NONET);
    if (doc == nullptr) {
        ADD_FAILURE() << "cannot read " << KORVEL_DESCRIPTOR_PATH;
        return out;
    }
    for (const xmlNode *commands : elements(xmlDocGetRootElement(doc), "commands")) {
        for (const xmlNode *command : elements(commands, "command")) {
            for (const xmlNode *outputElement : elements(command, "output-spec")) {
                for (const xmlNode *list : elements(outputElement, "list")) {
                    for (const xmlNode *structure : elements(list, "structure")) {
                        Declared d{attribute(structure, "typeName"), {}, {}};
                        for (const xmlNode *f : elements(structure, "field")) {
                            const auto types = elements(f);
                            d.fields.emplace_back(attribute(f, "name"),
                                                  types.empty() ? "" : nameOf(types[0]));
                        }
                        out[attribute(command, "path")] = d;
                    }
                }
            }
            for (const xmlNode *parameters : elements(command, "format-parameters")) {
                for (const xmlNode *p : elements(parameters, "format-parameter")) {
                    auto found = out.find(attribute(command, "path"));
                    if (found != out.end() &&
                        attribute(p, "name") == "fields:" + found->second.typeName) {
                        std::stringstream names(content(p));
                        for (std::string name; std::getline(names, name, ',');) {
                            found->second.table.push_back(name);
                        }
                    }
                }
            }
        }
    }
    xmlFreeDoc(doc);
    return out;
}

// The field names of a structure, in its order.
std::vector<std::string> namesOf(const StructureShape &shape) {
    std::vector<std::string> names;
    for (size_t i = 0; i < shape.count; ++i) {
        names.push_back(shape.fields[i].name);
    }
    return names;
}

// What esxcli makes of a field's name for scripts: letters, digits and '_' alone.
std::string propertyOf(const std::string &name) {
    std::string out;
    for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            out += c;
        }
    }
    return out;
}

// The table shows the fields an administrator looks at first under headings with blanks and
// units, while every property stays the name scripts were given: each heading strips to a
// declared field, and the descriptor declares exactly the structure's fields, in its order.
TEST(StructuredCommands, TableHeadingsStripToTheFixedProperties) {
    const std::map<std::string, std::vector<std::string>> properties = {
        {"korvel.module.diag.list", namesOf(kModuleDiagnosticsStructure)},
        {"korvel.module.lane.list", namesOf(kModuleLaneStructure)},
        {"korvel.port.list", namesOf(kPortStructure)},
    };
    const auto declared = declaredStructures();
    ASSERT_EQ(declared.size(), properties.size());
    for (const auto &[command, d] : declared) {
        SCOPED_TRACE(command);
        std::vector<std::string> names;
        for (const auto &field : d.fields) {
            names.push_back(field.first);
            EXPECT_EQ(propertyOf(field.first), field.first);
        }
        EXPECT_EQ(names, properties.at(command));
        ASSERT_FALSE(d.table.empty());
        size_t last = 0;
        for (const std::string &heading : d.table) {
            const auto at = std::find(names.begin(), names.end(), propertyOf(heading));
            ASSERT_NE(at, names.end()) << heading;
            // In the declared order, each once.
            const size_t index = static_cast<size_t>(at - names.begin()) + 1;
            EXPECT_GT(index, last) << heading;
            last = index;
        }
    }
    EXPECT_EQ(
        declared.at("korvel.module.diag.list").table,
        (std::vector<std::string>{"Vmnic", "Module", "Vendor", "Part Number", "Rx Power Min (dBm)",
                                  "Rx Margin (dB)", "Tx Margin (dB)", "Health"}));
}

using Row = std::map<std::string, std::string>;

// Fractional numbers are strings of fixed decimals; which, the field's unit says.
int decimalsOf(const std::string &field) {
    static const std::regex two("(TemperatureC|dBm|dB)$");
    static const std::regex four("(VoltageV|mA)$");
    if (field == "TxBiasmA") { // a lane's bias, in the list of lanes
        return 3;
    }
    if (std::regex_search(field, two)) {
        return 2;
    }
    return std::regex_search(field, four) ? 4 : -1;
}

// Walks a document: <output> holding one list of structures of the declared type, each with
// every declared field once, in order, with a value of its type. Returns the rows.
std::vector<Row> walk(const std::string &document, const Declared &d) {
    std::vector<Row> rows;
    xmlDocPtr doc = xmlReadMemory(document.data(), static_cast<int>(document.size()), "out.xml",
                                  nullptr, XML_PARSE_NONET);
    if (doc == nullptr) {
        ADD_FAILURE() << "not well-formed:\n" << document;
        return rows;
    }
    const xmlNode *root = xmlDocGetRootElement(doc);
    const auto body = elements(root);
    EXPECT_EQ(nameOf(root), "output");
    EXPECT_EQ(body.size(), 1u) << document;
    if (body.size() == 1 && nameOf(body[0]) == "list") {
        EXPECT_EQ(attribute(body[0], "type"), "structure");
        for (const xmlNode *s : elements(body[0])) {
            EXPECT_EQ(nameOf(s), "structure");
            EXPECT_EQ(attribute(s, "typeName"), d.typeName);
            const auto fields = elements(s);
            EXPECT_EQ(fields.size(), d.fields.size()) << document;
            Row row;
            for (size_t i = 0; i < fields.size() && i < d.fields.size(); ++i) {
                const auto &[name, type] = d.fields[i];
                EXPECT_EQ(attribute(fields[i], "name"), name);
                const auto values = elements(fields[i]);
                EXPECT_EQ(values.size(), 1u) << name;
                if (values.size() != 1) {
                    continue;
                }
                EXPECT_EQ(nameOf(values[0]), type) << name;
                const std::string v = content(values[0]);
                if (type == "int") {
                    EXPECT_TRUE(std::regex_match(v, std::regex("-?[0-9]+"))) << name << "=" << v;
                } else if (type == "bool") {
                    EXPECT_TRUE(v == "true" || v == "false") << name << "=" << v;
                }
                for (unsigned char c : v) {
                    EXPECT_TRUE(c >= 0x20 && c != 0x7f) << name << " holds a control byte";
                }
                const int decimals = decimalsOf(name);
                if (decimals > 0 && !v.empty()) {
                    const std::regex fixed("-?[0-9]+\\.[0-9]{" + std::to_string(decimals) + "}");
                    EXPECT_TRUE(std::regex_match(v, fixed)) << name << "=" << v;
                    EXPECT_FALSE(v[0] == '-' && v.find_first_not_of("-0.") == std::string::npos)
                        << name << "=" << v << ": a negative zero";
                }
                row[name] = v;
            }
            rows.push_back(row);
        }
    } else {
        ADD_FAILURE() << "no list of structures:\n" << document;
    }
    xmlFreeDoc(doc);
    return rows;
}

void put16(Bytes &image, size_t at, unsigned value) {
    image.at(at) = static_cast<uint8_t>(value >> 8);
    image.at(at + 1) = static_cast<uint8_t>(value);
}

void putText(Bytes &image, size_t at, const std::string &text) {
    for (size_t i = 0; i < text.size(); ++i) {
        image.at(at + i) = static_cast<uint8_t>(text[i]);
    }
}

// An SFP with diagnostics, alarm flags and thresholds.
Bytes goodSfp() {
    Bytes image(512, 0);
    image[0] = 0x03;
    putText(image, 20, "VORKA CORP      ");
    putText(image, 40, "VK-SFP10G-SR    ");
    putText(image, 68, "SN1             ");
    image[92] = 0x68;
    image[93] = 0x80;
    put16(image, 256 + 32, 10000); // Rx power high alarm 1 mW
    put16(image, 256 + 34, 400);   // low alarm 0.04 mW
    put16(image, 256 + 36, 8000);
    put16(image, 256 + 38, 800); // low warning 0.08 mW
    put16(image, 256 + 96, 0x1980);
    put16(image, 256 + 98, 33000);
    put16(image, 256 + 100, 3000);
    put16(image, 256 + 102, 5000);
    put16(image, 256 + 104, 4000);
    return image;
}

// Markup and control bytes in the texts, and an external calibration whose Rx power
// constants are no numbers (and whose slopes are the largest there are).
Bytes hostileSfp() {
    Bytes image = goodSfp();
    putText(image, 20, "<b>&\x01\x1b[1m]]>");
    putText(image, 40, "\"quoted\",\n\t\x7f");
    image[92] = 0x58;
    for (size_t at = 256 + 56; at < 256 + 92; ++at) {
        image[at] = 0xff; // float NaN, slopes and offsets of all ones
    }
    return image;
}

// A QSFP with its upper page torn: 0xff everywhere past the lower page.
Bytes damagedQsfp() {
    Bytes image(640, 0xff);
    image[0] = 0x11;
    image[2] = 0x00;
    return image;
}

json hostileHost() {
    json rules = {moduleReply("vmnic0", 512, 1, goodSfp()),
                  moduleReply("vmnic1", 512, 1, hostileSfp()),
                  moduleReply("vmnic2", 640, 0, damagedQsfp()),
                  moduleReply("vmnic3", 100, 0, damagedQsfp()),
                  {{"callback", 18}, {"sub", 1}, {"port", "vmnic6"}, {"status", 8}},
                  {{"callback", 16}, {"sub", 4}, {"port", "vmnic2"}, {"status", 16}},
                  {{"callback", 16}, {"sub", 7}, {"port", "vmnic0"}, {"ret", 5}},
                  {{"callback", 18},
                   {"sub", 2},
                   {"port", "vmnic3"},
                   {"status", 0},
                   {"writes",
                    {{{"at", 4}, {"hex", "ffffffff"}},
                     {{"at", 8}, {"ascii", "<pkg>&\x02name"}},
                     {{"at", 8 + 70}, {"fill", 65}, {"len", 128}}}}}};
    return hostWith(rules);
}

TEST(StructuredCommands, EveryStructureHasItsDeclaredFieldsWhateverTheDriversAnswer) {
    const auto declared = declaredStructures();
    ASSERT_EQ(declared.size(), 3u);
    for (const json &host : {demoHost(), hostileHost()}) {
        for (const auto &[command, d] : declared) {
            SCOPED_TRACE(command);
            Outcome r = run(host, {command});
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            const std::vector<Row> rows = walk(r.out, d);
            // vmnic7 is a pirk port, never in the device table. The lane list has a row per
            // monitored lane: the hostile host's two SFPs, none on the demo host.
            const bool lanes = command == "korvel.module.lane.list";
            EXPECT_EQ(rows.size(), !lanes ? 5u : host == demoHost() ? 0u : 2u);
        }
    }
    Outcome r = run(hostileHost(), {"korvel.module.diag.list"});
    const std::vector<Row> rows = walk(r.out, declared.at("korvel.module.diag.list"));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].at("Health"), "OK") << rows[0].at("Reason");
    EXPECT_EQ(rows[0].at("Vendor"), "VORKA CORP");
    EXPECT_EQ(rows[0].at("RxMargindB"), "10.00");
    // The markup is text, the control bytes "?"; no NaN reading becomes a number.
    EXPECT_EQ(rows[1].at("Vendor"), "<b>&??[1m]]>");
    EXPECT_EQ(rows[1].at("PartNumber"), "\"quoted\",???");
    for (const char *f : {"RxPowerMindBm", "RxMargindB", "RxPowerLowAlarmdBm"}) {
        EXPECT_EQ(rows[1].at(f), "") << f;
    }
    EXPECT_EQ(rows[4].at("Vmnic"), "vmnic6");
    EXPECT_EQ(rows[4].at("Health"), "ERROR");
    EXPECT_EQ(rows[4].at("Reason"), "Unable to get/set info from the driver, Status: 8.");
}

TEST(StructuredCommands, AFailingPortIsARowAndTheListSucceeds) {
    const Declared d = declaredStructures().at("korvel.module.diag.list");
    struct Case {
        json rule;
        const char *health;
        const char *module;
        const char *reason;
    } cases[] = {
        {{{"callback", 18}, {"sub", 1}, {"port", "vmnic2"}, {"status", 4096}},
         "ERROR",
         "",
         "Reset in progress."},
        {{{"callback", 18}, {"sub", 1}, {"port", "vmnic2"}, {"ret", 5}},
         "ERROR",
         "",
         "Unable to get/set info from the kernel, Status: 5."},
        {{{"callback", 18}, {"sub", 1}, {"port", "vmnic2"}, {"status", 4}},
         "ERROR",
         "",
         "The driver answered status 4."},
        {{{"callback", 18}, {"sub", 1}, {"port", "vmnic2"}, {"status", 1024}},
         "NO MODULE",
         "None",
         "No module is plugged into the port."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        Outcome r = run(hostWith({c.rule}), {"korvel.module.diag.list", "-n", "vmnic2"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const std::vector<Row> rows = walk(r.out, d);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].at("Vmnic"), "vmnic2");
        EXPECT_EQ(rows[0].at("Driver"), "solq");
        EXPECT_EQ(rows[0].at("Health"), c.health);
        EXPECT_EQ(rows[0].at("Module"), c.module);
        EXPECT_EQ(rows[0].at("Reason"), c.reason);
    }
}

// When nothing is listed the document is one string element with the messages, as a string
// command's, and the exit status says it failed.
TEST(StructuredCommands, AFailureBeforeTheListingIsOneStringElement) {
    json noPorts = demoHost();
    noPorts["families"].erase("tolvn");
    noPorts["families"].erase("solq");
    noPorts["families"].erase("tolvn-ens");
    json noOpens = {{"families", json::object()}, {"rules", json::array()}};
    struct Case {
        json host;
        std::vector<std::string> args;
        std::string text;
        int status;
    } cases[] = {
        {demoHost(),
         {"korvel.module.diag.list", "-n", "vmnic9"},
         "ERROR: Vmnic specified doesn't exist or is unsupported\n",
         255},
        {noPorts, {"korvel.port.list"}, "ERROR: Failed to initialize the tool.\n", 255},
        {noOpens, {"korvel.module.diag.list"}, "ERROR: Failed to initialize the tool.\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Outcome r = run(c.host, c.args);
        expectRun(r, c.text, c.status);
    }
}

// Start-up messages never enter the list: a port left out by the device information request
// is absent, and its message goes to standard error.
TEST(StructuredCommands, StartUpMessagesStayOutOfTheList) {
    Outcome r = run(hostWith({{{"callback", 17}, {"sub", 3}, {"port", "vmnic3"}, {"status", 8}}}),
                    {"korvel.port.list"});
    EXPECT_EQ(r.status, 0);
    const std::vector<Row> rows = walk(r.out, declaredStructures().at("korvel.port.list"));
    std::vector<std::string> names;
    for (const Row &row : rows) {
        names.push_back(row.at("Vmnic"));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"vmnic0", "vmnic1", "vmnic2", "vmnic6"}));
    EXPECT_EQ(r.err, "ERROR: Unable to get/set info from the driver, Status: 8,\n");
}

// The requests of the port list, per port: those of fec.get, admin.link.get, the package
// list (tolvn and solq) and the module read.
TEST(StructuredCommands, PortListSendsTheOtherCommandsRequests) {
    Outcome r = run(demoHost(), {"korvel.port.list"});
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> sent;
    for (const Call &c : commandCalls(r)) {
        sent.push_back(c.family + " " + std::to_string(c.callback) + "/" + std::to_string(c.sub) +
                       " " + c.device);
    }
    std::vector<std::string> expected;
    const struct {
        const char *family;
        int k;
        bool packages;
    } ports[] = {{"tolvn", 0, true},
                 {"tolvn", 1, true},
                 {"solq", 2, true},
                 {"solq", 3, true},
                 {"tolvn-ens", 6, false}};
    for (const auto &p : ports) {
        const std::string tail = " " + devId(p.k);
        expected.push_back(std::string(p.family) + " 16/4" + tail);
        expected.push_back(std::string(p.family) + " 16/7" + tail);
        if (p.packages) {
            expected.push_back(std::string(p.family) + " 18/2" + tail);
        }
        expected.push_back(std::string(p.family) + " 18/1" + tail);
    }
    EXPECT_EQ(sent, expected);
    const std::vector<Row> rows = walk(r.out, declaredStructures().at("korvel.port.list"));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[4].at("Notes"), "PXQ package: not available on tolvn-ens ports.");
}

// An optical QSFP whose lanes show each reading's edge: lane 1 plain, lane 2 without light
// and its loss of signal, lane 3 at the smallest step with Tx fault, lane 4 at 1 mW with the
// smallest bias and Tx loss of signal. Tx power is not measured (byte 220).
Bytes laneQsfp() {
    Bytes image(640, 0);
    image[0] = 0x11;
    image[3] = 0x02 | 0x80; // Rx LOS lane 2, Tx LOS lane 4
    image[4] = 0x04;        // Tx fault lane 3
    put16(image, 34, 5000);
    put16(image, 36, 0);
    put16(image, 38, 1);
    put16(image, 40, 10000);
    put16(image, 42, 3300);
    put16(image, 44, 3310);
    put16(image, 46, 3320);
    put16(image, 48, 1);
    image[220] = 0x08; // average power; no Tx power monitor
    return image;
}

Bytes copperQsfp() {
    Bytes image = laneQsfp();
    image[147] = 0xa0;
    return image;
}

Bytes sfpWithout(uint8_t diagnosticType) {
    Bytes image = goodSfp();
    image[92] = diagnosticType;
    return image;
}

const std::vector<std::string> kLaneFields = namesOf(kModuleLaneStructure);

std::string laneLine(const Row &row) {
    std::string line;
    for (const std::string &f : kLaneFields) {
        line += (line.empty() ? "" : " ") + row.at(f);
    }
    return line;
}

TEST(ModuleLaneList, OneStructurePerMonitoredLaneInTableThenLaneOrder) {
    const Declared d = declaredStructures().at("korvel.module.lane.list");
    std::vector<std::string> declared;
    for (const auto &field : d.fields) {
        declared.push_back(field.first);
    }
    EXPECT_EQ(declared, kLaneFields);
    Bytes rxLos = goodSfp();
    rxLos[256 + 110] = 0x02 | 0x04; // Rx LOS and Tx fault
    put16(rxLos, 256 + 104, 0);
    const json host = hostWith(
        {moduleReply("vmnic0", 512, 1, goodSfp()), moduleReply("vmnic1", 512, 1, rxLos),
         moduleReply("vmnic2", 640, 0, laneQsfp()), moduleReply("vmnic3", 640, 0, copperQsfp()),
         moduleReply("vmnic6", 512, 1, sfpWithout(0x00))});
    Outcome r = run(host, {"korvel.module.lane.list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> got;
    for (const Row &row : walk(r.out, d)) {
        got.push_back(laneLine(row));
    }
    EXPECT_EQ(got, (std::vector<std::string>{
                       "vmnic0 tolvn 1 -3.98 -3.01 6.000 false false false",
                       "vmnic1 tolvn 1 -40.00 -3.01 6.000 true true false",
                       "vmnic2 solq 1 -3.01  6.600 false false false",
                       "vmnic2 solq 2 -40.00  6.620 true false false",
                       "vmnic2 solq 3 -40.00  6.640 false true false",
                       "vmnic2 solq 4 0.00  0.002 false false true",
                   }));

    // One port: its lanes alone, from one module read.
    Outcome one = run(host, {"korvel.module.lane.list", "-n", "vmnic2"});
    EXPECT_EQ(walk(one.out, d).size(), 4u);
    expectOneModuleRead(one, "solq", 2);
}

// Each port costs exactly one module read, whatever it holds, and nothing else is asked.
TEST(ModuleLaneList, OneModuleReadPerPort) {
    Outcome r = run(hostWith({moduleReply("vmnic2", 640, 0, laneQsfp()),
                              {{"callback", 18}, {"sub", 1}, {"port", "vmnic3"}, {"status", 8}}}),
                    {"korvel.module.lane.list"});
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> sent;
    for (const Call &c : commandCalls(r)) {
        sent.push_back(c.family + " " + std::to_string(c.callback) + "/" + std::to_string(c.sub) +
                       " " + c.device);
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"tolvn 18/1 " + devId(0), "tolvn 18/1 " + devId(1),
                                              "solq 18/1 " + devId(2), "solq 18/1 " + devId(3),
                                              "tolvn-ens 18/1 " + devId(6)}));
}

// A port without monitored lanes gives no structure; only a failed read says so, beside the
// list, and the list still succeeds.
TEST(ModuleLaneList, APortWithoutLanesIsNoStructureAndOnlyAFailureIsReported) {
    const Declared d = declaredStructures().at("korvel.module.lane.list");
    Bytes cmis(640, 0);
    cmis[0] = 0x18;
    struct Case {
        const char *what;
        json rule;
        std::string err;
    } cases[] = {
        {"copper", moduleReply("vmnic2", 640, 0, copperQsfp()), ""},
        {"CMIS", moduleReply("vmnic2", 640, 0, cmis), ""},
        {"no diagnostics", moduleReply("vmnic2", 512, 1, sfpWithout(0x00)), ""},
        {"no module", {{"callback", 18}, {"sub", 1}, {"port", "vmnic2"}, {"status", 1024}}, ""},
        {"driver status",
         {{"callback", 18}, {"sub", 1}, {"port", "vmnic2"}, {"status", 8}},
         "ERROR: vmnic2: Unable to get/set info from the driver, Status: 8.\n"},
        {"call failure",
         {{"callback", 18}, {"sub", 1}, {"port", "vmnic2"}, {"ret", 5}},
         "ERROR: vmnic2: Unable to get/set info from the kernel, Status: 5.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Outcome r = run(hostWith({c.rule}), {"korvel.module.lane.list", "-n", "vmnic2"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(walk(r.out, d).empty()) << r.out;
        EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
    }
    // A bad -n fails before the listing, as the diagnostics list does.
    Outcome bad = run(demoHost(), {"korvel.module.lane.list", "-n", "vmnic9"});
    expectRun(bad, "ERROR: Vmnic specified doesn't exist or is unsupported\n", 255);
}

// The device table holds 96 ports. Its message for the ports beyond goes to standard error,
// never into a list's document, and each list holds the first 96 ports.
TEST(StructuredCommands, TheDeviceTableCapIsReportedBesideTheList) {
    json tolvn = json::array();
    json solq = json::array();
    json rules = json::array();
    for (int i = 0; i < 100; ++i) {
        const std::string name = "vmnic" + std::to_string(i);
        (i < 60 ? tolvn : solq).push_back({{"id", devId(i)}, {"name", name}, {"vfs", 1}});
        rules.push_back(moduleReply(name, 512, 1, goodSfp()));
    }
    const json host = {{"families", {{"tolvn", {{"ports", tolvn}}}, {"solq", {{"ports", solq}}}}},
                       {"rules", rules}};
    const auto declared = declaredStructures();
    for (const auto &[command, d] : declared) {
        SCOPED_TRACE(command);
        Outcome r = run(host, {command});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "ERROR: Failed to initialize data for index: 96\n");
        EXPECT_EQ(r.out.find("ERROR"), std::string::npos);
        const std::vector<Row> rows = walk(r.out, d);
        ASSERT_EQ(rows.size(), 96u);
        EXPECT_EQ(rows.front().at("Vmnic"), "vmnic0");
        EXPECT_EQ(rows.back().at("Vmnic"), "vmnic95");
    }
}

} // namespace
} // namespace e2e
