#include "cli/esxcli_format.h"

#include <expat.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>

namespace ksim {

namespace {

// The document as expat reads it: <output>, one <list type="structure">, its structures,
// their fields, each holding one value element.
struct Reader {
    StructuredDocument doc;
    std::vector<std::string> open; // element names, root first
    std::string text;
    bool sawString = false;

    void fail(const std::string &why) {
        if (doc.problem.empty()) {
            doc.problem = why;
        }
    }
};

void onStart(void *data, const XML_Char *name, const XML_Char **attributes) {
    auto *r = static_cast<Reader *>(data);
    const std::string element = name;
    std::map<std::string, std::string> attrs;
    for (size_t i = 0; attributes[i] != nullptr; i += 2) {
        attrs[attributes[i]] = attributes[i + 1];
    }
    const size_t depth = r->open.size();
    r->text.clear();
    if (depth == 0 && element != "output") {
        r->fail("the root element is <" + element + ">, not <output>");
    } else if (depth == 1 && element == "list") {
        if (r->doc.structured || r->sawString) {
            r->fail("more than one element inside <output>");
        }
        r->doc.structured = true;
        if (attrs["type"] != "structure") {
            r->fail("a list of type \"" + attrs["type"] + "\", not of structures");
        }
    } else if (depth == 1 && element == "string") {
        r->sawString = true;
        if (r->doc.structured) {
            r->fail("a <string> beside the <list>");
        }
    } else if (depth == 2 && element == "structure" && r->open[1] == "list") {
        r->doc.structures.push_back({attrs["typeName"], {}});
        if (attrs["typeName"].empty()) {
            r->fail("a structure without a typeName");
        }
    } else if (depth == 3 && element == "field" && r->open[2] == "structure") {
        if (attrs["name"].empty()) {
            r->fail("a field without a name");
        }
        r->doc.structures.back().values.push_back({attrs["name"], "", ""});
    } else if (depth == 4 && r->open[3] == "field" &&
               (element == "string" || element == "int" || element == "bool")) {
        StructureValue &v = r->doc.structures.back().values.back();
        if (!v.type.empty()) {
            r->fail("field " + v.name + " holds more than one value");
        }
        v.type = element;
    } else if (r->doc.structured || depth > 1) {
        r->fail("unexpected element <" + element + ">");
    }
    r->open.push_back(element);
}

void onEnd(void *data, const XML_Char * /*name*/) {
    auto *r = static_cast<Reader *>(data);
    if (r->open.size() == 5 && r->doc.problem.empty()) {
        r->doc.structures.back().values.back().text = r->text;
    }
    if (r->open.size() == 4 && r->doc.problem.empty() &&
        r->doc.structures.back().values.back().type.empty()) {
        r->fail("field " + r->doc.structures.back().values.back().name + " holds no value");
    }
    r->open.pop_back();
    r->text.clear();
}

void onText(void *data, const XML_Char *text, int length) {
    auto *r = static_cast<Reader *>(data);
    if (r->open.size() == 5) {
        r->text.append(text, static_cast<size_t>(length));
        return;
    }
    if (!r->doc.structured) {
        return; // a string document's text is the caller's
    }
    for (int i = 0; i < length; ++i) {
        if (!std::isspace(static_cast<unsigned char>(text[i]))) {
            r->fail("text outside the values of the structures");
            return;
        }
    }
}

bool isInteger(const std::string &text) {
    size_t at = !text.empty() && text[0] == '-' ? 1 : 0;
    return at < text.size() && std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at),
                                           text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The columns: the fields: hint, else the declared fields (sorted for the formatters that
// sort), else the first structure's own order.
std::vector<std::string> columns(const StructuredDocument &doc, const PluginOutput *declared,
                                 bool sorted) {
    std::vector<std::string> names;
    if (declared != nullptr && !declared->order.empty()) {
        return declared->order;
    }
    if (declared != nullptr && declared->structured) {
        for (const PluginField &f : declared->fields) {
            names.push_back(f.name);
        }
    } else if (!doc.structures.empty()) {
        for (const StructureValue &v : doc.structures[0].values) {
            names.push_back(v.name);
        }
    }
    if (sorted) {
        std::sort(names.begin(), names.end());
    }
    return names;
}

std::string cell(const Structure &s, const std::string &name) {
    const StructureValue *v = s.value(name);
    return v != nullptr ? v->text : "";
}

std::string typeOf(const StructuredDocument &doc, const PluginOutput *declared,
                   const std::string &name) {
    if (declared != nullptr && declared->field(name) != nullptr) {
        return declared->field(name)->type;
    }
    for (const Structure &s : doc.structures) {
        if (const StructureValue *v = s.value(name)) {
            return v->type;
        }
    }
    return "string";
}

std::string xmlEscaped(const std::string &text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Header, dashes, two blanks between columns, integers right-justified.
void showTable(std::FILE *out, const StructuredDocument &doc, const PluginOutput *declared) {
    const std::vector<std::string> names = columns(doc, declared, false);
    std::vector<size_t> widths;
    std::vector<bool> right;
    for (const std::string &name : names) {
        size_t width = name.size();
        for (const Structure &s : doc.structures) {
            width = std::max(width, cell(s, name).size());
        }
        widths.push_back(width);
        right.push_back(typeOf(doc, declared, name) == "int");
    }
    auto line = [&](const std::vector<std::string> &cells) {
        std::string text;
        for (size_t i = 0; i < cells.size(); ++i) {
            const std::string pad(widths[i] - std::min(widths[i], cells[i].size()), ' ');
            text += (i > 0 ? "  " : "") + (right[i] ? pad + cells[i] : cells[i] + pad);
        }
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        std::fprintf(out, "%s\n", text.c_str());
    };
    line(names);
    std::vector<std::string> dashes;
    for (size_t width : widths) {
        dashes.emplace_back(width, '-');
    }
    line(dashes);
    for (const Structure &s : doc.structures) {
        std::vector<std::string> cells;
        for (const std::string &name : names) {
            cells.push_back(cell(s, name));
        }
        line(cells);
    }
}

// esxcli's own document: its namespace, <root>, and <integer> and <boolean> for the
// plugin's <int> and <bool>.
void showXml(std::FILE *out, const StructuredDocument &doc, const PluginOutput *declared) {
    const std::vector<std::string> names = columns(doc, declared, true);
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<output xmlns=\"http://www.vmware.com/Products/ESX/5.0/esxcli\">\n"
                      "<root>\n   <list type=\"structure\">\n";
    for (const Structure &s : doc.structures) {
        xml += "      <structure typeName=\"" + xmlEscaped(s.typeName) + "\">\n";
        for (const std::string &name : names) {
            const std::string type = typeOf(doc, declared, name);
            const std::string element = type == "int"    ? "integer"
                                        : type == "bool" ? "boolean"
                                                         : "string";
            xml += "         <field name=\"" + xmlEscaped(name) + "\">\n            <" + element +
                   ">" + xmlEscaped(cell(s, name)) + "</" + element + ">\n         </field>\n";
        }
        xml += "      </structure>\n";
    }
    xml += "   </list>\n</root>\n</output>\n";
    std::fwrite(xml.data(), 1, xml.size(), out);
}

std::string csvCell(const std::string &text) {
    if (text.find_first_of(",\"\n") == std::string::npos) {
        return text;
    }
    std::string out = "\"";
    for (char c : text) {
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return out + "\"";
}

void showCsv(std::FILE *out, const StructuredDocument &doc, const PluginOutput *declared) {
    const std::vector<std::string> names = columns(doc, declared, true);
    auto line = [&](const std::vector<std::string> &cells) {
        std::string text;
        for (size_t i = 0; i < cells.size(); ++i) {
            text += (i > 0 ? "," : "") + csvCell(cells[i]);
        }
        std::fprintf(out, "%s\n", text.c_str());
    };
    line(names);
    for (const Structure &s : doc.structures) {
        std::vector<std::string> cells;
        for (const std::string &name : names) {
            cells.push_back(cell(s, name));
        }
        line(cells);
    }
}

// A key is the name without what is not a letter or digit.
std::string keyName(const std::string &name) {
    std::string out;
    for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            out += c;
        }
    }
    return out;
}

void showKeyValue(std::FILE *out, const StructuredDocument &doc, const PluginOutput *declared) {
    const std::vector<std::string> names = columns(doc, declared, true);
    for (size_t i = 0; i < doc.structures.size(); ++i) {
        const Structure &s = doc.structures[i];
        for (const std::string &name : names) {
            const std::string type = typeOf(doc, declared, name);
            std::fprintf(out, "structure[%zu].%s.%s.%s=%s\n", i, keyName(s.typeName).c_str(),
                         keyName(name).c_str(),
                         type == "int"    ? "integer"
                         : type == "bool" ? "boolean"
                                          : "string",
                         cell(s, name).c_str());
        }
    }
}

void showJson(std::FILE *out, const StructuredDocument &doc, const PluginOutput *declared) {
    const std::vector<std::string> names = columns(doc, declared, false);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Structure &s : doc.structures) {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        for (const std::string &name : names) {
            const std::string type = typeOf(doc, declared, name);
            const std::string text = cell(s, name);
            if (type == "int" && isInteger(text)) {
                object[name] = std::stoll(text);
            } else if (type == "bool") {
                object[name] = text == "true";
            } else {
                object[name] = text;
            }
        }
        list.push_back(object);
    }
    const std::string text = list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fprintf(out, "%s\n", text.c_str());
}

void showSimple(std::FILE *out, const StructuredDocument &doc, const PluginOutput *declared) {
    const std::vector<std::string> names = columns(doc, declared, false);
    for (size_t i = 0; i < doc.structures.size(); ++i) {
        if (i > 0) {
            std::fprintf(out, "\n");
        }
        for (const std::string &name : names) {
            std::fprintf(out, "   %s: %s\n", name.c_str(), cell(doc.structures[i], name).c_str());
        }
    }
}

} // namespace

const StructureValue *Structure::value(const std::string &name) const {
    for (const StructureValue &v : values) {
        if (v.name == name) {
            return &v;
        }
    }
    return nullptr;
}

StructuredDocument parseStructuredDocument(const std::string &xml) {
    Reader r;
    std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate(nullptr),
                                                                   XML_ParserFree);
    if (!parser) {
        r.fail("cannot create an XML parser");
        return r.doc;
    }
    XML_SetUserData(parser.get(), &r);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onText);
    if (XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) !=
        XML_STATUS_OK) {
        r.doc.problem = "line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) +
                        ", column " + std::to_string(XML_GetCurrentColumnNumber(parser.get()) + 1) +
                        ": " + XML_ErrorString(XML_GetErrorCode(parser.get()));
    }
    return r.doc;
}

std::string checkAgainstOutput(const StructuredDocument &doc, const PluginOutput &declared) {
    if (!declared.structured) {
        return "a list of structures from a command whose output-spec is a string";
    }
    for (size_t i = 0; i < doc.structures.size(); ++i) {
        const Structure &s = doc.structures[i];
        const std::string where = "structure " + std::to_string(i) + " (" + s.typeName + ")";
        if (s.typeName != declared.typeName) {
            return where + " is not of the declared type " + declared.typeName;
        }
        for (const StructureValue &v : s.values) {
            const PluginField *f = declared.field(v.name);
            if (f == nullptr) {
                return where + " has the undeclared field " + v.name;
            }
            if (f->type != v.type) {
                return where + ": field " + v.name + " is <" + v.type + ">, declared <" + f->type +
                       ">";
            }
            if ((v.type == "int" && !isInteger(v.text)) ||
                (v.type == "bool" && v.text != "true" && v.text != "false")) {
                return where + ": field " + v.name + " holds \"" + v.text +
                       "\", no value of its type";
            }
        }
        for (const PluginField &f : declared.fields) {
            const size_t n = static_cast<size_t>(
                std::count_if(s.values.begin(), s.values.end(),
                              [&f](const StructureValue &v) { return v.name == f.name; }));
            if (n != 1) {
                return where + " has field " + f.name + " " + std::to_string(n) +
                       " times, not once";
            }
        }
    }
    return "";
}

bool knownFormatter(const std::string &formatter, bool debug) {
    if (formatter.empty() || formatter == "xml" || formatter == "csv" || formatter == "keyvalue") {
        return true;
    }
    return debug && (formatter == "json" || formatter == "table" || formatter == "simple");
}

void showStructures(std::FILE *out, const StructuredDocument &doc, const PluginOutput *declared,
                    const std::string &formatter) {
    const std::string chosen = !formatter.empty() ? formatter
                               : declared != nullptr && !declared->formatter.empty()
                                   ? declared->formatter
                                   : "table";
    if (chosen == "xml") {
        showXml(out, doc, declared);
    } else if (chosen == "csv") {
        showCsv(out, doc, declared);
    } else if (chosen == "keyvalue") {
        showKeyValue(out, doc, declared);
    } else if (chosen == "json") {
        showJson(out, doc, declared);
    } else if (chosen == "simple") {
        showSimple(out, doc, declared);
    } else {
        showTable(out, doc, declared);
    }
}

} // namespace ksim
