// korvel-hostroot: runs a program with folders bound at fixed host paths, for tests and demos
// of the commands that read the package store or write the dump folder.
//   korvel-hostroot [--bind SOURCE:TARGET]... [--tmpfs TARGET:OPTIONS]... -- PROGRAM [ARGS...]
#include "hostfs/hostroot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int usage() {
    std::fprintf(stderr, "usage: korvel-hostroot [--bind SOURCE:TARGET]... "
                         "[--tmpfs TARGET:OPTIONS]... -- PROGRAM [ARGS...]\n"
                         "       korvel-hostroot --probe\n");
    return 2;
}

} // namespace

// Options are read up to "--", and --probe answers at once without looking at the rest. Exit
// status 2 means bad usage, 126 a root that could not be set up and 127 a program that could not
// be started; otherwise the status is the program's own.
int main(int argc, char **argv) {
    std::vector<ksim::HostPath> paths;
    int at = 1;
    for (; at < argc; ++at) {
        const std::string word = argv[at];
        if (word == "--") {
            ++at;
            break;
        }
        if (word == "--probe") {
            std::string why;
            if (!ksim::hostPathsAvailable(why)) {
                std::fprintf(stderr, "korvel-hostroot: %s\n", why.c_str());
                return 1;
            }
            return 0;
        }
        if ((word != "--bind" && word != "--tmpfs") || at + 1 >= argc) {
            return usage();
        }
        const std::string value = argv[++at];
        // A source may contain colons, so --bind splits at the last one: "/a:b:/scratch/core"
        // binds "/a:b" at "/scratch/core". Mount options may contain them too, so --tmpfs splits
        // at the first.
        const size_t colon = word == "--bind" ? value.rfind(':') : value.find(':');
        if (colon == std::string::npos || colon == 0) {
            return usage();
        }
        if (word == "--bind") {
            paths.push_back({value.substr(colon + 1), value.substr(0, colon), ""});
        } else {
            paths.push_back({value.substr(0, colon), "", value.substr(colon + 1)});
        }
    }
    if (at >= argc) {
        return usage();
    }
    std::string error;
    if (!ksim::enterHostPaths(paths, error)) {
        std::fprintf(stderr, "korvel-hostroot: %s\n", error.c_str());
        return 126;
    }
    // execv returns only on failure and does not search PATH. argv ends with a null pointer, so
    // its tail serves as the program's argument list.
    execv(argv[at], argv + at);
    std::fprintf(stderr, "korvel-hostroot: cannot run %s: %s\n", argv[at], std::strerror(errno));
    return 127;
}
