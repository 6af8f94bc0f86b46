#include "frame/print.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "frame/xml_escape.h"

// The first line of every document.
#define KORVEL_DOCUMENT_HEAD "<?xml version=\"1.0\"?><output xmlns:esxcli=\"acme\">\n"

namespace {

void korvel_StdoutSink(const char *bytes, size_t length) {
    fwrite(bytes, 1, length, stdout);
}

// The document's sink, and where korvel_Print writes: the same unless a structured command
// keeps its messages aside.
TextSink s_documentSink = korvel_StdoutSink;
TextSink s_sink = korvel_StdoutSink;

// Large enough for any single command-line value (the kernel caps one at 128 KiB) inside
// a message; a longer text is cut, never overrun.
char s_formatted[256 * 1024];

// Closing brackets written just before, so that "]]>" is caught across two prints.
int s_closingBrackets;

// A UTF-8 sequence begun but not finished, possibly in an earlier print.
uint8_t s_sequence[4];
uint32_t s_sequenceLength;
uint32_t s_sequenceNeeded; // bytes still to come

// What goes to the sink, gathered so that a print is one write.
char s_out[4096];
size_t s_outLength;

void korvel_Emit(const char *bytes, size_t length) {
    s_sink(bytes, length);
}

void korvel_EmitDocument(const char *bytes, size_t length) {
    s_documentSink(bytes, length);
}

void korvel_FlushOut() {
    if (s_outLength > 0) {
        korvel_Emit(s_out, s_outLength);
        s_outLength = 0;
    }
}

void korvel_Put(const char *bytes, size_t length) {
    if (s_outLength + length > sizeof s_out) {
        korvel_FlushOut();
    }
    memcpy(s_out + s_outLength, bytes, length);
    s_outLength += length;
}

// Characters XML 1.0 allows are written as they are: tab, line feed, carriage return, the
// printable ASCII range with DEL, and well-formed UTF-8 sequences of characters other than
// U+FFFE and U+FFFF. Anything else would make the document unreadable to esxcli; such a
// byte is written as "?", one for each byte. The C1 controls U+0080 to U+009F are written
// so as well: XML allows them, but a terminal acts on them (U+009B starts a control
// sequence), and module text must not drive the administrator's terminal.
bool korvel_IsPlainByte(unsigned char byte) {
    return (byte >= 0x20 && byte <= 0x7f) || byte == '\t' || byte == '\n' || byte == '\r';
}

struct SequenceLead {
    uint8_t first, last; // lead bytes of this row
    uint8_t length;      // bytes in the sequence
    uint8_t low, high;   // range of the second byte (no overlong form, no surrogate)
};

constexpr SequenceLead kSequenceLeads[] = {
    {0xc2, 0xdf, 2, 0x80, 0xbf}, {0xe0, 0xe0, 3, 0xa0, 0xbf}, {0xe1, 0xec, 3, 0x80, 0xbf},
    {0xed, 0xed, 3, 0x80, 0x9f}, {0xee, 0xef, 3, 0x80, 0xbf}, {0xf0, 0xf0, 4, 0x90, 0xbf},
    {0xf1, 0xf3, 4, 0x80, 0xbf}, {0xf4, 0xf4, 4, 0x80, 0x8f},
};

const SequenceLead *korvel_FindSequenceLead(unsigned char byte) {
    for (const SequenceLead &lead : kSequenceLeads) {
        if (byte >= lead.first && byte <= lead.last) {
            return &lead;
        }
    }
    return nullptr;
}

// The unfinished sequence cannot be completed: each of its bytes becomes "?".
void korvel_DropSequence() {
    for (uint32_t i = 0; i < s_sequenceLength; ++i) {
        korvel_Put("?", 1);
    }
    s_sequenceLength = 0;
    s_sequenceNeeded = 0;
}

// Takes the next byte of the sequence under way; false when it does not belong to it.
bool korvel_ContinueSequence(unsigned char byte) {
    const SequenceLead *lead = korvel_FindSequenceLead(s_sequence[0]);
    const bool fits = s_sequenceLength == 1 ? byte >= lead->low && byte <= lead->high
                                            : byte >= 0x80 && byte <= 0xbf;
    if (!fits) {
        return false;
    }
    s_sequence[s_sequenceLength++] = byte;
    if (--s_sequenceNeeded == 0) {
        // U+FFFE and U+FFFF are the only other characters XML refuses: EF BF BE, EF BF BF.
        // The C1 controls are C2 80 to C2 9F.
        const bool refused =
            (s_sequenceLength == 3 && s_sequence[0] == 0xef && s_sequence[1] == 0xbf &&
             s_sequence[2] >= 0xbe) ||
            (s_sequenceLength == 2 && s_sequence[0] == 0xc2 && s_sequence[1] <= 0x9f);
        if (refused) {
            korvel_DropSequence();
        } else {
            korvel_Put(reinterpret_cast<const char *>(s_sequence), s_sequenceLength);
            s_sequenceLength = 0;
        }
    }
    return true;
}

void korvel_ResetTextState() {
    korvel_DropSequence();
    korvel_FlushOut();
    s_closingBrackets = 0;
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
    s_sequenceLength = 0;
    s_sequenceNeeded = 0;
    s_outLength = 0;
    s_sink = sink != nullptr ? sink : korvel_StdoutSink;
    s_documentSink = s_sink;
    s_closingBrackets = 0;
}

void korvel_SetMessageSink(TextSink sink) {
    korvel_ResetTextState();
    s_sink = sink != nullptr ? sink : s_documentSink;
}

TextSink korvel_MessageSink() {
    return s_sink;
}

void korvel_WriteMarkup(const char *markup) {
    korvel_ResetTextState();
    korvel_EmitDocument(markup, strlen(markup));
}

void korvel_WriteValue(const char *bytes, size_t length) {
    korvel_ResetTextState();
    const TextSink messages = s_sink;
    s_sink = s_documentSink;
    korvel_WriteText(bytes, length);
    korvel_ResetTextState(); // a sequence the value left unfinished
    s_sink = messages;
}

void korvel_WriteText(const char *bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        if (s_sequenceNeeded > 0) {
            if (korvel_ContinueSequence(byte)) {
                continue;
            }
            korvel_DropSequence(); // and the byte starts afresh
        }
        const char *replacement = nullptr;
        const SequenceLead *lead = nullptr;
        // A '>' needs its entity only where it would close "]]>".
        if (byte != '>' || s_closingBrackets >= 2) {
            replacement = korvel_XmlEntity(static_cast<char>(byte), XmlQuotes::kAsIs);
        }
        if (replacement == nullptr && !korvel_IsPlainByte(byte) &&
            (lead = korvel_FindSequenceLead(byte)) == nullptr) {
            replacement = "?";
        }
        s_closingBrackets = byte == ']' ? s_closingBrackets + (s_closingBrackets < 2) : 0;
        if (lead != nullptr) {
            s_sequence[0] = byte;
            s_sequenceLength = 1;
            s_sequenceNeeded = lead->length - 1u;
        } else if (replacement != nullptr) {
            korvel_Put(replacement, strlen(replacement));
        } else {
            korvel_Put(reinterpret_cast<const char *>(&bytes[i]), 1);
        }
    }
    korvel_FlushOut();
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
    static const char kHead[] = KORVEL_DOCUMENT_HEAD "<string>\n";
    korvel_ResetTextState();
    korvel_Emit(kHead, sizeof kHead - 1);
}

void korvel_WriteEnvelopeTail() {
    static const char kTail[] = "</string>\n</output>\n";
    korvel_ResetTextState(); // a sequence left unfinished by the last print
    korvel_Emit(kTail, sizeof kTail - 1);
}

void korvel_WriteDocumentHead() {
    korvel_WriteMarkup(KORVEL_DOCUMENT_HEAD);
}

void korvel_WriteDocumentTail() {
    korvel_WriteMarkup("</output>\n");
}

void korvel_KeepOnOneLine(char *text) {
    for (; *text != '\0'; ++text) {
        const unsigned char c = static_cast<unsigned char>(*text);
        if (c < 0x20 || c == 0x7f) {
            *text = '?';
        }
    }
}
