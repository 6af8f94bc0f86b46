// The common form of every decoded module field: one labelled line per item, values
// formatted through a bounded scratch buffer.
#ifndef KORVEL_MODULE_FIELD_OUTPUT_H
#define KORVEL_MODULE_FIELD_OUTPUT_H

#include <stddef.h>
#include <stdint.h>

#include "frame/print.h"

// Where decoded lines go: korvel_Print inside the tool's document, plain text elsewhere.
typedef void (*ModulePrinter)(const char *format, ...) __attribute__((format(printf, 1, 2)));

// At most 254 characters and the terminating zero.
constexpr size_t kScratchSize = 255;

// "\t%-35s: %s\n" with a fixed text as the value.
void korvel_PrintField(ModulePrinter print, const char *label, const char *value);

// The line a decoder prints instead of any field when it is given no image.
void korvel_PrintMissingInput(ModulePrinter print);

// Formats values into one scratch buffer, zero-filled when the writer is made, and prints
// each as the value of a field line.
class FieldWriter {
  public:
    FieldWriter(ModulePrinter print, char (&scratch)[kScratchSize]);

    ModulePrinter printer() const { return print_; }

    // A fixed text, passed directly.
    void text(const char *label, const char *value) const;
    // A value formatted with the bounded formatter; longer output is cut.
    void format(const char *label, const char *format, ...) const
        __attribute__((format(printf, 3, 4)));
    // The code form "0x%02x (%s)".
    void code(const char *label, uint8_t code, const char *text) const;
    // A fixed-width text field of the memory map: its bytes up to the first zero byte,
    // at most `width`, printed as they are.
    void textField(const char *label, const uint8_t *field, size_t width) const;

  private:
    ModulePrinter print_;
    char *scratch_;
};

#endif
