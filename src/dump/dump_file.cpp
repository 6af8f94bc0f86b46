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

// Polls the clock until its second differs from `stamp`, for a little more than a second at
// most, so that a clock that stands still cannot hold the run.
void korvel_WaitForNextSecond(time_t stamp) {
    const struct timespec step = {0, kDbgDumpNamePollNs};
    for (uint32_t poll = 0; poll < kDbgDumpNamePolls && time(nullptr) == stamp; ++poll) {
        nanosleep(&step, nullptr);
    }
}

// The file is always made new: an existing name, also a symlink (dangling or not), a FIFO
// or a device, is never opened, so nothing outside the dump folder is reached, nothing is
// replaced and the open cannot block. With `taken` given, a name already in use sets it and
// is not reported.
int32_t korvel_WriteNewFile(const char *fileName, const uint8_t *data, uint32_t length,
                            bool *taken) {
    if (data == nullptr || length == 0) {
        korvel_Print("WARNING: %s wrong argument\n", "korvel_WriteFile");
        return -1;
    }
    int fd =
        open(fileName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST && taken != nullptr) {
            *taken = true;
            return -1;
        }
        korvel_Print("WARNING: %s failed to open file %s. Error: %s\n", "korvel_WriteFile",
                     fileName, strerror(errno));
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Another process took the lock on the new file first: it is left to that one.
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            korvel_Print("WARNING: %s failed to lock file %s. Error: %s\n", "korvel_WriteFile",
                         fileName, strerror(errno));
        }
        close(fd);
        return -1;
    }
    int32_t result = 0;
    if (!korvel_WriteAll(fd, data, length)) {
        korvel_Print("WARNING: %s failed to write all data to file. Data might be corrupted. "
                     "Error: %s\n",
                     "korvel_WriteFile", strerror(errno));
        result = -1;
    }
    flock(fd, LOCK_UN);
    close(fd);
    return result;
}

} // namespace

int32_t korvel_DbgDumpStoreBufferToFile(const DbgDumpBuffer *buffer, const char *vmnic) {
    if (buffer == nullptr || vmnic == nullptr || buffer->capacity == 0) {
        korvel_Print("ERROR: %s Invalid parameters\n", __func__);
        return -1;
    }
    // A name already taken (a dump of this port earlier in the same second, or anything
    // planted there) is left alone; the dump waits for the next second, whose name is new.
    for (uint32_t attempt = 0;; ++attempt) {
        char name[kDbgDumpFileNameSize];
        time_t stamp;
        if (korvel_PrepareDbgDumpFileName(vmnic, name, &stamp) != 0) {
            korvel_Print("ERROR: %s Failed to create file name\n", __func__);
            return -1;
        }
        if (attempt + 1 >= kDbgDumpNameAttempts) {
            return korvel_WriteFile(name, buffer->data, buffer->used); // says the name is taken
        }
        bool taken = false;
        int32_t result = korvel_WriteNewFile(name, buffer->data, buffer->used, &taken);
        if (!taken) {
            return result;
        }
        korvel_WaitForNextSecond(stamp);
    }
}

int32_t korvel_PrepareDbgDumpFileName(const char *vmnic, char name[kDbgDumpFileNameSize],
                                      time_t *stamp) {
    time_t now = time(nullptr);
    if (stamp != nullptr) {
        *stamp = now;
    }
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
    return korvel_WriteNewFile(fileName, data, length, nullptr);
}
