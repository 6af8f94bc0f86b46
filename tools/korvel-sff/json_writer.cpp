/*
 * Turns a sequence of calls into JSON text without building a document. Output either goes
 * straight to a string or gathers in a fixed buffer that is handed to a FILE. Keys and values
 * first pass through one step that decides whether a comma is due, using a flag per nesting level
 * and another set after a key. Callers must therefore pair each begin with its end and follow each
 * key with exactly one value.
 */
#include "json_writer.h"

#include <charconv>
#include <math.h>
#include <string.h>

// Only for the float formatter its serializer uses: the same digits as before, to the byte.
#include <nlohmann/json.hpp>

JsonWriter::JsonWriter(FILE *file) : file_(file) {}

JsonWriter::JsonWriter(std::string &text) : text_(&text) {}

JsonWriter::~JsonWriter() {
    // The result is lost here, so a caller that needs to know about a failed write must call
    // flush() first.
    flush();
}

bool JsonWriter::flush() {
    if (file_ != nullptr && used_ > 0) {
        // The write stands before the old flag so that short-circuiting cannot skip it after an
        // earlier failure.
        failed_ = fwrite(buffer_, 1, used_, file_) != used_ || failed_;
    }
    // Reset even after a short write: those bytes are dropped, not retried, and failed_ keeps the
    // record.
    used_ = 0;
    return !failed_;
}

void JsonWriter::put(const char *text, size_t length) {
    if (text_ != nullptr) {
        text_->append(text, length);
        return;
    }
    if (length > sizeof buffer_ - used_) {
        // Emptying the buffer first keeps the output in order when a piece larger than the whole
        // buffer bypasses it.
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
    // The key has already settled the comma for its member, so its value takes none: in
    // {"a":1,"b":2} only the second key writes one.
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
    // Runs before depth_ grows, because the comma belongs to the enclosing level.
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
    // Set after string(), which would otherwise consume the flag itself.
    afterKey_ = true;
}

namespace {

// Bytes that go into a JSON string as they are: printable ASCII but the quote and backslash.
struct SafeBytes {
    bool safe[256] = {};
    constexpr SafeBytes() {
        for (int c = 0x20; c <= 0x7e; ++c) {
            safe[c] = c != '"' && c != '\\';
        }
    }
};
constexpr SafeBytes kSafe;

} // namespace

void JsonWriter::text(const char *text, bool plain) {
    separate();
    put('"');
    const char *run = text; // bytes that need no escape are passed on in one piece
    const char *p = text;
    for (; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (kSafe.safe[c]) {
            continue;
        }
        // Writes the bytes before c; the run then restarts after c, which is replaced below.
        put(run, static_cast<size_t>(p - run));
        run = p + 1;
        // In plain form a carriage return or DEL becomes "?", while tab, line feed, quote and
        // backslash still get their escapes.
        if (plain && c != '\t' && c != '\n' && c != '"' && c != '\\') {
            put('?');
            continue;
        }
        switch (c) {
        case '"':
            put("\\\"", 2);
            break;
        case '\\':
            put("\\\\", 2);
            break;
        case '\b':
            put("\\b", 2);
            break;
        case '\t':
            put("\\t", 2);
            break;
        case '\n':
            put("\\n", 2);
            break;
        case '\f':
            put("\\f", 2);
            break;
        case '\r':
            put("\\r", 2);
            break;
        default:
            if (c < 0x20) {
                static const char kHex[] = "0123456789abcdef";
                const char code[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
                put(code, sizeof code);
            } else if (c >= 0x80) {
                // A stray byte that is no ASCII still leaves valid UTF-8 (U+FFFD).
                put("\xef\xbf\xbd", 3);
            } else {
                put(*p); // DEL
            }
            break;
        }
    }
    put(run, static_cast<size_t>(p - run));
    put('"');
}

void JsonWriter::string(const char *text) {
    this->text(text, false);
}

void JsonWriter::plainString(const char *text) {
    this->text(text, true);
}

void JsonWriter::number(double value) {
    if (!isfinite(value)) {
        // Returns before separate(), since null() calls it and a second call could add a stray
        // comma.
        null();
        return;
    }
    separate();
    char digits[64];
    // Writes no terminating zero, so the length comes from the returned end; a whole number keeps
    // its fraction, 3 becoming 3.0.
    const char *end = nlohmann::detail::to_chars(digits, digits + sizeof digits, value);
    put(digits, static_cast<size_t>(end - digits));
}

template <typename Integer>
void JsonWriter::digits(Integer value) {
    separate();
    // The longest 64-bit value takes 20 characters, sign included, so the conversion cannot run
    // out of room.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    put(digits, static_cast<size_t>(end - digits));
}

void JsonWriter::integer(int64_t value) {
    digits(value);
}

void JsonWriter::unsignedInteger(uint64_t value) {
    digits(value);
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
    // Skips separate(), so no comma is written and the nesting state stays as it was.
    put(text, length);
}
