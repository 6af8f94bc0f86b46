// Any bytes through the text writer, in chunks of fuzzer-chosen sizes and through both entry
// points, must give a well-formed document whose string element reads back as the input with
// only the bytes XML cannot carry replaced.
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

// What a reader of the document must see for one input byte.
char expected(unsigned char byte) {
    const bool plain = (byte >= 0x20 && byte <= 0x7e) || byte == '\t' || byte == '\n';
    return plain ? static_cast<char>(byte) : '?';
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

    std::string want = "\n";
    for (size_t i = 0; i < length; ++i) {
        want += expected(static_cast<unsigned char>(text[i]));
    }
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
