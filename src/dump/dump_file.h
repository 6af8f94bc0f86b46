// Storing the finished dump image in a new time-stamped file under /scratch/core/.
#ifndef KORVEL_DUMP_DUMP_FILE_H
#define KORVEL_DUMP_DUMP_FILE_H

#include <stdint.h>

#include "dump/dump_buffer.h"

constexpr const char *kDbgDumpDirectory = "/scratch/core/";
// Directory, longest vmnic name, "_", the time stamp, "-dump.bin" and the NUL.
constexpr uint32_t kDbgDumpFileNameSize = 48;

// Writes the used bytes of the image to the file named after the vmnic and the local time.
int32_t korvel_DbgDumpStoreBufferToFile(const DbgDumpBuffer *buffer, const char *vmnic);

// "/scratch/core/<vmnic>_<YYYYmmddHHMMSS>-dump.bin" in local time, cut at 47 characters.
int32_t korvel_PrepareDbgDumpFileName(const char *vmnic, char name[kDbgDumpFileNameSize]);

// Creates or replaces the file under an exclusive advisory lock; a lock held elsewhere makes
// it give up silently and leave the file alone.
int32_t korvel_WriteFile(const char *fileName, const uint8_t *data, uint32_t length);

#endif
