// Any bytes through the text writer, in chunks of fuzzer-chosen sizes and through both entry
// points, must give a well-formed document whose string element reads back as the input with
// only the bytes XML cannot carry replaced. The expectation is computed here independently of
// the writer.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/print.h"

namespace {

std::string g_out;

void collect(const char *bytes, size_t length) {
    g_out.append(bytes, length);
}

// What a reader of the document must see: printable ASCII with DEL, tab, line feed and
// carriage return as they are; a UTF-8 sequence of a character XML allows as it is (shortest
// form, no surrogate, at most U+10FFFF, not U+FFFE or U+FFFF, not a C1 control U+0080 to
// U+009F); every other byte, and each byte of a broken or refused sequence, as "?". The parser then
// turns each carriage return, alone or before a line feed, into one line feed.
std::string expected(const uint8_t *text, size_t length) {
    std::string out;
    size_t i = 0;
    while (i < length) {
        const uint8_t b = text[i];
        if ((b >= 0x20 && b <= 0x7f) || b == '\t' || b == '\n' || b == '\r') {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        size_t need = b >= 0xc2 && b <= 0xdf   ? 1
                      : b >= 0xe0 && b <= 0xef ? 2
                      : b >= 0xf0 && b <= 0xf4 ? 3
                                               : 0;
        uint32_t cp = need == 1 ? b & 0x1f : need == 2 ? b & 0x0f : b & 0x07;
        size_t got = 0;
        while (got < need && i + 1 + got < length && (text[i + 1 + got] & 0xc0) == 0x80) {
            cp = cp << 6 | (text[i + 1 + got] & 0x3f);
            ++got;
        }
        const uint32_t least = need == 1 ? 0x80 : need == 2 ? 0x800 : 0x10000;
        const bool whole = need > 0 && got == need && cp >= least && cp <= 0x10ffff &&
                           !(cp >= 0xd800 && cp <= 0xdfff) && cp != 0xfffe && cp != 0xffff &&
                           !(cp >= 0x80 && cp <= 0x9f);
        if (whole) {
            out.append(reinterpret_cast<const char *>(text + i), need + 1);
            i += need + 1;
            continue;
        }
        // The bytes that still fitted the sequence when it broke (the lead, and the
        // continuations within their ranges) each become "?"; the breaking byte starts anew.
        size_t taken = 1;
        if (need > 0) {
            const uint8_t low = b == 0xe0 ? 0xa0 : b == 0xf0 ? 0x90 : 0x80;
            const uint8_t high = b == 0xed ? 0x9f : b == 0xf4 ? 0x8f : 0xbf;
            while (taken <= need && i + taken < length) {
                const uint8_t c = text[i + taken];
                const bool fits = taken == 1 ? c >= low && c <= high : (c & 0xc0) == 0x80;
                if (!fits) {
                    break;
                }
                ++taken;
            }
            if (taken > need) {
                taken = need + 1; // whole but refused (U+FFFE, U+FFFF, a C1 control)
            }
        }
        out.append(taken, '?');
        i += taken;
    }
    std::string normalized;
    for (size_t k = 0; k < out.size(); ++k) {
        if (out[k] == '\r') {
            normalized += '\n';
            if (k + 1 < out.size() && out[k + 1] == '\n') {
                ++k;
            }
        } else {
            normalized += out[k];
        }
    }
    return normalized;
}

void ignoreXmlErrors(void *, const char *, ...) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    xmlSetGenericErrorFunc(nullptr, ignoreXmlErrors);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const size_t chunk = (data[0] % 16) + 1;
    const bool formatted = (data[0] & 0x80) != 0;
    const char *text = reinterpret_cast<const char *>(data + 1);
    const size_t length = size - 1;

    g_out.clear();
    korvel_SetTextSink(collect);
    korvel_WriteEnvelopeHead();
    for (size_t at = 0; at < length; at += chunk) {
        const size_t n = length - at < chunk ? length - at : chunk;
        if (formatted && memchr(text + at, '\0', n) == nullptr) {
            korvel_Print("%.*s", static_cast<int>(n), text + at);
        } else {
            korvel_WriteText(text + at, n);
        }
    }
    korvel_WriteEnvelopeTail();
    korvel_SetTextSink(nullptr);

    const std::string want = "\n" + expected(data + 1, length);
    xmlDocPtr doc = xmlReadMemory(g_out.data(), static_cast<int>(g_out.size()), "writer.xml",
                                  nullptr, XML_PARSE_NONET);
    if (doc == nullptr) {
        abort(); // not well-formed
    }
    xmlNodePtr string = xmlDocGetRootElement(doc)->children;
    while (string != nullptr && string->type != XML_ELEMENT_NODE) {
        string = string->next;
    }
    if (string == nullptr) {
        abort();
    }
    xmlChar *content = xmlNodeGetContent(string);
    const bool same = want == reinterpret_cast<const char *>(content);
    xmlFree(content);
    xmlFreeDoc(doc);
    if (!same) {
        abort(); // a byte was lost, added or changed beyond the replacements
    }
    return 0;
}
