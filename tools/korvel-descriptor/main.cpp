// korvel-descriptor: writes the esxcli plugin descriptor of korvelcli from the command
// catalogue the tool parses by, so that what esxcli offers and what the tool parses cannot
// drift apart.
//
//   korvel-descriptor OUTPUT.xml
#include <cstdio>
#include <cstring>
#include <string>

#include "frame/command_catalogue.h"
#include "frame/xml_escape.h"

namespace {

// Where the VIB installs the tool on a host.
constexpr const char *kToolPath = "/opt/vorka/bin/korvelcli";
// What the tool finds in argv[1]; it never looks at it.
constexpr const char *kArgv1 = "esxcli";

std::string escape(const char *text) {
    return korvel_XmlEscaped(text, XmlQuotes::kEscaped);
}

// The execute template: esxcli puts each value in place of $val{p} and keeps the text of
// $if{p, text} only when p was given; it then splits the line into words, so every value is
// quoted. A placeholder option is always passed: esxcli writes "{p}" when it was left out.
std::string executeLine(const CommandRow &command) {
    std::string line = std::string(kToolPath) + " " + kArgv1 + " " + command.name;
    for (const CommandOption &option : command.options) {
        if (option.letter == '\0') {
            break;
        }
        const std::string name = option.longName;
        const std::string letter = std::string("-") + option.letter;
        if (option.kind == OptionKind::kFlag) {
            line += " $if{" + name + ", " + letter + "}";
        } else if (option.mandatory || option.absent == WhenAbsent::kPlaceholder) {
            line += " " + letter + " '$val{" + name + "}'";
        } else {
            line += " $if{" + name + ", " + letter + " '$val{" + name + "}'}";
        }
    }
    return line;
}

std::string stringOutput() {
    return "         <output-spec>\n            <string/>\n         </output-spec>\n"
           "         <format-parameters>\n            <formatter>simple</formatter>\n"
           "         </format-parameters>\n";
}

const char *typeElement(FieldType type) {
    switch (type) {
    case FieldType::kInt:
        return "<int/>";
    case FieldType::kBool:
        return "<bool/>";
    case FieldType::kString:
        break;
    }
    return "<string/>";
}

// The table's columns for esxcli's fields: hint: the headings, or every field when none has
// one. esxcli finds a column's field by its heading stripped to letters and digits, and csv
// shows the same fields.
std::string tableColumns(const StructureShape &shape) {
    bool headings = false;
    for (size_t i = 0; i < shape.count; ++i) {
        headings = headings || shape.fields[i].heading != nullptr;
    }
    std::string order;
    for (size_t i = 0; i < shape.count; ++i) {
        const StructureField &field = shape.fields[i];
        if (!headings || field.heading != nullptr) {
            order += (order.empty() ? "" : ",") + escape(headings ? field.heading : field.name);
        }
    }
    return order;
}

// A list of structures: the fields with their types, and esxcli's table of them.
std::string structuredOutput(const StructureShape &shape) {
    const std::string type = escape(shape.typeName);
    std::string xml = "         <output-spec>\n            <list type=\"structure\">\n"
                      "               <structure typeName=\"" +
                      type + "\">\n";
    for (size_t i = 0; i < shape.count; ++i) {
        const std::string name = escape(shape.fields[i].name);
        xml += "                  <field name=\"" + name + "\">" +
               typeElement(shape.fields[i].type) + "</field>\n";
    }
    const std::string order = tableColumns(shape);
    xml += "               </structure>\n            </list>\n         </output-spec>\n";
    xml += "         <format-parameters>\n            <formatter>table</formatter>\n"
           "            <format-parameter name=\"fields:" +
           type + "\">" + order +
           "</format-parameter>\n"
           "            <format-parameter name=\"show-header:" +
           type +
           "\">true</format-parameter>\n"
           "         </format-parameters>\n";
    return xml;
}

std::string descriptor() {
    std::string xml = "<?xml version=\"1.0\"?>\n"
                      "<plugin xmlns=\"http://www.vmware.com/Products/ESX/5.0/esxcli/\">\n"
                      "   <version>1.0.0</version>\n"
                      "   <namespaces>\n";
    for (const CommandNamespace &space : kCommandNamespaces) {
        xml += "      <namespace path=\"" + escape(space.path) + "\">\n";
        xml += "         <description>" + escape(space.description) + "</description>\n";
        xml += "      </namespace>\n";
    }
    xml += "   </namespaces>\n   <commands>\n";
    for (const CommandRow &command : kCommandCatalogue) {
        xml += "      <command path=\"" + escape(command.name) + "\">\n";
        xml += "         <description>" + escape(command.description) + "</description>\n";
        xml += "         <input-spec>\n";
        for (const CommandOption &option : command.options) {
            if (option.letter == '\0') {
                break;
            }
            xml += "            <parameter name=\"" + escape(option.longName) + "\" shortname=\"" +
                   option.letter + "\" type=\"" +
                   (option.kind == OptionKind::kFlag ? "flag" : "string") + "\" required=\"" +
                   (option.mandatory ? "true" : "false") + "\">\n";
            xml += "               <description>" + escape(option.help) + "</description>\n";
            xml += "            </parameter>\n";
        }
        xml += "         </input-spec>\n";
        xml += command.output != nullptr ? structuredOutput(*command.output) : stringOutput();
        xml += "         <execute>" + escape(executeLine(command).c_str()) + "</execute>\n";
        xml += "      </command>\n";
    }
    xml += "   </commands>\n</plugin>\n";
    return xml;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(argc == 2 ? stdout : stderr, "usage: korvel-descriptor OUTPUT.xml\n");
        return argc == 2 ? 0 : 2;
    }
    const std::string xml = descriptor();
    const std::string temporary = std::string(argv[1]) + ".tmp";
    std::FILE *out = std::fopen(temporary.c_str(), "wb");
    if (out == nullptr) {
        std::perror(temporary.c_str());
        return 1;
    }
    const bool written = std::fwrite(xml.data(), 1, xml.size(), out) == xml.size();
    if (std::fclose(out) != 0 || !written || std::rename(temporary.c_str(), argv[1]) != 0) {
        std::perror(argv[1]);
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
