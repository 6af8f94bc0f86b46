// What a structure of a structured command is: its type name and its fields, each with its
// type and its column heading. Plain data, shared by the tool, the descriptor generator and
// the simulated host.
#ifndef KORVEL_CATALOGUE_STRUCTURE_SHAPE_H
#define KORVEL_CATALOGUE_STRUCTURE_SHAPE_H

#include <stddef.h>
#include <stdint.h>

enum class FieldType : uint8_t { kString, kInt, kBool };

struct StructureField {
    const char *name; // the property scripts see: letters and digits only
    FieldType type;
    // The field's column heading in esxcli's table, blanks and units included; null: not a
    // column. esxcli strips a heading to letters, digits and '_' to find its field, so a
    // heading must strip to `name` exactly.
    const char *heading = nullptr;
};

// What a structured command prints: one structure of this type per row, with these fields.
// The table shows the fields that have a heading, in the declared order; every field when
// none has one.
struct StructureShape {
    const char *typeName;
    const StructureField *fields;
    size_t count;
};

// Whether `heading` with everything but letters, digits and '_' left out is `name`; a comma
// would split the heading in esxcli's comma-separated hint.
constexpr bool korvel_HeadingNames(const char *heading, const char *name) {
    for (;; ++heading) {
        const char c = *heading;
        if (c == ',') {
            return false;
        }
        const bool kept =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (c == '\0') {
            return *name == '\0';
        }
        if (kept && *name++ != c) {
            return false;
        }
    }
}

// Every heading of the fields names its own field.
template <size_t N>
constexpr bool korvel_HeadingsMatch(const StructureField (&fields)[N]) {
    for (const StructureField &field : fields) {
        if (field.heading != nullptr && !korvel_HeadingNames(field.heading, field.name)) {
            return false;
        }
    }
    return true;
}

#endif
