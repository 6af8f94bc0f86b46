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

FieldWriter::FieldWriter(ModulePrinter print, char (&scratch)[kScratchSize])
    : print_(print), scratch_(scratch) {
    memset(scratch_, 0, kScratchSize);
}

void FieldWriter::text(const char *label, const char *value) const {
    korvel_PrintField(print_, label, value);
}

void FieldWriter::format(const char *label, const char *format, ...) const {
    va_list args;
    va_start(args, format);
    vsnprintf(scratch_, kScratchSize, format, args);
    va_end(args);
    korvel_PrintField(print_, label, scratch_);
}

void FieldWriter::code(const char *label, uint8_t code, const char *text) const {
    format(label, "0x%02x (%s)", code, text);
}

void FieldWriter::textField(const char *label, const uint8_t *field, size_t width) const {
    memset(scratch_, 0, kScratchSize);
    memcpy(scratch_, field, width < kScratchSize ? width : kScratchSize - 1);
    korvel_PrintField(print_, label, scratch_);
}
