/*
 * Carries labelled values from the decoders to a print function. FieldWriter formats a value into
 * a borrowed buffer and passes it to a FieldSink, as a plain field or as a fact with key, kind and
 * unit. TextFieldSink prints each line at once, while AlignedFieldSink holds lines in storage
 * shared by the whole file until flush knows the widest label.
 */
#include "module/field_output.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace {

// The lines one aligned sink keeps; one command prints at a time. More lines than any
// decode gives are cut.
constexpr size_t kAlignedLines = 256;
constexpr size_t kAlignedLabel = 96;
struct AlignedLine {
    char label[kAlignedLabel];
    char value[kScratchSize];
};
// Shared by all aligned sinks, so only one may be filling at a time.
AlignedLine s_aligned[kAlignedLines];
size_t s_alignedCount;

} // namespace

AlignedFieldSink::AlignedFieldSink(ModulePrinter print) : print_(print) {
    // Constructing a sink drops lines an earlier one has not flushed.
    s_alignedCount = 0;
}

void AlignedFieldSink::field(const char *label, const char *value) {
    if (s_alignedCount < kAlignedLines) {
        AlignedLine &line = s_aligned[s_alignedCount++];
        // Both texts are copied because callers reuse their buffers for the next line. Longer
        // texts are cut to fit.
        snprintf(line.label, sizeof line.label, "%s", label);
        snprintf(line.value, sizeof line.value, "%s", value);
    }
}

void AlignedFieldSink::missingInput() {
    // Printed at once, so it appears ahead of lines still waiting for flush.
    korvel_PrintMissingInput(print_);
}

void AlignedFieldSink::flush() {
    // 35 is the least width, matching korvel_PrintField. A 49-character label moves every colon in
    // the block to that width.
    int width = 35;
    for (size_t i = 0; i < s_alignedCount; ++i) {
        const int length = static_cast<int>(strlen(s_aligned[i].label));
        width = length > width ? length : width;
    }
    for (size_t i = 0; i < s_alignedCount; ++i) {
        print_("\t%-*s: %s\n", width, s_aligned[i].label, s_aligned[i].value);
    }
    // Emptying the store keeps a second flush from printing the lines again.
    s_alignedCount = 0;
}

void korvel_TrimmedText(const char *text, char *out, size_t size) {
    if (size == 0) {
        return;
    }
    while (*text == ' ') {
        ++text;
    }
    size_t length = strlen(text);
    while (length > 0 && text[length - 1] == ' ') {
        --length;
    }
    // The precision drops the trailing spaces without changing the input, so "  AB C  " gives "AB
    // C". The two buffers must not overlap.
    snprintf(out, size, "%.*s", static_cast<int>(length), text);
}

void korvel_PrintField(ModulePrinter print, const char *label, const char *value) {
    print("\t%-35s: %s\n", label, value);
}

void korvel_PrintMissingInput(ModulePrinter print) {
    print("ERROR: Missing input parameter\n");
}

void TextFieldSink::field(const char *label, const char *value) {
    korvel_PrintField(print_, label, value);
}

void TextFieldSink::missingInput() {
    korvel_PrintMissingInput(print_);
}

FieldWriter::FieldWriter(FieldSink &sink, char (&scratch)[kScratchSize])
    : sink_(&sink), scratch_(scratch) {
    // Wipes the caller's buffer, which must outlive the writer.
    memset(scratch_, 0, kScratchSize);
}

void FieldWriter::text(const char *label, const char *value) const {
    sink_->field(label, value);
}

void FieldWriter::text(const char *label, const char *key, const char *value) const {
    sink_->fact(FieldFact{label, value, key, FactKind::kText, 0.0, nullptr, nullptr});
}

void FieldWriter::format(const char *label, const char *format, ...) const {
    va_list args;
    va_start(args, format);
    // Overwrites scratch_, so no argument may point into it. Text beyond the buffer is cut.
    vsnprintf(scratch_, kScratchSize, format, args);
    va_end(args);
    sink_->field(label, scratch_);
}

void FieldWriter::textf(const char *label, const char *key, const char *format, ...) const {
    va_list args;
    va_start(args, format);
    vsnprintf(scratch_, kScratchSize, format, args);
    va_end(args);
    sink_->fact(FieldFact{label, scratch_, key, FactKind::kText, 0.0, nullptr, nullptr});
}

// The value goes to the sink separately from the text, so a caller passes it twice: once as value
// and once among the format's arguments.
void FieldWriter::number(const char *label, const char *key, const char *unit, double value,
                         const char *format, ...) const {
    va_list args;
    va_start(args, format);
    vsnprintf(scratch_, kScratchSize, format, args);
    va_end(args);
    sink_->fact(FieldFact{label, scratch_, key, FactKind::kNumber, value, unit, nullptr});
}

void FieldWriter::code(const char *label, uint8_t code, const char *text) const {
    format(label, "0x%02x (%s)", code, text);
}

void FieldWriter::code(const char *label, const char *key, uint8_t code, const char *text) const {
    // Code 11 is written as "0x0b" followed by its text in brackets; the fact also carries the
    // code and text separately.
    snprintf(scratch_, kScratchSize, "0x%02x (%s)", code, text);
    sink_->fact(
        FieldFact{label, scratch_, key, FactKind::kCode, static_cast<double>(code), nullptr, text});
}

void FieldWriter::textField(const char *label, const ModuleImage &image, size_t at,
                            size_t width) const {
    textField(label, nullptr, image, at, width);
}

void FieldWriter::textField(const char *label, const char *key, const ModuleImage &image, size_t at,
                            size_t width) const {
    memset(scratch_, 0, kScratchSize);
    // Leaves room for the terminating zero.
    size_t count = width < kScratchSize ? width : kScratchSize - 1;
    // Shortens the field until the image holds it: with 10 of 16 bytes present, those 10 are
    // shown, and with none the value is empty.
    while (count > 0 && !image.has(at, count)) {
        --count;
    }
    if (count > 0) {
        memcpy(scratch_, image.bytes + at, count);
    }
    // A field of the memory map is one line, whatever bytes the module holds.
    korvel_KeepOnOneLine(scratch_);
    if (key == nullptr) {
        sink_->field(label, scratch_);
    } else {
        sink_->fact(FieldFact{label, scratch_, key, FactKind::kText, 0.0, nullptr, nullptr});
    }
}
