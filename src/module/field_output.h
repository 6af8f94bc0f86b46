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

// What a decoder produces: one (label, value) pair per item, and the one line it prints
// when it has no image.
class FieldSink {
  public:
    virtual void field(const char *label, const char *value) = 0;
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
    // A value formatted with the bounded formatter; longer output is cut.
    void format(const char *label, const char *format, ...) const
        __attribute__((format(printf, 3, 4)));
    // The code form "0x%02x (%s)".
    void code(const char *label, uint8_t code, const char *text) const;
    // A fixed-width text field of the memory map: its bytes up to the first zero byte, at
    // most `width` and never past the image, printed as they are.
    void textField(const char *label, const ModuleImage &image, size_t at, size_t width) const;

  private:
    FieldSink *sink_;
    char *scratch_;
};

#endif
