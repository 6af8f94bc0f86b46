#include "module/field_output.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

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
    memset(scratch_, 0, kScratchSize);
}

void FieldWriter::text(const char *label, const char *value) const {
    sink_->field(label, value);
}

void FieldWriter::format(const char *label, const char *format, ...) const {
    va_list args;
    va_start(args, format);
    vsnprintf(scratch_, kScratchSize, format, args);
    va_end(args);
    sink_->field(label, scratch_);
}

void FieldWriter::code(const char *label, uint8_t code, const char *text) const {
    format(label, "0x%02x (%s)", code, text);
}

void FieldWriter::textField(const char *label, const ModuleImage &image, size_t at,
                            size_t width) const {
    memset(scratch_, 0, kScratchSize);
    size_t count = width < kScratchSize ? width : kScratchSize - 1;
    while (count > 0 && !image.has(at, count)) {
        --count;
    }
    if (count > 0) {
        memcpy(scratch_, image.bytes + at, count);
    }
    sink_->field(label, scratch_);
}
