// Any memory image through the SFP, QSFP and CMIS decoders, identification and diagnostics, each
// given exactly the input's bytes on the heap, so that a read past them is a sanitizer
// report. The lines must be field lines, through the tool's writer a well-formed document,
// and the JSON form of korvel-sff must always parse. Text inputs also go through the hex
// dump reader of korvel-sff first; every input also goes the way korvel-sff takes it (an A2h
// page alone behind its stand-in A0h page, a named layout over any first byte) and its JSON
// with the notes must parse.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "frame/print.h"
#include "fuzz_checks.h"
#include "image_file.h"
#include "image_reading.h"
#include "json_form.h"
#include "module/cmis_decoder.h"
#include "module/diagnostics.h"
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
    // Each print is one field line: a tab, the label padded to 35 columns (a longer one
    // whole), ": ", the value and the line end (a text field from the module may hold line
    // feeds of its own).
    const char *colon = n >= 39 ? strstr(line + 1, ": ") : nullptr;
    if (colon == nullptr || line[0] != '\t' || colon - line < 36 || line[n - 1] != '\n' ||
        (colon - line > 36 && colon[-1] == ' ')) {
        abort();
    }
    g_lines.append(line, static_cast<size_t>(n));
}

void collectDocument(const char *bytes, size_t length) {
    g_document.append(bytes, length);
}

enum class Layout { kSfp, kQsfp, kCmis };

void decodeInto(Layout layout, const ModuleImage &image, FieldSink &sink, ModuleDiagnostics &d) {
    switch (layout) {
    case Layout::kSfp:
        korvel_DecodeSfpModule(image, sink);
        korvel_DecodeSfpDiagnostics(image, d);
        break;
    case Layout::kQsfp:
        korvel_DecodeQsfpModule(image, sink);
        korvel_DecodeQsfpDiagnostics(image, d);
        break;
    case Layout::kCmis:
        korvel_DecodeCmisModule(image, sink);
        korvel_DecodeCmisDiagnostics(image, d);
        break;
    }
}

void decode(Layout layout, const std::vector<uint8_t> &bytes) {
    // Exactly the input's bytes, on the heap, so one more is caught.
    const size_t size = bytes.size();
    uint8_t *exact = static_cast<uint8_t *>(malloc(size == 0 ? 1 : size));
    if (size > 0) {
        memcpy(exact, bytes.data(), size);
    }
    const ModuleImage image{exact, size};
    static ModuleDiagnostics diagnostics;

    g_lines.clear();
    TextFieldSink lines(collectLines);
    decodeInto(layout, image, lines, diagnostics);
    korvel_PrintDiagnostics(diagnostics, lines);

    g_document.clear();
    korvel_SetTextSink(collectDocument);
    korvel_WriteEnvelopeHead();
    TextFieldSink tool;
    decodeInto(layout, image, tool, diagnostics);
    korvel_PrintDiagnostics(diagnostics, tool);
    korvel_WriteEnvelopeTail();
    korvel_SetTextSink(nullptr);
    fuzzcheck::checkDocument(g_document);

    FieldList fields;
    decodeInto(layout, image, fields, diagnostics);
    const std::string json = korvel_DecodeJson("any", size, fields, &diagnostics);
    if (!nlohmann::json::accept(json)) {
        abort();
    }
    free(exact);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const Layout layout = (data[0] & 4) != 0   ? Layout::kCmis
                          : (data[0] & 1) != 0 ? Layout::kSfp
                                               : Layout::kQsfp;
    const bool asText = (data[0] & 2) != 0;
    const SffLayout forced = static_cast<SffLayout>((data[0] >> 3) & 3);
    std::vector<uint8_t> bytes(data + 1, data + size);
    ImageFileInfo info;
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
        info.firstOffset = first;
    }
    decode(layout, bytes);
    ImageReading reading;
    if (korvel_ReadImage(bytes, info, forced, reading).empty()) {
        const SffLayout read = reading.row->layout;
        decode(read == SffLayout::kSfp    ? Layout::kSfp
               : read == SffLayout::kQsfp ? Layout::kQsfp
                                          : Layout::kCmis,
               reading.image);
        std::string withNotes;
        {
            JsonWriter out(withNotes);
            JsonDecodeWriter object(out);
            object.begin("file", "any", reading.moduleBytes, reading.notes);
            object.end(nullptr);
        }
        if (!nlohmann::json::accept(withNotes)) {
            abort();
        }
    }
    return 0;
}
