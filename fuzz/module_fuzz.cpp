// Any memory image through the SFP and QSFP decoders, each given exactly the bytes it may
// read, so that a read past them is a sanitizer report; the lines must be field lines, and
// through the tool's writer a well-formed document. Text inputs also go through the hex
// dump reader of korvel-sff first.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/print.h"
#include "fuzz_checks.h"
#include "image_file.h"
#include "module/qsfp_decoder.h"
#include "module/sfp_decoder.h"

namespace {

std::string g_lines;
std::string g_document;

void collectLines(const char *format, ...) {
    char line[4096];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0 || static_cast<size_t>(n) >= sizeof line) {
        abort(); // no field line is anywhere near this long
    }
    // Each print is one field line: a tab, the label padded to 35 columns, ": ", the value
    // and the line end (a text field from the module may hold line feeds of its own).
    if (n < 39 || line[0] != '\t' || memcmp(line + 36, ": ", 2) != 0 || line[n - 1] != '\n') {
        abort();
    }
    g_lines.append(line, static_cast<size_t>(n));
}

void collectDocument(const char *bytes, size_t length) {
    g_document.append(bytes, length);
}

void decode(bool sfp, const std::vector<uint8_t> &bytes) {
    // Exactly as many bytes as the decoder may read, on the heap, so one more is caught.
    const size_t size = sfp ? kSfpDecodedBytes : kQsfpDecodedBytes;
    std::vector<uint8_t> image(bytes.begin(), bytes.begin() + std::min(bytes.size(), size));
    image.resize(size);
    uint8_t *exact = static_cast<uint8_t *>(malloc(size));
    memcpy(exact, image.data(), size);

    g_lines.clear();
    if (sfp) {
        korvel_DecodeSfpModule(exact, collectLines);
    } else {
        korvel_DecodeQsfpModule(exact, collectLines);
    }

    g_document.clear();
    korvel_SetTextSink(collectDocument);
    korvel_WriteEnvelopeHead();
    if (sfp) {
        korvel_DecodeSfpModule(exact);
    } else {
        korvel_DecodeQsfpModule(exact);
    }
    korvel_WriteEnvelopeTail();
    korvel_SetTextSink(nullptr);
    fuzzcheck::checkDocument(g_document);
    free(exact);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool sfp = (data[0] & 1) != 0;
    const bool asText = (data[0] & 2) != 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (asText) {
        // As korvel-sff reads a text: byte-order mark and terminal codes away, then the dump.
        std::vector<uint8_t> parsed;
        size_t first = 0;
        const std::string problem = korvel_ParseHexDump(
            korvel_StripTerminalCodes(std::string(bytes.begin(), bytes.end())), parsed, &first);
        if (!problem.empty()) {
            return 0;
        }
        if (parsed.size() > kMaxImageFileSize || (first != 0 && first != kSfpA2hOffset)) {
            abort();
        }
        bytes = parsed;
    }
    decode(sfp, bytes);
    return 0;
}
