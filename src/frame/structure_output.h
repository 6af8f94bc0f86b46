// Structured output: a list of structures whose fields and types the catalogue declares, so
// that esxcli shows a table and hands scripts objects instead of one text.
#ifndef KORVEL_FRAME_STRUCTURE_OUTPUT_H
#define KORVEL_FRAME_STRUCTURE_OUTPUT_H

#include <stddef.h>
#include <stdint.h>

#include "frame/structure_shape.h"

constexpr size_t kMaxStructureFields = 24;
// A value's text, at most 255 bytes; a longer one is cut.
constexpr size_t kStructureValueSize = 256;

// One structure: a value per declared field, empty (or 0, or false) until set, written in
// the declared order, each field exactly once and in its declared type.
class StructureRecord {
  public:
    explicit StructureRecord(const StructureShape &shape);

    // Back to every field empty.
    void clear();
    // A string field's value; a field of another type is left alone.
    void text(size_t field, const char *value);
    void format(size_t field, const char *format, ...) __attribute__((format(printf, 3, 4)));
    // Appends to a string field, with `separator` when it already has a value.
    void append(size_t field, const char *separator, const char *value);
    // A number with a fraction, as esxcli has no such type: fixed `decimals`, never "-0.00",
    // and the empty string for a value that is absent, no number or infinite.
    void decimal(size_t field, bool present, double value, int decimals);
    void integer(size_t field, int64_t value);
    void boolean(size_t field, bool value);

    const char *textOf(size_t field) const;

    // The structure into the document's open list.
    void write() const;

  private:
    bool is(size_t field, FieldType type) const;

    const StructureShape *shape_;
    char text_[kMaxStructureFields][kStructureValueSize];
    int64_t number_[kMaxStructureFields];
};

// `value` with `decimals` fixed decimals into `out`; "" when it is no finite number, and a
// value that rounds to zero is never shown with a minus sign.
void korvel_FormatDecimal(char *out, size_t size, double value, int decimals);

// The list element of the document; the frame closes it after the command when it is open.
void korvel_BeginStructureList();
void korvel_EndStructureList();
// Whether a list was begun since the last reset (at the start of each run).
bool korvel_StructureListBegun();
void korvel_ResetStructureList();

#endif
