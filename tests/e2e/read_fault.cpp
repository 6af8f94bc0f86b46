// Preloaded into the tool by the tests: with KORVEL_READ_FAULT="N:eio" the N-th read() the tool
// calls fails with EIO, with "N:eof" it returns 0 as at an early end of the file. Every other
// read() is the kernel's, called directly, so that the library needs no dynamic lookup (whose
// C library entry point moved in 2.34) and loads under an older C library too. Only the tool's
// own calls come here, not those inside the C library.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" __attribute__((visibility("default"))) ssize_t read(int fd, void *buffer, size_t count) {
    static unsigned long calls = 0;
    ++calls;
    const char *fault = getenv("KORVEL_READ_FAULT");
    char *kind = nullptr;
    if (fault != nullptr && strtoul(fault, &kind, 10) == calls && *kind == ':') {
        if (strcmp(kind + 1, "eof") == 0) {
            return 0;
        }
        errno = EIO;
        return -1;
    }
    return syscall(SYS_read, fd, buffer, count);
}
