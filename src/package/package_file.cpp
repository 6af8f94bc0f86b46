/*
 * Builds the path of a package in a store folder, reads the version kept in a package file, lists
 * a folder and tests that a path is a regular file. The version takes two reads of four bytes: the
 * first gets a position from the file, the second reads the version relative to it. Each read
 * measures the file first, so a position that points past the end is refused before any seek.
 */
#include "package/package_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "channel/channel.h"
#include "frame/print.h"

namespace {

// Package file layout: the segment position S at 8, the version four bytes at S + 44.
constexpr uint64_t kSegmentPositionOffset = 8;
constexpr uint64_t kVersionInSegment = 44;
constexpr uint64_t kFieldSize = 4;

} // namespace

int32_t korvel_ConfigurePxqPath(const char *directory, const char *fileName, char *path) {
    // A name, never a path: with a "/" the tool could be made to upload any file of the host.
    if (fileName == nullptr || strchr(fileName, '/') != nullptr) {
        korvel_Print("WARNING: %s invalid argument\n", __func__);
        return -1;
    }
    // The sum counts the terminating NUL, so directory and name may hold 54 characters together:
    // 24 and 30 give 55 and pass, 24 and 31 give 56 and are refused.
    if (strlen(directory) + strlen(fileName) + 1 > kPxqPathSize - 1) {
        korvel_Print("WARNING: %s invalid argument size\n", __func__);
        return -1;
    }
    memset(path, 0, kPxqPathSize);
    strcpy(path, directory);
    strcat(path, fileName);
    path[kPxqPathSize - 1] = '\0';
    return 0;
}

int32_t korvel_GetFileSize(const char *path, uint64_t *size) {
    FILE *file = fopen(path, "rb");
    if (file == nullptr) {
        korvel_Print("WARNING: %s unable to open file %s\n", __func__, path);
        return -1;
    }
    // Stays negative when the seek fails, so that failure and a failed ftello share one test after
    // the file is closed.
    off_t end = -1;
    if (fseeko(file, 0, SEEK_END) == 0) {
        end = ftello(file);
    }
    fclose(file);
    if (end < 0) {
        return -1;
    }
    *size = static_cast<uint64_t>(end);
    return 0;
}

int32_t korvel_ReadFile(const char *path, uint64_t offset, uint8_t *destination) {
    // The four bytes must end within the file: with a size of 12, offset 8 passes and offset 9 is
    // refused.
    uint64_t size = 0;
    if (korvel_GetFileSize(path, &size) != 0) {
        korvel_Print("WARNING: %s unable to get file size\n", __func__);
        return -1;
    }
    // The offset comes from the file itself; 64 bits keep a huge one from wrapping around.
    if (offset > UINT64_MAX - kFieldSize || offset + kFieldSize > size) {
        korvel_Print("WARNING: %s size to read is too big\n", __func__);
        return -1;
    }
    FILE *file = fopen(path, "rb");
    if (file == nullptr) {
        korvel_Print("WARNING: %s unable to open file %s\n", __func__, path);
        return -1;
    }
    bool read = true;
    if (offset != 0) {
        read = fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
    }
    read = read && fread(destination, kFieldSize, 1, file) == 1;
    fclose(file);
    return read ? 0 : -1;
}

int32_t korvel_GetPxqFileVersion(const char *path, char *version) {
    uint8_t field[kFieldSize] = {};
    if (korvel_ReadFile(path, kSegmentPositionOffset, field) != 0) {
        korvel_Print("WARNING: %s unable to get file segment size\n", __func__);
        return -1;
    }
    // Little-endian, whatever the host's byte order: bytes 00 10 00 00 give 4096, so the version
    // is read at 4140. A 32-bit position plus 44 can't wrap in 64 bits.
    uint64_t segment = static_cast<uint64_t>(field[0]) | static_cast<uint64_t>(field[1]) << 8 |
                       static_cast<uint64_t>(field[2]) << 16 |
                       static_cast<uint64_t>(field[3]) << 24;
    uint8_t bytes[kFieldSize] = {};
    if (korvel_ReadFile(path, segment + kVersionInSegment, bytes) != 0) {
        korvel_Print("WARNING: %s unable to get pxq file version\n", __func__);
        return -1;
    }
    char text[kPxqVersionSize];
    snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    memcpy(version, text, sizeof text);
    return 0;
}

void korvel_PrintPxqStore(const char *directory) {
    korvel_Print("Existing PXQ files in default location:\n");
    DIR *folder = opendir(directory);
    if (folder == nullptr) {
        return;
    }
    for (const dirent *entry = readdir(folder); entry != nullptr; entry = readdir(folder)) {
        korvel_Print("%s\n", entry->d_name);
    }
    closedir(folder);
}

bool korvel_PxqFileExists(const char *path) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat status;
    // Testing the open descriptor rather than the path ties the answer to the file that was
    // opened, even if the name is replaced meanwhile.
    bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    close(fd);
    return regular;
}
