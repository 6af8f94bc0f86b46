// korvel-dumpinfo [--json] FILE...: what dump files of korvel.debug.fw.dump hold, per cluster
// and table, and what their records show of their state. Exit status 0 when every record of
// all is whole and in order; 1 when one cannot be read (or for a usage error); 2 when one is
// truncated or malformed (what could be read is still shown); 3 when one is probably cut at
// a record boundary or is a partial dump.
#include "report.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: korvel-dumpinfo [--json] FILE...\n"
    "Shows the EETrack id and, per cluster and table, the reads, bytes and start indexes of\n"
    "dump files of korvel.debug.fw.dump, and says where and why a file is damaged.\n"
    "  --json     the same facts as one JSON document: {\"files\": [...]}\n"
    "  --help     this text\n"
    "  --version  the version of korvel-dumpinfo\n"
    "Each file's status says what its records show; the format has no checksum and marks\n"
    "no cluster's end, so bytes changed inside a record, or a cut after a whole read of the\n"
    "last cluster, cannot be seen.\n"
    "Exit status: 0 every record whole and in order, 1 a file cannot be read, 2 a file is\n"
    "truncated or malformed, 3 a file is probably cut at a record boundary or is a partial\n"
    "dump (its name ends in .partial).\n";

} // namespace

int main(int argc, char **argv) {
    bool json = false;
    std::vector<std::string> paths;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (options && std::strcmp(arg, "--") == 0) {
            options = false;
        } else if (options && std::strcmp(arg, "--help") == 0) {
            std::fputs(kUsage, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        } else if (options && std::strcmp(arg, "--version") == 0) {
            std::fputs("korvel-dumpinfo " KORVEL_VERSION "\n", stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        } else if (options && std::strcmp(arg, "--json") == 0) {
            json = true;
        } else if (options && arg[0] == '-' && arg[1] != '\0') {
            std::fprintf(stderr, "korvel-dumpinfo: unknown option %s\n%s", arg, kUsage);
            return 1;
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.empty()) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    dumpinfo::Output out;
    out.file = stdout;
    bool listed = false; // a listing was written: the next one follows a blank line
    int status = 0;
    if (json) {
        dumpinfo::beginJson(out);
    }
    // One file at a time, so that only one file's summaries are held.
    for (size_t i = 0; i < paths.size(); ++i) {
        const dumpinfo::FileReport file = dumpinfo::scanFile(paths[i]);
        status = dumpinfo::worstStatus(status, dumpinfo::fileStatus(file));
        if (json) {
            dumpinfo::writeJson(out, file, i == 0);
            continue;
        }
        if (listed && file.readable) {
            out.put("\n");
        }
        listed = listed || file.readable;
        dumpinfo::writeText(out, file);
        // The listing before what is wrong with it, and both before the next file.
        out.flush();
        std::fputs(dumpinfo::textComplaint(file).c_str(), stderr);
    }
    if (json) {
        dumpinfo::endJson(out);
    }
    out.flush();
    return out.failed ? 1 : status;
}
