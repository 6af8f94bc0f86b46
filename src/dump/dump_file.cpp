#include "dump/dump_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include "frame/print.h"

namespace {

// Writes all bytes, going on after a short write so that a failure leaves its errno.
bool korvel_WriteAll(int fd, const uint8_t *data, uint32_t length) {
    uint32_t done = 0;
    while (done < length) {
        ssize_t n = write(fd, data + done, length - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        done += static_cast<uint32_t>(n);
    }
    return true;
}

} // namespace

int32_t korvel_DbgDumpStoreBufferToFile(const DbgDumpBuffer *buffer, const char *vmnic) {
    if (buffer == nullptr || vmnic == nullptr || buffer->capacity == 0) {
        korvel_Print("ERROR: %s Invalid parameters\n", __func__);
        return -1;
    }
    char name[kDbgDumpFileNameSize];
    if (korvel_PrepareDbgDumpFileName(vmnic, name) != 0) {
        korvel_Print("ERROR: %s Failed to create file name\n", __func__);
        return -1;
    }
    return korvel_WriteFile(name, buffer->data, buffer->used);
}

int32_t korvel_PrepareDbgDumpFileName(const char *vmnic, char name[kDbgDumpFileNameSize]) {
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local) == nullptr) {
        korvel_Print("ERROR: %s Failed to get local time\n", __func__);
        return -1;
    }
    // A longer name is cut; it cannot be longer with a vmnic name from the device table
    // before the year 10000.
    int length = snprintf(name, kDbgDumpFileNameSize, "%s%s_%d%.2d%.2d%.2d%.2d%.2d-dump.bin",
                          kDbgDumpDirectory, vmnic, local.tm_year + 1900, local.tm_mon + 1,
                          local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return length < 0 ? -1 : 0;
}

int32_t korvel_WriteFile(const char *fileName, const uint8_t *data, uint32_t length) {
    if (data == nullptr || length == 0) {
        korvel_Print("WARNING: %s wrong argument\n", __func__);
        return -1;
    }
    // No O_TRUNC: the content may only be discarded once the lock is ours.
    int fd = open(fileName, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        korvel_Print("WARNING: %s failed to open file %s. Error: %s\n", __func__, fileName,
                     strerror(errno));
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Another run is writing this file: it is left to that run.
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            korvel_Print("WARNING: %s failed to lock file %s. Error: %s\n", __func__, fileName,
                         strerror(errno));
        }
        close(fd);
        return -1;
    }
    int32_t result = 0;
    if (ftruncate(fd, 0) != 0 || !korvel_WriteAll(fd, data, length)) {
        korvel_Print("WARNING: %s failed to write all data to file. Data might be corrupted. "
                     "Error: %s\n",
                     __func__, strerror(errno));
        result = -1;
    }
    flock(fd, LOCK_UN);
    close(fd);
    return result;
}
