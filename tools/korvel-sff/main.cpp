// korvel-sff: prints the fields and diagnostics of transceiver module memory images taken
// elsewhere, with the same decoders and field lines as the tool, as plain text or as JSON.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "image_file.h"
#include "image_reading.h"
#include "json_batch.h"
#include "json_form.h"
#include "layouts.h"
#include "module/diagnostics.h"
#include "module/module_health.h"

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

// A line of any length (a heading names a path of up to PATH_MAX bytes), shown as plain text.
void korvel_PutPlainLine(const std::string &line) {
    const std::string plain = korvel_PlainText(line.c_str()) + "\n";
    fwrite(plain.data(), 1, plain.size(), stdout);
}

int korvel_Usage(FILE *to) {
    fprintf(to, "usage: korvel-sff [--sfp | --qsfp | --cmis] [--json] FILE...\n"
                "       korvel-sff --version\n"
                "Decodes the memory image of an SFP (SFF-8472), QSFP (SFF-8636) or CMIS module\n"
                "(QSFP-DD, OSFP, ...): a raw binary file, or a hex dump as ethtool -m ... hex on,\n"
                "xxd, hexdump -C or od -An -tx1 print it, or plain hex bytes; - reads standard\n"
                "input. The layout follows the identifier byte unless --sfp, --qsfp or --cmis is\n"
                "given, which decodes any first byte; the first line names it, and \"Note\" lines\n"
                "say what was overridden, assumed or found incomplete. An SFP's A2h page alone is\n"
                "decoded for its diagnostics. The identification fields come first, then the\n"
                "diagnostics. With several files each comes under a heading with its name; the\n"
                "exit status is the worst of them. --json prints the whole decode as one JSON\n"
                "object instead, an array of them for several files.\n");
    return to == stdout ? 0 : 2;
}

struct Options {
    SffLayout forced = SffLayout::kUnknown;
    bool asJson = false;
    std::vector<const char *> files;
};

// Fills `options`; returns -1 to go on, else the exit status.
int korvel_ParseOptions(int argc, char **argv, Options &options) {
    bool onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        const LayoutRow *layout = korvel_LayoutRowOfOption(arg);
        if (onlyFiles || arg[0] != '-' || strcmp(arg, "-") == 0) {
            options.files.push_back(arg);
        } else if (strcmp(arg, "--") == 0) {
            onlyFiles = true;
        } else if (strcmp(arg, "--json") == 0) {
            options.asJson = true;
        } else if (layout != nullptr) {
            if (options.forced != SffLayout::kUnknown && options.forced != layout->layout) {
                fprintf(stderr, "korvel-sff: give one of --sfp, --qsfp and --cmis, not two\n");
                return 2;
            }
            options.forced = layout->layout;
        } else if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            return korvel_Usage(stdout);
        } else if (strcmp(arg, "--version") == 0) {
            printf("korvel-sff %s\n", KORVEL_VERSION);
            return fflush(stdout) == 0 ? 0 : 1;
        } else {
            fprintf(stderr, "korvel-sff: unknown option %s\n", arg);
            return korvel_Usage(stderr);
        }
    }
    if (options.files.empty()) {
        return korvel_Usage(stderr);
    }
    return -1;
}

// Decodes one file straight to standard output: as text, or as JSON through `json`.
// Returns 0, or 1 with what is wrong in `problem`.
int korvel_DecodeFile(const char *path, const Options &options, JsonBatch *json,
                      std::string &problem) {
    std::vector<uint8_t> bytes;
    ImageFileInfo info;
    problem = korvel_LoadImageFile(path, bytes, &info, options.forced);
    ImageReading reading;
    if (problem.empty()) {
        problem = korvel_ReadImage(bytes, info, options.forced, reading);
    }
    if (!problem.empty()) {
        return 1;
    }
    const LayoutRow &row = *reading.row;
    const ModuleImage image{reading.image.data(), reading.image.size()};
    static ModuleDiagnostics diagnostics;
    row.diagnose(image, diagnostics);
    if (json != nullptr) {
        JsonDecodeWriter &fields =
            json->beginFile(path, row.name, reading.moduleBytes, reading.notes);
        if (!reading.a2hAlone) {
            row.decode(image, fields);
        }
        json->endFile(&diagnostics);
        return 0;
    }
    TextFieldSink sink(korvel_PrintPlain);
    char layoutText[96];
    snprintf(layoutText, sizeof layoutText, "%s%s, %zu bytes", row.text,
             reading.a2hAlone ? ", A2h page alone" : "", reading.moduleBytes);
    sink.field("Layout", layoutText);
    for (const std::string &note : reading.notes) {
        sink.field("Note", note.c_str());
    }
    if (!reading.a2hAlone) {
        row.decode(image, sink);
    }
    // A CMIS decode shows its readings page by page, with the pages they are on.
    if (row.layout != SffLayout::kCmis) {
        static ModuleHealth health;
        korvel_PrintDiagnosticsReport(diagnostics, health, korvel_PrintPlain);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    Options options;
    const int parsed = korvel_ParseOptions(argc, argv, options);
    if (parsed >= 0) {
        return parsed;
    }
    const bool several = options.files.size() > 1;
    JsonBatch json(stdout, several);
    int status = 0;
    for (size_t i = 0; i < options.files.size(); ++i) {
        const char *path = options.files[i];
        if (several && !options.asJson) {
            korvel_PutPlainLine(std::string(i == 0 ? "" : "\n") + "==> " + path + " <==");
        }
        std::string problem;
        const int result =
            korvel_DecodeFile(path, options, options.asJson ? &json : nullptr, problem);
        status = result > status ? result : status;
        if (!problem.empty()) {
            json.flush();
            fflush(stdout); // in order where both go to one file
            fprintf(stderr, "korvel-sff: %s %s\n", path, problem.c_str());
            // The report of several files says itself which of them it lacks.
            if (several && !options.asJson) {
                korvel_PutPlainLine(std::string("ERROR: ") + path + " " + problem);
            }
            if (options.asJson) {
                json.failedFile(path, problem);
            }
        }
    }
    const bool written = json.finish();
    if (fflush(stdout) != 0 || !written) {
        return status > 1 ? status : 1;
    }
    return status;
}
