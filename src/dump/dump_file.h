// Storing the finished dump image in a new time-stamped file under /scratch/core/.
#ifndef KORVEL_DUMP_DUMP_FILE_H
#define KORVEL_DUMP_DUMP_FILE_H

#include <stdint.h>
#include <time.h>

#include "dump/dump_buffer.h"

constexpr const char *kDbgDumpDirectory = "/scratch/core/";
// Directory, longest vmnic name, "_", the time stamp, "-dump.bin" and the NUL.
constexpr uint32_t kDbgDumpFileNameSize = 48;
// A dump is written under its final name with this appended, and linked to the final name
// once whole.
constexpr const char *kDbgDumpPartialSuffix = ".partial";
constexpr uint32_t kDbgDumpPartialNameSize = kDbgDumpFileNameSize + 8;
constexpr const char *kDbgDumpFileSuffix = "-dump.bin";
constexpr uint32_t kDbgDumpStampDigits = 14;
// Creations of the partial file, when a cleanup removed it before it was locked.
constexpr uint32_t kDbgDumpCreateAttempts = 3;
// Entries of the dump folder looked at for a port's leftover partial files.
constexpr uint32_t kDbgDumpFolderEntries = 100000;
// Names tried when the name of the second is taken: that second's and up to three after it.
constexpr uint32_t kDbgDumpNameAttempts = 4;
// The wait for the next second: polls of 50 ms, 24 at most.
constexpr long kDbgDumpNamePollNs = 50L * 1000 * 1000;
constexpr uint32_t kDbgDumpNamePolls = 24;

// Writes the used bytes of the image to a new file named after the vmnic and the local time;
// when that name is taken, the next second's name is tried, three times at most. The port's
// partial files that no run still writes (left by a run that was killed) are removed first.
int32_t korvel_DbgDumpStoreBufferToFile(const DbgDumpBuffer *buffer, const char *vmnic);

// "/scratch/core/<vmnic>_<YYYYmmddHHMMSS>-dump.bin" in local time, cut at 47 characters;
// `stamp`, when given, receives the time the name was made of.
int32_t korvel_PrepareDbgDumpFileName(const char *vmnic, char name[kDbgDumpFileNameSize],
                                      time_t *stamp = nullptr);

// Creates the file new (never through an existing name): writes it whole under an exclusive
// advisory lock as "<fileName>.partial", then links it to `fileName`, which it never
// replaces; on any failure neither name is left. A lock taken elsewhere first makes it give
// up silently.
int32_t korvel_WriteFile(const char *fileName, const uint8_t *data, uint32_t length);

#endif
