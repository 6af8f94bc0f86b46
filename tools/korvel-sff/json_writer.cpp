#include "json_writer.h"

#include <inttypes.h>
#include <math.h>
#include <string.h>

// Only for the float formatter its serializer uses: the same digits as before, to the byte.
#include <nlohmann/json.hpp>

JsonWriter::JsonWriter(FILE *file) : file_(file) {}

JsonWriter::JsonWriter(std::string &text) : text_(&text) {}

JsonWriter::~JsonWriter() {
    flush();
}

bool JsonWriter::flush() {
    if (file_ != nullptr && used_ > 0) {
        failed_ = fwrite(buffer_, 1, used_, file_) != used_ || failed_;
    }
    used_ = 0;
    return !failed_;
}

void JsonWriter::put(const char *text, size_t length) {
    if (text_ != nullptr) {
        text_->append(text, length);
        return;
    }
    if (length > sizeof buffer_ - used_) {
        flush();
        if (length > sizeof buffer_) {
            failed_ = fwrite(text, 1, length, file_) != length || failed_;
            return;
        }
    }
    memcpy(buffer_ + used_, text, length);
    used_ += length;
}

void JsonWriter::put(char c) {
    if (text_ != nullptr) {
        text_->push_back(c);
        return;
    }
    if (used_ == sizeof buffer_) {
        flush();
    }
    buffer_[used_++] = c;
}

void JsonWriter::separate() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (depth_ == 0) {
        return;
    }
    if (!first_[depth_ - 1]) {
        put(',');
    }
    first_[depth_ - 1] = false;
}

void JsonWriter::open(char bracket) {
    separate();
    put(bracket);
    // Deeper than any document here: still valid JSON, only its commas are not tracked.
    if (depth_ < kDepth) {
        first_[depth_] = true;
    }
    ++depth_;
}

void JsonWriter::close(char bracket) {
    if (depth_ > 0) {
        --depth_;
    }
    put(bracket);
}

void JsonWriter::beginObject() {
    open('{');
}

void JsonWriter::endObject() {
    close('}');
}

void JsonWriter::beginArray() {
    open('[');
}

void JsonWriter::endArray() {
    close(']');
}

void JsonWriter::key(const char *name) {
    string(name);
    put(':');
    afterKey_ = true;
}

void JsonWriter::string(const char *text) {
    separate();
    put('"');
    const char *run = text; // bytes that need no escape are passed on in one piece
    const char *p = text;
    for (; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const char *escape = nullptr;
        char code[8];
        switch (c) {
        case '"':
            escape = "\\\"";
            break;
        case '\\':
            escape = "\\\\";
            break;
        case '\b':
            escape = "\\b";
            break;
        case '\t':
            escape = "\\t";
            break;
        case '\n':
            escape = "\\n";
            break;
        case '\f':
            escape = "\\f";
            break;
        case '\r':
            escape = "\\r";
            break;
        default:
            if (c < 0x20) {
                snprintf(code, sizeof code, "\\u%04x", c);
                escape = code;
            } else if (c >= 0x80) {
                // The texts are plain ASCII; a stray byte still leaves valid UTF-8 (U+FFFD).
                escape = "\xef\xbf\xbd";
            }
            break;
        }
        if (escape != nullptr) {
            put(run, static_cast<size_t>(p - run));
            put(escape, strlen(escape));
            run = p + 1;
        }
    }
    put(run, static_cast<size_t>(p - run));
    put('"');
}

void JsonWriter::number(double value) {
    if (!isfinite(value)) {
        null();
        return;
    }
    separate();
    char digits[64];
    const char *end = nlohmann::detail::to_chars(digits, digits + sizeof digits, value);
    put(digits, static_cast<size_t>(end - digits));
}

void JsonWriter::integer(int64_t value) {
    separate();
    char digits[24];
    const int n = snprintf(digits, sizeof digits, "%" PRId64, value);
    put(digits, static_cast<size_t>(n));
}

void JsonWriter::unsignedInteger(uint64_t value) {
    separate();
    char digits[24];
    size_t at = sizeof digits;
    do {
        digits[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    put(digits + at, sizeof digits - at);
}

void JsonWriter::boolean(bool value) {
    separate();
    put(value ? "true" : "false", value ? 4 : 5);
}

void JsonWriter::null() {
    separate();
    put("null", 4);
}

void JsonWriter::raw(const char *text, size_t length) {
    put(text, length);
}
