// How esxcli shows a structured document, a list of structures: the table by default, and
// its formatters xml (esxcli's own document), csv, keyvalue, and with --debug json, table
// and simple. The document is checked against the command's output-spec first.
#ifndef KORVEL_SIM_CLI_ESXCLI_FORMAT_H
#define KORVEL_SIM_CLI_ESXCLI_FORMAT_H

#include "cli/plugin_descriptor.h"

#include <cstdio>
#include <string>
#include <vector>

namespace ksim {

struct StructureValue {
    std::string name;
    std::string type; // string, int or bool
    std::string text;
};

struct Structure {
    std::string typeName;
    std::vector<StructureValue> values; // in the document's order

    const StructureValue *value(const std::string &name) const;
};

struct StructuredDocument {
    bool structured = false; // <output> holds a <list>, not a <string>
    std::string problem;     // empty when the document is sound
    std::vector<Structure> structures;
};

// Reads a tool document; `structured` stays false for a string document, which the caller
// reads itself.
StructuredDocument parseStructuredDocument(const std::string &xml);

// Why the structures do not match the command's output-spec, or "".
std::string checkAgainstOutput(const StructuredDocument &doc, const PluginOutput &declared);

// Whether esxcli takes this --formatter for a structured document ("" is the descriptor's
// own); json, table and simple only with --debug.
bool knownFormatter(const std::string &formatter, bool debug);

// Writes the structures as `formatter` shows them; `declared` may be null (--raw).
void showStructures(std::FILE *out, const StructuredDocument &doc, const PluginOutput *declared,
                    const std::string &formatter);

// Writes a string result as `formatter` shows one: xml as esxcli's <root><string>, csv as one
// value, keyvalue as string=; the text as it is otherwise.
void showString(std::FILE *out, const std::string &text, const std::string &formatter);

} // namespace ksim

#endif
