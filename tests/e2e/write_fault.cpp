// Preloaded into the tool by the dump tests: with KORVEL_WRITE_FAULT="N:enospc" the tool's
// write() calls to files under /scratch/core/ store N bytes in all and then fail with ENOSPC,
// as on a disk that fills up; with "N:kill" the process is killed with SIGKILL once N bytes
// are stored. With KORVEL_LINK_FAULT=eperm every link() fails with EPERM, as on a file system
// without hard links. With KORVEL_FSYNC_FAULT=eio every fsync() fails with EIO, as a disk
// that cannot store the data does. Every other write(), link() and fsync() is the kernel's, called
// directly, as in the read fault library, so that it loads under an older C library too.
#include <errno.h>
#include <stdio.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool korvel_IsDumpFolderFile(int fd) {
    char link[64];
    char path[256];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) {
        return false;
    }
    path[n] = '\0';
    return strncmp(path, "/scratch/core/", 14) == 0;
}

} // namespace

extern "C" __attribute__((visibility("default"))) ssize_t write(int fd, const void *buffer,
                                                                size_t count) {
    static unsigned long stored = 0;
    const char *fault = getenv("KORVEL_WRITE_FAULT");
    char *kind = nullptr;
    const unsigned long limit = fault != nullptr ? strtoul(fault, &kind, 10) : 0;
    if (kind == nullptr || *kind != ':' || !korvel_IsDumpFolderFile(fd)) {
        return syscall(SYS_write, fd, buffer, count);
    }
    if (stored >= limit) {
        if (strcmp(kind + 1, "kill") == 0) {
            kill(getpid(), SIGKILL);
        }
        errno = ENOSPC;
        return -1;
    }
    const size_t room = limit - stored;
    const ssize_t n = syscall(SYS_write, fd, buffer, count < room ? count : room);
    if (n > 0) {
        stored += static_cast<unsigned long>(n);
    }
    return n;
}

extern "C" __attribute__((visibility("default"))) int link(const char *from, const char *to) {
    const char *fault = getenv("KORVEL_LINK_FAULT");
    if (fault != nullptr && strcmp(fault, "eperm") == 0) {
        errno = EPERM;
        return -1;
    }
    return static_cast<int>(syscall(SYS_link, from, to));
}

extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
    const char *fault = getenv("KORVEL_FSYNC_FAULT");
    if (fault != nullptr && strcmp(fault, "eio") == 0) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}
