#include "dump/dump_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <dirent.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// The data on the disk before the file gets its final name: a dump is taken when something
// is wrong, and a host that goes down soon after must not leave an empty or torn file under
// that name. A file system that cannot sync this file (EINVAL) is taken as it is.
bool korvel_SyncData(int fd) {
    while (fsync(fd) != 0) {
        if (errno == EINVAL) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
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

// Whether the open file is still the one the path names (a dump cleaning up after a killed
// run may have removed it between its creation and its lock).
bool korvel_SameFile(int fd, const char *path) {
    struct stat open;
    struct stat named;
    return fstat(fd, &open) == 0 && lstat(path, &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// "<final name>.partial": the name a dump is written under until it is whole.
bool korvel_PartialName(const char *fileName, char (&partial)[kDbgDumpPartialNameSize]) {
    const int length = snprintf(partial, sizeof partial, "%s%s", fileName, kDbgDumpPartialSuffix);
    return length > 0 && static_cast<size_t>(length) < sizeof partial;
}

// Gives the whole file its final name without replacing anything: a hard link, which fails
// on a name that exists. A file system without hard links (FAT) gets a rename, only once the
// name was seen free just before; 0, or -1 with errno.
int korvel_MoveIntoPlace(const char *partial, const char *fileName) {
    if (link(partial, fileName) == 0) {
        return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS) {
        return -1;
    }
    struct stat existing;
    if (lstat(fileName, &existing) == 0) {
        errno = EEXIST;
        return -1;
    }
    return rename(partial, fileName);
}

// The file is always made new: an existing name, also a symlink (dangling or not), a FIFO
// or a device, is never opened, so nothing outside the dump folder is reached, nothing is
// replaced and the open cannot block. The data go to the partial name first and reach the
// final name whole or not at all: a hard link never replaces what holds the name, so a name
// taken meanwhile is found there too. With `taken` given, a name already in use sets it and
// is not reported.
int32_t korvel_WriteNewFile(const char *fileName, const uint8_t *data, uint32_t length,
                            bool *taken) {
    if (data == nullptr || length == 0) {
        korvel_Print("WARNING: %s wrong argument\n", "korvel_WriteFile");
        return -1;
    }
    char partial[kDbgDumpPartialNameSize];
    if (!korvel_PartialName(fileName, partial)) {
        korvel_Print("WARNING: %s failed to open file %s. Error: %s\n", "korvel_WriteFile",
                     fileName, strerror(ENAMETOOLONG));
        return -1;
    }
    // Writing 25 MiB only to find the name taken would be in vain.
    struct stat existing;
    if (lstat(fileName, &existing) == 0) {
        if (taken != nullptr) {
            *taken = true;
            return -1;
        }
        korvel_Print("WARNING: %s failed to open file %s. Error: %s\n", "korvel_WriteFile",
                     fileName, strerror(EEXIST));
        return -1;
    }
    int fd = -1;
    for (uint32_t attempt = 0; fd < 0; ++attempt) {
        fd = open(partial, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd < 0) {
            // Another run writes this second's dump of the port.
            if (errno == EEXIST && taken != nullptr) {
                *taken = true;
                return -1;
            }
            korvel_Print("WARNING: %s failed to open file %s. Error: %s\n", "korvel_WriteFile",
                         fileName, strerror(errno));
            return -1;
        }
        const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (!locked && errno != EAGAIN && errno != EWOULDBLOCK) {
            korvel_Print("WARNING: %s failed to lock file %s. Error: %s\n", "korvel_WriteFile",
                         fileName, strerror(errno));
            close(fd);
            return -1;
        }
        // Locked, or removed, by another run's cleanup of leftovers before this run took the
        // lock: made anew.
        if (!locked || !korvel_SameFile(fd, partial)) {
            close(fd);
            fd = -1;
            if (attempt + 1 >= kDbgDumpCreateAttempts) {
                korvel_Print("WARNING: %s failed to open file %s. Error: %s\n", "korvel_WriteFile",
                             fileName, strerror(ENOENT));
                return -1;
            }
        }
    }
    int32_t result = 0;
    if (!korvel_WriteAll(fd, data, length) || !korvel_SyncData(fd)) {
        korvel_Print("WARNING: %s failed to write all data to file. Data might be corrupted. "
                     "Error: %s\n",
                     "korvel_WriteFile", strerror(errno));
        result = -1;
    } else if (korvel_MoveIntoPlace(partial, fileName) != 0) {
        if (errno == EEXIST && taken != nullptr) {
            *taken = true;
        } else {
            korvel_Print("WARNING: %s failed to open file %s. Error: %s\n", "korvel_WriteFile",
                         fileName, strerror(errno));
        }
        result = -1;
    }
    // Whole under its final name, or not kept at all.
    unlink(partial);
    flock(fd, LOCK_UN);
    close(fd);
    return result;
}

// Whether a folder entry is a partial dump of the port: "<vmnic>_<14 digits>-dump.bin.partial".
bool korvel_IsPartialDumpOf(const char *entry, const char *vmnic) {
    const size_t vmnicLength = strlen(vmnic);
    if (strncmp(entry, vmnic, vmnicLength) != 0 || entry[vmnicLength] != '_') {
        return false;
    }
    const char *stamp = entry + vmnicLength + 1;
    for (size_t i = 0; i < kDbgDumpStampDigits; ++i) {
        if (stamp[i] < '0' || stamp[i] > '9') {
            return false;
        }
    }
    const char *tail = stamp + kDbgDumpStampDigits;
    return strncmp(tail, kDbgDumpFileSuffix, strlen(kDbgDumpFileSuffix)) == 0 &&
           strcmp(tail + strlen(kDbgDumpFileSuffix), kDbgDumpPartialSuffix) == 0;
}

// A run killed while it wrote leaves its partial file; the next dump of the port removes it.
// A partial file another run still writes is locked, and stays.
void korvel_RemoveLeftoverPartials(const char *vmnic) {
    DIR *folder = opendir(kDbgDumpDirectory);
    if (folder == nullptr) {
        return;
    }
    // Bounded: a folder of many entries is not walked without end.
    uint32_t seen = 0;
    for (struct dirent *entry = readdir(folder); entry != nullptr && seen < kDbgDumpFolderEntries;
         entry = readdir(folder), ++seen) {
        if (!korvel_IsPartialDumpOf(entry->d_name, vmnic)) {
            continue;
        }
        char path[kDbgDumpPartialNameSize];
        const int length = snprintf(path, sizeof path, "%s%s", kDbgDumpDirectory, entry->d_name);
        if (length <= 0 || static_cast<size_t>(length) >= sizeof path) {
            continue;
        }
        const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            korvel_SameFile(fd, path)) {
            unlink(path);
        }
        close(fd);
    }
    closedir(folder);
}

} // namespace

int32_t korvel_DbgDumpStoreBufferToFile(const DbgDumpBuffer *buffer, const char *vmnic) {
    if (buffer == nullptr || vmnic == nullptr || buffer->capacity == 0) {
        korvel_Print("ERROR: %s Invalid parameters\n", __func__);
        return -1;
    }
    korvel_RemoveLeftoverPartials(vmnic);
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
