// The esxcli plugin descriptor (korvel.xml) as esxcli reads it: namespaces, commands, their
// parameters and the execute template that turns the given parameters into a command line.
#ifndef KORVEL_SIM_CLI_PLUGIN_DESCRIPTOR_H
#define KORVEL_SIM_CLI_PLUGIN_DESCRIPTOR_H

#include <map>
#include <string>
#include <vector>

namespace ksim {

struct PluginParameter {
    std::string name;
    char shortName = '\0';
    bool flag = false; // type "flag": given or not, no value
    bool required = false;
    std::string description;
};

// One piece of an execute template: literal text, the value of a parameter ($val{p}), or
// text kept only when a parameter was given ($if{p, text}).
struct TemplatePiece {
    enum Kind { kText, kValue, kIfGiven } kind = kText;
    std::string text;                 // kText
    std::string parameter;            // kValue, kIfGiven
    std::vector<TemplatePiece> given; // kIfGiven
};

// One field of a structured output: its name and its type, "string", "int" or "bool".
struct PluginField {
    std::string name;
    std::string type;
};

// The property esxcli makes of a field's name, which xml, csv, keyvalue and API clients
// see: the name without everything but letters, digits and '_' ("Part Number" becomes
// "PartNumber").
std::string propertyName(const std::string &name);

// What a command prints: one string, or a list of structures of one type.
struct PluginOutput {
    bool structured = false;
    std::string typeName;
    std::vector<PluginField> fields;
    std::string formatter; // <formatter>: simple or table
    // fields:<type> as written, the table's (and csv's) columns; empty: none given.
    std::vector<std::string> order;

    // The field whose property is that of `name`.
    const PluginField *field(const std::string &name) const;
};

struct PluginCommand {
    std::string path; // dotted, for example korvel.fec.get
    std::string description;
    std::vector<PluginParameter> parameters;
    std::string execute;
    std::vector<TemplatePiece> pieces; // the execute template, parsed
    PluginOutput output;

    const PluginParameter *byName(const std::string &name) const;
    const PluginParameter *byShortName(char letter) const;
};

struct PluginNamespace {
    std::string path;
    std::string description;
};

struct PluginDescriptor {
    std::vector<PluginNamespace> namespaces;
    std::vector<PluginCommand> commands;

    const PluginNamespace *findNamespace(const std::string &path) const;
    const PluginCommand *findCommand(const std::string &path) const;
};

// Reads and checks the descriptor file; throws UsageError with one message naming the file.
PluginDescriptor loadPluginDescriptor(const std::string &path);

// The values given: a string parameter maps to its value, a flag to "".
using GivenParameters = std::map<std::string, std::string>;

// The words of the command line the execute template gives for these parameters. As esxcli
// does, the template's own text is split into words at blanks outside single quotes; a value
// goes into its word as it is, so a blank, quote or newline in it never splits or ends a
// word. A value not given expands to "{name}".
std::vector<std::string> expandExecute(const PluginCommand &command, const GivenParameters &given);

} // namespace ksim

#endif
