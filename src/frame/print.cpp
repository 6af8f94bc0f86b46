#include "frame/print.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace {

void korvel_StdoutSink(const char *bytes, size_t length) {
    fwrite(bytes, 1, length, stdout);
}

TextSink s_sink = korvel_StdoutSink;

// Large enough for any single command-line value (the kernel caps one at 128 KiB) inside
// a message; a longer text is cut, never overrun.
char s_formatted[256 * 1024];

// Closing brackets written just before, so that "]]>" is caught across two prints.
int s_closingBrackets;

void korvel_Emit(const char *bytes, size_t length) {
    s_sink(bytes, length);
}

// A byte that may stand as it is in XML character data of this document.
bool korvel_IsPlainByte(unsigned char byte) {
    return (byte >= 0x20 && byte <= 0x7e) || byte == '\t' || byte == '\n';
}

void korvel_FormatAndWrite(const char *format, va_list args, bool lineEnd) {
    int length = vsnprintf(s_formatted, sizeof s_formatted, format, args);
    if (length < 0) {
        length = 0;
    }
    size_t written = static_cast<size_t>(length);
    if (written >= sizeof s_formatted) {
        written = sizeof s_formatted - 1;
    }
    korvel_WriteText(s_formatted, written);
    if (lineEnd) {
        korvel_WriteText("\n", 1);
    }
}

} // namespace

void korvel_SetTextSink(TextSink sink) {
    s_sink = sink != nullptr ? sink : korvel_StdoutSink;
    s_closingBrackets = 0;
}

void korvel_WriteText(const char *bytes, size_t length) {
    size_t plainStart = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned char byte = static_cast<unsigned char>(bytes[i]);
        const char *replacement = nullptr;
        if (byte == '&') {
            replacement = "&amp;";
        } else if (byte == '<') {
            replacement = "&lt;";
        } else if (byte == '>' && s_closingBrackets >= 2) {
            replacement = "&gt;";
        } else if (!korvel_IsPlainByte(byte)) {
            replacement = "?";
        }
        s_closingBrackets = byte == ']' ? s_closingBrackets + (s_closingBrackets < 2) : 0;
        if (replacement != nullptr) {
            korvel_Emit(bytes + plainStart, i - plainStart);
            korvel_Emit(replacement, strlen(replacement));
            plainStart = i + 1;
        }
    }
    korvel_Emit(bytes + plainStart, length - plainStart);
}

void korvel_Print(const char *format, ...) {
    va_list args;
    va_start(args, format);
    korvel_FormatAndWrite(format, args, false);
    va_end(args);
}

void korvel_PrintLine(const char *format, ...) {
    va_list args;
    va_start(args, format);
    korvel_FormatAndWrite(format, args, true);
    va_end(args);
}

void korvel_WriteEnvelopeHead() {
    static const char kHead[] = "<?xml version=\"1.0\"?><output xmlns:esxcli=\"acme\">\n<string>\n";
    korvel_Emit(kHead, sizeof kHead - 1);
    s_closingBrackets = 0;
}

void korvel_WriteEnvelopeTail() {
    static const char kTail[] = "</string>\n</output>\n";
    korvel_Emit(kTail, sizeof kTail - 1);
    s_closingBrackets = 0;
}
