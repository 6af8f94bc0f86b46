/*
 * Collects one row of a structured command's output in a fixed-size record and writes it as XML
 * through the frame's markup and value writers. The setters first check the field's index and
 * declared type and leave the record unchanged when either does not fit, so a wrong call shows up
 * as a value that was not set. write() does not open the list, so korvel_BeginStructureList has to
 * come before it. Two file-wide flags carry the list's state through a run.
 */
#include "frame/structure_output.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "frame/print.h"

namespace {

// A value stays on one line: control bytes, tab and line feed included, become "?".
void korvel_OneLine(char *text) {
    for (; *text != '\0'; ++text) {
        // Plain char may be signed, and a UTF-8 byte such as 0xC3 would then compare below 0x20
        // and be lost.
        const unsigned char c = static_cast<unsigned char>(*text);
        if (c < 0x20 || c == 0x7f) {
            *text = '?';
        }
    }
}

// Open means a closing tag is still due; begun stays true after the close, so a list closed early
// still counts as listed.
bool s_listOpen;
bool s_listBegun;

} // namespace

// Keeps only the shape's address, so the shape has to outlive the record.
StructureRecord::StructureRecord(const StructureShape &shape) : shape_(&shape) {
    clear();
}

void StructureRecord::clear() {
    memset(text_, 0, sizeof text_);
    memset(number_, 0, sizeof number_);
}

bool StructureRecord::is(size_t field, FieldType type) const {
    return field < shape_->count && field < kMaxStructureFields &&
           shape_->fields[field].type == type;
}

void StructureRecord::text(size_t field, const char *value) {
    if (is(field, FieldType::kString)) {
        snprintf(text_[field], kStructureValueSize, "%s", value != nullptr ? value : "");
        korvel_OneLine(text_[field]);
    }
}

void StructureRecord::format(size_t field, const char *format, ...) {
    if (!is(field, FieldType::kString)) {
        return;
    }
    va_list args;
    va_start(args, format);
    vsnprintf(text_[field], kStructureValueSize, format, args);
    va_end(args);
    korvel_OneLine(text_[field]);
}

void StructureRecord::append(size_t field, const char *separator, const char *value) {
    if (!is(field, FieldType::kString)) {
        return;
    }
    const size_t used = strlen(text_[field]);
    // `used` is at most 255, so there is room for the terminator at least; a full value takes
    // nothing more.
    snprintf(text_[field] + used, kStructureValueSize - used, "%s%s", used > 0 ? separator : "",
             value);
    korvel_OneLine(text_[field]);
}

void korvel_FormatDecimal(char *out, size_t size, double value, int decimals) {
    if (size == 0) {
        return;
    }
    out[0] = '\0';
    if (!isfinite(value) || decimals < 0 || decimals > 9) {
        return;
    }
    snprintf(out, size, "%.*f", decimals, value);
    // -0.004 with two decimals prints as "-0.00": only zeros and the point follow the sign, so the
    // sign goes. -0.006 prints as "-0.01" and keeps it.
    if (out[0] == '-' && strspn(out + 1, "0.") == strlen(out + 1)) {
        memmove(out, out + 1, strlen(out));
    }
}

void StructureRecord::decimal(size_t field, bool present, double value, int decimals) {
    if (!is(field, FieldType::kString)) {
        return;
    }
    // An absent value has to erase what an earlier call left.
    text_[field][0] = '\0';
    if (present) {
        korvel_FormatDecimal(text_[field], kStructureValueSize, value, decimals);
    }
}

void StructureRecord::integer(size_t field, int64_t value) {
    if (is(field, FieldType::kInt)) {
        number_[field] = value;
    }
}

void StructureRecord::boolean(size_t field, bool value) {
    if (is(field, FieldType::kBool)) {
        number_[field] = value ? 1 : 0;
    }
}

const char *StructureRecord::textOf(size_t field) const {
    return field < kMaxStructureFields ? text_[field] : "";
}

void StructureRecord::write() const {
    char line[128];
    snprintf(line, sizeof line, "<structure typeName=\"%s\">\n", shape_->typeName);
    korvel_WriteMarkup(line);
    for (size_t i = 0; i < shape_->count && i < kMaxStructureFields; ++i) {
        const StructureField &field = shape_->fields[i];
        // Names are written as markup, unescaped, and have to fit the line together with their
        // tags.
        snprintf(line, sizeof line, "<field name=\"%s\">", field.name);
        korvel_WriteMarkup(line);
        switch (field.type) {
        case FieldType::kString:
            korvel_WriteMarkup("<string>");
            korvel_WriteValue(text_[i], strlen(text_[i]));
            korvel_WriteMarkup("</string>");
            break;
        case FieldType::kInt:
            snprintf(line, sizeof line, "<int>%lld</int>", static_cast<long long>(number_[i]));
            korvel_WriteMarkup(line);
            break;
        case FieldType::kBool:
            korvel_WriteMarkup(number_[i] != 0 ? "<bool>true</bool>" : "<bool>false</bool>");
            break;
        }
        korvel_WriteMarkup("</field>\n");
    }
    korvel_WriteMarkup("</structure>\n");
}

void korvel_BeginStructureList() {
    if (!s_listOpen) {
        korvel_WriteMarkup("<list type=\"structure\">\n");
        s_listOpen = true;
        s_listBegun = true;
    }
}

void korvel_EndStructureList() {
    if (s_listOpen) {
        korvel_WriteMarkup("</list>\n");
        s_listOpen = false;
    }
}

bool korvel_StructureListBegun() {
    return s_listBegun;
}

void korvel_ResetStructureList() {
    s_listOpen = false;
    s_listBegun = false;
}
