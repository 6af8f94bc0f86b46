// korvel-sff: prints the fields and diagnostics of a transceiver module memory image taken
// elsewhere, with the same decoders and field lines as the tool, as plain text or as JSON.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "image_file.h"
#include "json_form.h"
#include "module/diagnostics.h"
#include "module/qsfp_decoder.h"
#include "module/sfp_decoder.h"

namespace {

// The decoders' printer for plain text: nothing is escaped, but bytes that are no printable
// ASCII are shown as "?", as the tool shows them, so that no module byte reaches the terminal.
void korvel_PrintPlain(const char *format, ...) __attribute__((format(printf, 1, 2)));
void korvel_PrintPlain(const char *format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (length < 0) {
        return;
    }
    size_t size =
        static_cast<size_t>(length) < sizeof line ? static_cast<size_t>(length) : sizeof line - 1;
    for (size_t i = 0; i < size; ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (!((c >= 0x20 && c <= 0x7e) || c == '\t' || c == '\n')) {
            line[i] = '?';
        }
    }
    fwrite(line, 1, size, stdout);
}

int korvel_Usage(FILE *to) {
    fprintf(to, "usage: korvel-sff [--sfp | --qsfp] [--json] FILE\n"
                "Decodes the memory image of an SFP (SFF-8472) or QSFP (SFF-8636) module: a raw\n"
                "binary file, or a hex dump as ethtool -m ... hex on, xxd or hexdump -C print\n"
                "it. The layout follows the identifier byte unless --sfp or --qsfp is given.\n"
                "The identification fields come first, then the diagnostics. --json prints\n"
                "the whole decode as one JSON object instead.\n");
    return to == stdout ? 0 : 2;
}

// One decode: the identification fields to the sink, the diagnostics into `diagnostics`.
void korvel_Decode(ModuleLayout layout, const ModuleImage &image, FieldSink &sink,
                   ModuleDiagnostics &diagnostics) {
    if (layout == ModuleLayout::kSfp) {
        korvel_DecodeSfpModule(image, sink);
        korvel_DecodeSfpDiagnostics(image, diagnostics);
    } else {
        korvel_DecodeQsfpModule(image, sink);
        korvel_DecodeQsfpDiagnostics(image, diagnostics);
    }
}

const char *korvel_LayoutName(ModuleLayout layout) {
    return layout == ModuleLayout::kSfp ? "sfp" : "qsfp";
}

} // namespace

int main(int argc, char **argv) {
    ModuleLayout forced = ModuleLayout::kUnknown;
    bool asJson = false;
    const char *path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--json") == 0) {
            asJson = true;
        } else if (strcmp(argv[i], "--sfp") == 0 || strcmp(argv[i], "--qsfp") == 0) {
            ModuleLayout layout = argv[i][2] == 's' ? ModuleLayout::kSfp : ModuleLayout::kQsfp;
            if (forced != ModuleLayout::kUnknown && forced != layout) {
                fprintf(stderr, "korvel-sff: give either --sfp or --qsfp, not both\n");
                return 2;
            }
            forced = layout;
        } else if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            return korvel_Usage(stdout);
        } else if (argv[i][0] == '-' && argv[i][1] != '\0' && strcmp(argv[i], "--") != 0) {
            fprintf(stderr, "korvel-sff: unknown option %s\n", argv[i]);
            return korvel_Usage(stderr);
        } else if (path == nullptr && strcmp(argv[i], "--") != 0) {
            path = argv[i];
        } else if (strcmp(argv[i], "--") != 0) {
            fprintf(stderr, "korvel-sff: one FILE only\n");
            return korvel_Usage(stderr);
        }
    }
    if (path == nullptr) {
        return korvel_Usage(stderr);
    }

    std::vector<uint8_t> bytes;
    std::string problem = korvel_LoadImageFile(path, bytes);
    if (!problem.empty()) {
        fprintf(stderr, "korvel-sff: %s %s\n", path, problem.c_str());
        return 1;
    }
    if (bytes.size() < kMinImageSize) {
        fprintf(stderr,
                "korvel-sff: %s is too short for a module memory image: %zu bytes, at least "
                "%zu needed\n",
                path, bytes.size(), kMinImageSize);
        return 1;
    }
    ModuleLayout layout = forced;
    if (layout == ModuleLayout::kUnknown) {
        layout = korvel_LayoutOfIdentifier(bytes[0]);
    }
    if (layout == ModuleLayout::kUnknown) {
        fprintf(stderr,
                "korvel-sff: %s is not an SFP or QSFP memory image: identifier byte 0x%02x; "
                "give --sfp or --qsfp to decode it anyway\n",
                path, bytes[0]);
        return 1;
    }
    const ModuleImage image{bytes.data(), bytes.size()};
    static ModuleDiagnostics diagnostics;
    if (asJson) {
        FieldList fields;
        korvel_Decode(layout, image, fields, diagnostics);
        const std::string text =
            korvel_DecodeJson(korvel_LayoutName(layout), bytes.size(), fields, &diagnostics);
        fwrite(text.data(), 1, text.size(), stdout);
        fputc('\n', stdout);
    } else {
        TextFieldSink sink(korvel_PrintPlain);
        korvel_Decode(layout, image, sink, diagnostics);
        korvel_PrintDiagnostics(diagnostics, sink);
    }
    return fflush(stdout) == 0 ? 0 : 1;
}
