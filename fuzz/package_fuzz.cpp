// The package-file functions on fuzzed files in the store: the version at the position the
// file names, the size, and the reads, with fuzzed names as well. Whatever the bytes, the
// version is a bounded text and every message goes through the writer into a well-formed
// document.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/print.h"
#include "fuzz_checks.h"
#include "hostfs/hostroot.h"
#include "package/package_file.h"

namespace {

constexpr const char *kStore = "/store/vorka/solq/pxq/";
std::string g_document;

void collect(const char *bytes, size_t length) {
    g_document.append(bytes, length);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    std::string error;
    if (!ksim::enterHostPaths({{"/store/vorka/solq/pxq", "", "size=4m"}}, error)) {
        fprintf(stderr, "package_fuzz: cannot bind the package store: %s\n", error.c_str());
        exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The first bytes up to a NUL are the name given with -p; the rest is the file.
    const uint8_t *nul = static_cast<const uint8_t *>(memchr(data, 0, size < 64 ? size : 64));
    std::string name = nul != nullptr ? std::string(reinterpret_cast<const char *>(data),
                                                    static_cast<size_t>(nul - data))
                                      : std::string("pkg");
    const uint8_t *file = nul != nullptr ? nul + 1 : data;
    const size_t fileSize = size - static_cast<size_t>(file - data);

    const std::string stored = std::string(kStore) + "pkg";
    const int fd = open(stored.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, file, fileSize) != static_cast<ssize_t>(fileSize)) {
        abort();
    }
    close(fd);

    g_document.clear();
    korvel_SetTextSink(collect);
    korvel_WriteEnvelopeHead();
    char path[kPxqPathSize] = {};
    korvel_ConfigurePxqPath(kStore, name.c_str(), path);
    if (memchr(path, 0, sizeof path) == nullptr) {
        abort(); // the path lost its end
    }
    if (path[0] != '\0' && strncmp(path, kStore, strlen(kStore)) != 0) {
        abort(); // a name led out of the store
    }
    if (path[0] != '\0' && korvel_PxqFileExists(path)) {
        uint64_t bytes = 0;
        if (korvel_GetFileSize(path, &bytes) == 0 && name == "pkg" && bytes != fileSize) {
            abort();
        }
        char version[kPxqVersionSize] = {};
        korvel_GetPxqFileVersion(path, version);
        if (memchr(version, 0, sizeof version) == nullptr) {
            abort();
        }
    }
    korvel_WriteEnvelopeTail();
    korvel_SetTextSink(nullptr);
    fuzzcheck::checkDocument(g_document);
    return 0;
}
