/*
 * getentropy (2.25) and arc4random (2.36), which the static C++ runtime calls for
 * std::random_device and its hash seeds, from the kernel's random source directly.
 */
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

/* Fills the whole buffer, or returns -1 with errno set. */
static int korvel_RandomBytes(void *buffer, size_t length) {
    unsigned char *at = buffer;
    size_t left = length;
    while (left > 0) {
        const long got = syscall(SYS_getrandom, at, left, 0);
        if (got > 0) {
            at += got;
            left -= (size_t)got;
        } else if (got < 0 && errno == ENOSYS) {
            break; /* a kernel without getrandom: the device below */
        } else if (got < 0 && errno != EINTR) {
            return -1;
        }
    }
    if (left == 0) {
        return 0;
    }
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    while (left > 0) {
        const ssize_t got = read(fd, at, left);
        if (got > 0) {
            at += got;
            left -= (size_t)got;
        } else if (got == 0 || errno != EINTR) {
            close(fd);
            errno = EIO;
            return -1;
        }
    }
    close(fd);
    return 0;
}

int __wrap_getentropy(void *buffer, size_t length) {
    if (length > 256) {
        errno = EIO;
        return -1;
    }
    return korvel_RandomBytes(buffer, length);
}

void __wrap_arc4random_buf(void *buffer, size_t length) {
    /* Like the C library's: there is no way to report a failure. */
    if (korvel_RandomBytes(buffer, length) != 0) {
        abort();
    }
}

uint32_t __wrap_arc4random(void) {
    uint32_t value;
    __wrap_arc4random_buf(&value, sizeof value);
    return value;
}
