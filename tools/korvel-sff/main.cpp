// korvel-sff: prints the fields and diagnostics of a transceiver module memory image taken
// elsewhere, with the same decoders and field lines as the tool, as plain text or as JSON.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "image_file.h"
#include "json_form.h"
#include "module/cmis_decoder.h"
#include "module/diagnostics.h"
#include "module/module_health.h"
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
    fprintf(to, "usage: korvel-sff [--sfp | --qsfp | --cmis] [--json] FILE\n"
                "Decodes the memory image of an SFP (SFF-8472), QSFP (SFF-8636) or CMIS module\n"
                "(QSFP-DD, OSFP, ...): a raw binary file, or a hex dump as ethtool -m ... hex on,\n"
                "xxd or hexdump -C print it. The layout follows the identifier byte unless\n"
                "--sfp, --qsfp or --cmis is given; the first line names it. The identification\n"
                "fields come first, then the diagnostics. --json prints the whole decode as one\n"
                "JSON object instead.\n");
    return to == stdout ? 0 : 2;
}

// The memory map layouts korvel-sff decodes, with their decoders.
enum class SffLayout { kUnknown, kSfp, kQsfp, kCmis };

struct LayoutRow {
    SffLayout layout;
    const char *option;
    const char *name; // in JSON
    const char *text; // in the first line
    void (*decode)(const ModuleImage &, FieldSink &);
    void (*diagnose)(const ModuleImage &, ModuleDiagnostics &);
};

constexpr LayoutRow kLayouts[] = {
    {SffLayout::kSfp, "--sfp", "sfp", "SFP (SFF-8472)", korvel_DecodeSfpModule,
     korvel_DecodeSfpDiagnostics},
    {SffLayout::kQsfp, "--qsfp", "qsfp", "QSFP (SFF-8636)", korvel_DecodeQsfpModule,
     korvel_DecodeQsfpDiagnostics},
    {SffLayout::kCmis, "--cmis", "cmis", "CMIS", korvel_DecodeCmisModule,
     korvel_DecodeCmisDiagnostics},
};

const LayoutRow *korvel_LayoutRow(SffLayout layout) {
    for (const LayoutRow &row : kLayouts) {
        if (row.layout == layout) {
            return &row;
        }
    }
    return nullptr;
}

// The identifier byte names the layout; CMIS modules are never read as SFF-8636.
SffLayout korvel_LayoutOf(uint8_t identifier) {
    if (korvel_IsCmisIdentifier(identifier)) {
        return SffLayout::kCmis;
    }
    switch (korvel_LayoutOfIdentifier(identifier)) {
    case ModuleLayout::kSfp:
        return SffLayout::kSfp;
    case ModuleLayout::kQsfp:
        return SffLayout::kQsfp;
    default:
        return SffLayout::kUnknown;
    }
}

} // namespace

int main(int argc, char **argv) {
    SffLayout forced = SffLayout::kUnknown;
    bool asJson = false;
    const char *path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const LayoutRow *option = nullptr;
        for (const LayoutRow &row : kLayouts) {
            if (strcmp(argv[i], row.option) == 0) {
                option = &row;
            }
        }
        if (strcmp(argv[i], "--json") == 0) {
            asJson = true;
        } else if (option != nullptr) {
            if (forced != SffLayout::kUnknown && forced != option->layout) {
                fprintf(stderr, "korvel-sff: give one of --sfp, --qsfp and --cmis, not two\n");
                return 2;
            }
            forced = option->layout;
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
    const SffLayout layout = forced != SffLayout::kUnknown ? forced : korvel_LayoutOf(bytes[0]);
    const LayoutRow *row = korvel_LayoutRow(layout);
    if (row == nullptr) {
        fprintf(stderr,
                "korvel-sff: %s is not an SFP, QSFP or CMIS memory image: identifier byte "
                "0x%02x; give --sfp, --qsfp or --cmis to decode it anyway\n",
                path, bytes[0]);
        return 1;
    }
    const ModuleImage image{bytes.data(), bytes.size()};
    static ModuleDiagnostics diagnostics;
    if (asJson) {
        FieldList fields;
        row->decode(image, fields);
        row->diagnose(image, diagnostics);
        const std::string text = korvel_DecodeJson(row->name, bytes.size(), fields, &diagnostics);
        fwrite(text.data(), 1, text.size(), stdout);
        fputc('\n', stdout);
    } else {
        TextFieldSink sink(korvel_PrintPlain);
        char layoutText[64];
        snprintf(layoutText, sizeof layoutText, "%s, %zu bytes", row->text, bytes.size());
        sink.field("Layout", layoutText);
        row->decode(image, sink);
        row->diagnose(image, diagnostics);
        // A CMIS decode shows its readings page by page, with the pages they are on.
        if (layout != SffLayout::kCmis) {
            static ModuleHealth health;
            korvel_PrintDiagnosticsReport(diagnostics, health, korvel_PrintPlain);
        }
    }
    return fflush(stdout) == 0 ? 0 : 1;
}
