/*
 * Turns a plugin's XML output into a StructuredDocument and prints it in esxcli's formats: table,
 * xml, csv, keyvalue, json or simple. parseStructuredDocument runs expat once over the text; its
 * three callbacks share one Reader, which records separately why the input fails as a list of
 * structures and why it fails as a single string. checkAgainstOutput compares the structures with
 * the command's declaration. showStructures picks a formatter, which settles its columns first and
 * then fetches each cell by property name. The show functions do not look at the recorded
 * problems, so callers must read problem or stringProblem before printing.
 */
#include "cli/esxcli_format.h"

#include "frame/xml_escape.h"

#include <expat.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>

namespace ksim {

namespace {

// The document as expat reads it: <output>, one <list type="structure">, its structures,
// their fields, each holding one value element; or <output> with one <string>, whose text it
// keeps, with what is wrong for a string document apart.
struct Reader {
    // Both verdicts are built in the same pass, as the kind of document is not known at the start.
    // A plain string document ends with problem empty and structured false, while a list document
    // gets a stringProblem at its list element.
    StructuredDocument doc;
    std::vector<std::string> open; // element names, root first
    // Filled just inside a value element, at depth five; every start and end tag clears it.
    std::string text;
    bool sawString = false;
    // Counted rather than flagged, so that both none and two can be reported with their number
    // once parsing ends.
    int strings = 0;
    // True from a string element directly under the root until that element closes, also while
    // elements nested in it are open.
    bool inString = false;

    void fail(const std::string &why) {
        // The first problem is kept, since later ones often follow from it. onEnd also relies on
        // an empty problem to know that the last structure and field match the open elements.
        if (doc.problem.empty()) {
            doc.problem = why;
        }
    }
    void failString(const std::string &why) {
        if (doc.stringProblem.empty()) {
            doc.stringProblem = why;
        }
    }
};

void onStart(void *data, const XML_Char *name, const XML_Char **attributes) {
    auto *r = static_cast<Reader *>(data);
    const std::string element = name;
    std::map<std::string, std::string> attrs;
    // Expat passes names and values alternately and ends the array with a null pointer. An
    // attribute that is absent later reads as an empty string from the map, so a missing typeName
    // and an empty one are treated alike.
    for (size_t i = 0; attributes[i] != nullptr; i += 2) {
        attrs[attributes[i]] = attributes[i + 1];
    }
    // The element itself is pushed at the end of this function, so depth counts its ancestors: 0
    // for the root, 1 for a list or string, 2 for a structure, 3 for a field, 4 for a value.
    const size_t depth = r->open.size();
    r->text.clear();
    // This chain judges the element as part of a string document, the next one as part of a list
    // of structures. Both run for each element and neither stops the parse.
    if (depth == 0 && element != "output") {
        r->failString("the root element is <" + element + ">, not <output>");
    } else if (depth == 1 && element == "string") {
        r->inString = true;
        ++r->strings;
    } else if (depth >= 1) {
        r->failString("unexpected element <" + element + ">");
    }
    if (depth == 0 && element != "output") {
        r->fail("the root element is <" + element + ">, not <output>");
    } else if (depth == 1 && element == "list") {
        // Tested before structured is set below, so the first list passes and a second one does
        // not. A string that comes after the list is caught in the next branch.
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
        // The type is set by the first value element, so a type already present means a second
        // value in the same field.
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
    // The closing element is still on the stack, so five names mean output, list, structure, field
    // and value. Without a recorded problem, the last field of the last structure is the one this
    // value belongs to.
    if (r->open.size() == 5 && r->doc.problem.empty()) {
        r->doc.structures.back().values.back().text = r->text;
    }
    // Four names mean a field is closing. An empty string element has set the type and counts as a
    // value with empty text; a field with no value element at all is what fails here.
    if (r->open.size() == 4 && r->doc.problem.empty() &&
        r->doc.structures.back().values.back().type.empty()) {
        r->fail("field " + r->doc.structures.back().values.back().name + " holds no value");
    }
    r->open.pop_back();
    r->text.clear();
    // One name left means that a direct child of the root has just closed.
    if (r->open.size() == 1) {
        r->inString = false;
    }
}

// Expat may deliver one run of text in several calls, so the pieces are appended, never assigned.
void onText(void *data, const XML_Char *text, int length) {
    auto *r = static_cast<Reader *>(data);
    if (r->inString) {
        r->doc.text.append(text, static_cast<size_t>(length));
    } else {
        // The indentation between elements also arrives as text, so blanks and line ends have to
        // be passed over.
        for (int i = 0; i < length; ++i) {
            if (text[i] != '\n' && text[i] != ' ' && text[i] != '\t' && text[i] != '\r') {
                r->failString("text outside the <string> element");
            }
        }
    }
    // Value text keeps its surrounding blanks, so an int written as " 5 " is later refused by
    // checkAgainstOutput.
    if (r->open.size() == 5) {
        r->text.append(text, static_cast<size_t>(length));
        return;
    }
    if (!r->doc.structured) {
        return; // a string document's text is the caller's
    }
    for (int i = 0; i < length; ++i) {
        // The cast is needed because isspace is undefined for negative values, which bytes of
        // non-ASCII text can be where char is signed.
        if (!std::isspace(static_cast<unsigned char>(text[i]))) {
            r->fail("text outside the values of the structures");
            return;
        }
    }
}

// Takes an optional minus and at least one digit: "-12" passes, while "", "-", "+5" and " 5" do
// not.
bool isInteger(const std::string &text) {
    size_t at = !text.empty() && text[0] == '-' ? 1 : 0;
    return at < text.size() && std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at),
                                           text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A column: the field's property, and the heading the table shows for it.
struct Column {
    // The key by which cell finds the value. The xml, csv, keyvalue and json formats print it,
    // while table and simple print the heading.
    std::string property;
    std::string heading;
    std::string type; // string, int or bool
};

// The heading esxcli gives a property without a fields: hint: split where a lower-case
// letter meets an upper-case one ("RxPowerMindBm" is "Rx Power Mind Bm").
std::string splitCamelCase(const std::string &property) {
    std::string out;
    for (size_t i = 0; i < property.size(); ++i) {
        // The break needs a lower-case letter directly before the capital, so "MaxMTU" becomes
        // "Max MTU" but "VLANId" stays whole.
        if (i > 0 && std::islower(static_cast<unsigned char>(property[i - 1])) &&
            std::isupper(static_cast<unsigned char>(property[i]))) {
            out += ' ';
        }
        out += property[i];
    }
    return out;
}

// The declaration goes before the document, so a column has its type even when the list is empty.
// Otherwise the first structure that has the property decides, and a property found nowhere counts
// as a string.
std::string typeOf(const StructuredDocument &doc, const PluginOutput *declared,
                   const std::string &property) {
    if (declared != nullptr && declared->field(property) != nullptr) {
        return declared->field(property)->type;
    }
    for (const Structure &s : doc.structures) {
        if (const StructureValue *v = s.value(property)) {
            return v->type;
        }
    }
    return "string";
}

// Every field: the declared ones, else the first structure's, in that order.
std::vector<Column> allFields(const StructuredDocument &doc, const PluginOutput *declared) {
    std::vector<std::string> names;
    // A structured declaration gives columns even for an empty list, so table and csv still print
    // their header. Without one the first structure speaks for all: a field that appears only in
    // later structures gets no column.
    if (declared != nullptr && declared->structured) {
        for (const PluginField &f : declared->fields) {
            names.push_back(f.name);
        }
    } else if (!doc.structures.empty()) {
        for (const StructureValue &v : doc.structures[0].values) {
            names.push_back(v.name);
        }
    }
    std::vector<Column> columns;
    for (const std::string &name : names) {
        const std::string property = propertyName(name);
        columns.push_back({property, splitCamelCase(property), typeOf(doc, declared, property)});
    }
    return columns;
}

// xml and keyvalue ignore the hint and sort the properties by name.
std::vector<Column> sortedFields(const StructuredDocument &doc, const PluginOutput *declared) {
    std::vector<Column> columns = allFields(doc, declared);
    // The comparison goes byte by byte, so capitals sort before lower-case letters: "Zone" comes
    // before "address".
    std::sort(columns.begin(), columns.end(),
              [](const Column &a, const Column &b) { return a.property < b.property; });
    return columns;
}

// The fields: hint's fields in its order, headed as it writes them; false without a hint.
bool hintedFields(const StructuredDocument &doc, const PluginOutput *declared,
                  std::vector<Column> &columns) {
    if (declared == nullptr || declared->order.empty()) {
        return false;
    }
    columns.clear();
    // A field the hint leaves out gets no column in table, simple and csv. The xml, keyvalue and
    // json formats do not consult the hint.
    for (const std::string &heading : declared->order) {
        const std::string property = propertyName(heading);
        columns.push_back({property, heading, typeOf(doc, declared, property)});
    }
    return true;
}

// The table: the hint's fields, else every field in the declared order.
std::vector<Column> tableFields(const StructuredDocument &doc, const PluginOutput *declared) {
    std::vector<Column> columns;
    return hintedFields(doc, declared, columns) ? columns : allFields(doc, declared);
}

// csv: the hint's fields in its order, else every field sorted.
std::vector<Column> csvFields(const StructuredDocument &doc, const PluginOutput *declared) {
    std::vector<Column> columns;
    return hintedFields(doc, declared, columns) ? columns : sortedFields(doc, declared);
}

// A structure without the property gives empty text instead of an error, so every row keeps the
// same number of cells.
std::string cell(const Structure &s, const Column &column) {
    const StructureValue *v = s.value(column.property);
    return v != nullptr ? v->text : "";
}

std::string xmlEscaped(const std::string &text) {
    return korvel_XmlEscaped(text, XmlQuotes::kAsIs);
}

// A newline inside a value as csv and keyvalue write it: the two characters \n.
std::string newlinesEscaped(const std::string &text) {
    std::string out;
    for (char c : text) {
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return out;
}

std::string rightTrimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// Header, dashes, two blanks between columns, each column as wide as its widest cell,
// integers right-justified. The last column is not padded, and when it is left-justified
// its dashes are only as long as its heading. Every line is right-trimmed.
void showTable(std::FILE *out, const StructuredDocument &doc, const PluginOutput *declared) {
    const std::vector<Column> columns = tableFields(doc, declared);
    std::vector<size_t> widths;
    for (const Column &column : columns) {
        // Starting from the heading's width keeps the columns aligned when all values are shorter,
        // and lets an empty list print its headings and dashes.
        size_t width = column.heading.size();
        for (const Structure &s : doc.structures) {
            width = std::max(width, cell(s, column).size());
        }
        widths.push_back(width);
    }
    // With a string column Name holding "vmnic0" and a last int column MTU holding 1500, the
    // widths are 6 and 4. "Name" gets two blanks of padding, the two separating blanks follow, and
    // "MTU" gets one blank in front.
    auto line = [&](const std::vector<std::string> &cells) {
        std::string text;
        for (size_t i = 0; i < cells.size(); ++i) {
            const bool right = columns[i].type == "int";
            const bool last = i + 1 == cells.size();
            // The min keeps the unsigned subtraction from wrapping round should a cell be wider
            // than its column.
            const std::string pad(widths[i] - std::min(widths[i], cells[i].size()), ' ');
            text += (i > 0 ? "  " : "") + (right  ? pad + cells[i]
                                           : last ? cells[i]
                                                  : cells[i] + pad);
        }
        // Trimming removes the padding and separators that remain when the last cells of a row are
        // empty.
        std::fprintf(out, "%s\n", rightTrimmed(text).c_str());
    };
    std::vector<std::string> headings;
    std::vector<std::string> dashes;
    for (size_t i = 0; i < columns.size(); ++i) {
        headings.push_back(columns[i].heading);
        // A string column with a heading of 4 characters and a widest cell of 10 gets 4 dashes in
        // last place and 10 anywhere else.
        const bool shortDashes = i + 1 == columns.size() && columns[i].type != "int";
        dashes.emplace_back(shortDashes ? columns[i].heading.size() : widths[i], '-');
    }
    line(headings);
    line(dashes);
    for (const Structure &s : doc.structures) {
        std::vector<std::string> cells;
        for (const Column &column : columns) {
            cells.push_back(cell(s, column));
        }
        line(cells);
    }
}

const char *xmlTypeName(const std::string &type) {
    return type == "int" ? "integer" : type == "bool" ? "boolean" : "string";
}

// Shared by showXml and showString. The head opens output and root and the tail closes both, so a
// body goes between them and must end with its own newline.
constexpr const char *kXmlHead =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<output xmlns=\"http://www.vmware.com/Products/ESX/5.0/esxcli\">\n"
    "<root>\n";
constexpr const char *kXmlTail = "</root>\n</output>\n";

// esxcli's own document: its namespace, <root>, the fields sorted by property, and
// <integer> and <boolean> for the plugin's <int> and <bool>.
void showXml(std::FILE *out, const StructuredDocument &doc, const PluginOutput *declared) {
    const std::vector<Column> columns = sortedFields(doc, declared);
    std::string xml = std::string(kXmlHead) + "   <list type=\"structure\">\n";
    for (const Structure &s : doc.structures) {
        xml += "      <structure typeName=\"" + xmlEscaped(s.typeName) + "\">\n";
        for (const Column &column : columns) {
            // The element follows the column's type, not the structure's own value, so a field
            // missing from one structure comes out as an empty element of that type.
            const std::string element = xmlTypeName(column.type);
            xml += "         <field name=\"" + xmlEscaped(column.property) + "\">\n            <" +
                   element + ">" + xmlEscaped(cell(s, column)) + "</" + element +
                   ">\n         </field>\n";
        }
        xml += "      </structure>\n";
    }
    xml += "   </list>\n" + std::string(kXmlTail);
    std::fwrite(xml.data(), 1, xml.size(), out);
}

// A csv value and the comma that follows every one: quoted when it holds a comma or a
// quote, its quotes doubled, a newline written as \n.
std::string csvValue(const std::string &text) {
    // Newlines are replaced first, so a line break alone does not call for quotes. The text a,"b"
    // holds both a comma and quotes and becomes "a,""b""", with the separating comma at the end.
    const std::string escaped = newlinesEscaped(text);
    if (escaped.find_first_of(",\"") == std::string::npos) {
        return escaped + ",";
    }
    std::string out = "\"";
    for (char c : escaped) {
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return out + "\",";
}

// A header of the properties, then a line per structure; every name and value is followed
// by a comma.
void showCsv(std::FILE *out, const StructuredDocument &doc, const PluginOutput *declared) {
    const std::vector<Column> columns = csvFields(doc, declared);
    std::string text;
    // The header shows property names even when the columns come from the hint, which here decides
    // just their choice and order.
    for (const Column &column : columns) {
        text += csvValue(column.property);
    }
    text += "\n";
    for (const Structure &s : doc.structures) {
        for (const Column &column : columns) {
            text += csvValue(cell(s, column));
        }
        text += "\n";
    }
    std::fwrite(text.data(), 1, text.size(), out);
}

// structure[i].Type.Property.type=value, the properties sorted; an empty list is one line.
void showKeyValue(std::FILE *out, const StructuredDocument &doc, const PluginOutput *declared) {
    const std::vector<Column> columns = sortedFields(doc, declared);
    if (doc.structures.empty()) {
        std::fprintf(out, "structure[] = \n");
        return;
    }
    for (size_t i = 0; i < doc.structures.size(); ++i) {
        const Structure &s = doc.structures[i];
        for (const Column &column : columns) {
            // The index counts from zero, and the type is spelled as in the xml format, so an int
            // field's line ends like ".integer=1500".
            std::fprintf(out, "structure[%zu].%s.%s.%s=%s\n", i, propertyName(s.typeName).c_str(),
                         column.property.c_str(), xmlTypeName(column.type),
                         newlinesEscaped(cell(s, column)).c_str());
        }
    }
}

void showJson(std::FILE *out, const StructuredDocument &doc, const PluginOutput *declared) {
    const std::vector<Column> columns = allFields(doc, declared);
    // The ordered variant keeps the fields in the order they are inserted; the plain json type
    // would sort them by name.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Structure &s : doc.structures) {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        for (const Column &column : columns) {
            const std::string text = cell(s, column);
            // An int whose text is not an integer, such as the empty text of a missing field,
            // falls through to the last branch and is written as a string.
            if (column.type == "int" && isInteger(text)) {
                object[column.property] = std::stoll(text);
            } else if (column.type == "bool") {
                // Everything but the exact text "true" becomes false, a missing field included.
                object[column.property] = text == "true";
            } else {
                object[column.property] = text;
            }
        }
        list.push_back(object);
    }
    // Indents by two and leaves non-ASCII characters unescaped. The replace handler puts a
    // replacement character where the text is not valid UTF-8; the default handler would throw.
    const std::string text = list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fprintf(out, "%s\n", text.c_str());
}

// There is no header, so an empty list prints nothing. The blank line goes between structures, not
// after the last one.
void showSimple(std::FILE *out, const StructuredDocument &doc, const PluginOutput *declared) {
    const std::vector<Column> columns = tableFields(doc, declared);
    for (size_t i = 0; i < doc.structures.size(); ++i) {
        if (i > 0) {
            std::fprintf(out, "\n");
        }
        for (const Column &column : columns) {
            std::fprintf(out, "   %s: %s\n", column.heading.c_str(),
                         cell(doc.structures[i], column).c_str());
        }
    }
}

} // namespace

const StructureValue *Structure::value(const std::string &name) const {
    // Both names go through propertyName, so a heading and a property that reduce to the same form
    // match. The first match wins, and the pointer refers into values, so it holds only while that
    // vector is left unchanged.
    const std::string property = propertyName(name);
    for (const StructureValue &v : values) {
        if (propertyName(v.name) == property) {
            return &v;
        }
    }
    return nullptr;
}

StructuredDocument parseStructuredDocument(const std::string &xml) {
    Reader r;
    // The Reader is declared before the parser and so outlives it, and the deleter frees the
    // parser on each return path. The null encoding leaves the choice to the document itself.
    std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate(nullptr),
                                                                   XML_ParserFree);
    if (!parser) {
        r.fail("cannot create an XML parser");
        r.doc.stringProblem = r.doc.problem;
        return r.doc;
    }
    XML_SetUserData(parser.get(), &r);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onText);
    // The whole text goes in as the final chunk, so a document that breaks off midway is reported
    // as an error.
    if (XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) !=
        XML_STATUS_OK) {
        // Malformed XML replaces anything the callbacks noted, for both kinds of document. Expat
        // counts columns from zero, hence the added one. Structures read before the error stay in
        // the result.
        r.doc.problem = "line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) +
                        ", column " + std::to_string(XML_GetCurrentColumnNumber(parser.get()) + 1) +
                        ": " + XML_ErrorString(XML_GetErrorCode(parser.get()));
        // Runs after the parse because the number of strings is known only then; an earlier, more
        // specific stringProblem is kept.
        r.doc.stringProblem = r.doc.problem;
    } else if (r.doc.stringProblem.empty() && r.strings != 1) {
        r.doc.stringProblem = "expected one <string> element, found " + std::to_string(r.strings);
    }
    return r.doc;
}

// Returns the first mismatch, or an empty string when all agree. It looks at the structures and
// not at the document's recorded problems, and an empty list passes for any structured
// declaration.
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
            // The types already agree at this point, so the text is tested against the declared
            // type as well. A bool must be exactly "true" or "false"; a string may hold anything.
            if ((v.type == "int" && !isInteger(v.text)) ||
                (v.type == "bool" && v.text != "true" && v.text != "false")) {
                return where + ": field " + v.name + " holds \"" + v.text +
                       "\", no value of its type";
            }
        }
        // The loop above sees just the fields that are present. Counting per declared field also
        // finds one that is missing, with 0, or repeated, with 2, of which Structure::value would
        // return the first alone.
        for (const PluginField &f : declared.fields) {
            const size_t n = static_cast<size_t>(
                std::count_if(s.values.begin(), s.values.end(), [&f](const StructureValue &v) {
                    return propertyName(v.name) == propertyName(f.name);
                }));
            if (n != 1) {
                return where + " has field " + f.name + " " + std::to_string(n) +
                       " times, not once";
            }
        }
    }
    return "";
}

// An empty name is accepted because it leaves the choice to showStructures. The json, table and
// simple formats can be asked for by name only with debug set, though table remains the default.
bool knownFormatter(const std::string &formatter, bool debug) {
    if (formatter.empty() || formatter == "xml" || formatter == "csv" || formatter == "keyvalue") {
        return true;
    }
    return debug && (formatter == "json" || formatter == "table" || formatter == "simple");
}

void showStructures(std::FILE *out, const StructuredDocument &doc, const PluginOutput *declared,
                    const std::string &formatter) {
    // An explicit formatter goes first, then the one the command declares, then the table.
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
        // A name that matches none of the branches above also ends here.
        showTable(out, doc, declared);
    }
}

void showString(std::FILE *out, const std::string &text, const std::string &formatter) {
    if (formatter == "xml") {
        const std::string xml =
            std::string(kXmlHead) + "   <string>" + xmlEscaped(text) + "</string>\n" + kXmlTail;
        std::fwrite(xml.data(), 1, xml.size(), out);
    } else if (formatter == "csv") {
        // csvValue adds the trailing comma, so the text "up" is written as "up," and a newline.
        const std::string line = csvValue(text) + "\n";
        std::fwrite(line.data(), 1, line.size(), out);
    } else if (formatter == "keyvalue") {
        const std::string line = "string=" + newlinesEscaped(text) + "\n";
        std::fwrite(line.data(), 1, line.size(), out);
    } else {
        // An empty formatter, json, table and simple all come here: the text goes out unchanged,
        // with no newline added.
        std::fwrite(text.data(), 1, text.size(), out);
    }
}

} // namespace ksim
