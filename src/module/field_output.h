// The common form of every decoded module field: decoders hand (label, value) pairs to a
// sink; the text sink writes them as field lines, values formatted through a bounded
// scratch buffer.
#ifndef KORVEL_MODULE_FIELD_OUTPUT_H
#define KORVEL_MODULE_FIELD_OUTPUT_H

#include <stddef.h>
#include <stdint.h>

#include "frame/print.h"
#include "module/module_image.h"

// Where text lines go: korvel_Print inside the tool's document, plain text elsewhere.
typedef void (*ModulePrinter)(const char *format, ...) __attribute__((format(printf, 1, 2)));

// At most 254 characters and the terminating zero.
constexpr size_t kScratchSize = 255;

// One decoded item: the label and the text of its field line, and for the items that have
// one, a key (snake case, the same for the same quantity everywhere) with the value as a
// number in the unit the key names, or as a code with its table text.
enum class FactKind : uint8_t {
    kText,   // `text` is the value
    kNumber, // `number`, in `unit`
    kCode,   // `number` is the raw code, `detail` its table text
};

struct FieldFact {
    const char *label;
    const char *text; // as the field line shows it
    const char *key;  // null: the item has only its line
    FactKind kind;
    double number;
    const char *unit;   // kNumber: "nm", "mbd", "m", ...; may be null
    const char *detail; // kCode
};

// What a decoder produces: one fact per item, and the one line it prints when it has no
// image. A sink that wants only the lines takes field(); the facts reach it as lines.
class FieldSink {
  public:
    virtual void field(const char *label, const char *value) = 0;
    virtual void fact(const FieldFact &fact) { field(fact.label, fact.text); }
    virtual void missingInput() = 0;

  protected:
    ~FieldSink() = default;
};

// The field line "\t%-35s: %s\n" through a printer.
class TextFieldSink final : public FieldSink {
  public:
    explicit TextFieldSink(ModulePrinter print = korvel_Print) : print_(print) {}
    void field(const char *label, const char *value) override;
    void missingInput() override;

  private:
    ModulePrinter print_;
};

// Field lines whose colons stand in one column, widened for the longest label: the lines
// are kept until flush(), which prints them "\t%-*s: %s\n" (at least 35 wide).
class AlignedFieldSink final : public FieldSink {
  public:
    explicit AlignedFieldSink(ModulePrinter print = korvel_Print);
    void field(const char *label, const char *value) override;
    void missingInput() override;
    void flush();

  private:
    ModulePrinter print_;
};

// A module text without the blanks it is padded with, at both ends, cut to fit `out`.
void korvel_TrimmedText(const char *text, char *out, size_t size);

// "\t%-35s: %s\n" with a fixed text as the value.
void korvel_PrintField(ModulePrinter print, const char *label, const char *value);

// The line a decoder prints instead of any field when it is given no image.
void korvel_PrintMissingInput(ModulePrinter print);

// Formats values into one scratch buffer, zero-filled when the writer is made, and hands
// each to the sink as the value of a field.
class FieldWriter {
  public:
    FieldWriter(FieldSink &sink, char (&scratch)[kScratchSize]);

    FieldSink &sink() const { return *sink_; }

    // A fixed text, passed directly.
    void text(const char *label, const char *value) const;
    void text(const char *label, const char *key, const char *value) const;
    // A value formatted with the bounded formatter; longer output is cut.
    void format(const char *label, const char *format, ...) const
        __attribute__((format(printf, 3, 4)));
    // A formatted text under `key`.
    void textf(const char *label, const char *key, const char *format, ...) const
        __attribute__((format(printf, 4, 5)));
    // The same with the number the text shows, under `key` in `unit`.
    void number(const char *label, const char *key, const char *unit, double value,
                const char *format, ...) const __attribute__((format(printf, 6, 7)));
    // The code form "0x%02x (%s)".
    void code(const char *label, uint8_t code, const char *text) const;
    void code(const char *label, const char *key, uint8_t code, const char *text) const;
    // A fixed-width text field of the memory map: its bytes up to the first zero byte, at
    // most `width` and never past the image, printed as they are.
    void textField(const char *label, const ModuleImage &image, size_t at, size_t width) const;
    void textField(const char *label, const char *key, const ModuleImage &image, size_t at,
                   size_t width) const;

  private:
    FieldSink *sink_;
    char *scratch_;
};

#endif
