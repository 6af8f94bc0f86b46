// PXQ package files in the host's store: the path of a named package, its size, its version,
// and the listing of a store folder.
#ifndef KORVEL_PACKAGE_PACKAGE_FILE_H
#define KORVEL_PACKAGE_PACKAGE_FILE_H

#include <stddef.h>
#include <stdint.h>

// Directory, name and NUL: at most 55 bytes in the 56-byte path buffer.
constexpr size_t kPxqPathSize = 56;
// "255.255.255.255" and its NUL.
constexpr size_t kPxqVersionSize = 16;

// Joins the store folder and the file name into path (kPxqPathSize bytes, zero-filled by the
// caller). A name that is absent, holds a "/" or is too long leaves the path as it was.
int32_t korvel_ConfigurePxqPath(const char *directory, const char *fileName, char *path);

// Size of a file in bytes.
int32_t korvel_GetFileSize(const char *path, uint64_t *size);

// Reads exactly 4 bytes at offset into destination.
int32_t korvel_ReadFile(const char *path, uint64_t offset, uint8_t *destination);

// The package's version as "%u.%u.%u.%u" into version (kPxqVersionSize bytes, zero-filled by
// the caller); on failure version is left as it was.
int32_t korvel_GetPxqFileVersion(const char *path, char *version);

// The heading line and the name of every entry of the store folder, as the folder yields them.
void korvel_PrintPxqStore(const char *directory);

// Whether path names a regular file that can be opened for reading. Opening never waits (a
// FIFO in the store must not hang the tool).
bool korvel_PxqFileExists(const char *path);

#endif
