// korvel.pxq.load: sends a package file of the store to the adapter in chunks, then waits for
// a device that resets after the change.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "channel/request.h"
#include "frame/check_status.h"
#include "frame/command_checks.h"
#include "frame/device_table.h"
#include "frame/command_table.h"
#include "frame/print.h"
#include "package/package_file.h"
#include "frame/command_bodies.h"
#include "package/pxq_common.h"

namespace {

// BulkRequest sub-command 9: a begin request announces the total, then the chunks follow in
// file order with consecutive offsets.
constexpr uint32_t kUploadSubCommand = 9;
constexpr uint32_t kPhaseOffset = 4;
constexpr uint32_t kLengthOffset = 8; // begin: total size; chunk: data bytes in this chunk
constexpr uint32_t kChunkOffsetOffset = 12;
constexpr uint32_t kDataOffset = 16;
constexpr uint32_t kDataSize = 4096;
constexpr uint32_t kPhaseBegin = 0;
constexpr uint32_t kPhaseChunk = 1;

// The file could not be used: what the store holds and what the port has active.
void korvel_PrintMissingPxqFile(const char *fileName, const char *directory, const char *vmnic,
                                int32_t deviceCount) {
    korvel_Print("ERROR: Unable to locate or open file %s.\n", fileName);
    korvel_Print("The expected path is %s.\nPlease check the path and try again\n\n", directory);
    korvel_PrintPxqStore(directory);
    korvel_PrintLine("\nActive PXQ on NIC:");
    korvel_PrintPxqListHeader();
    const RequestBuffer *reply = korvel_GetPxqList(vmnic, deviceCount);
    if (reply != nullptr) {
        korvel_PrintPxqListLines(*reply, vmnic);
    }
}

// A solq load resets the device, so without -f the command only tells how the file compares.
void korvel_ComparePxqVersion(const char *path, const char *vmnic, int32_t deviceCount) {
    char version[kPxqVersionSize] = {};
    korvel_GetPxqFileVersion(path, version);
    const RequestBuffer *reply = korvel_GetPxqList(vmnic, deviceCount);
    if (reply == nullptr) {
        korvel_PrintLine("ERROR: Unable to get PXQ package from NIC");
        return;
    }
    // A reply without records has no active version to be the same as.
    if (korvel_PxqRecordCount(*reply) > 0) {
        PxqRecord active;
        korvel_ReadPxqRecord(*reply, 0, active);
        if (strncmp(version, active.version, kPxqVersionSize) == 0) {
            korvel_PrintLine("WARNING: The specified PXQ package version is the same as the "
                             "active package.");
        }
    }
    korvel_PrintLine(
        "To replace the active package and reset device, execute command with option \"-f\"");
}

int32_t korvel_SendUploadRequest(int32_t row, uint32_t phase, uint32_t length, uint32_t offset) {
    BulkRequest.setSubCommand(kUploadSubCommand);
    BulkRequest.setU32(kPhaseOffset, phase);
    BulkRequest.setU32(kLengthOffset, length);
    if (phase == kPhaseChunk) {
        BulkRequest.setU32(kChunkOffsetOffset, offset);
    }
    int32_t rc = korvel_SendPortRequest(row, BulkRequest);
    return korvel_CheckStatus(rc, BulkRequest.driverStatus(), false);
}

// Sends the begin request and the chunks. Returns false when the file ends early or cannot be
// read; otherwise true with the status of the first request that failed, or 0.
bool korvel_UploadPxq(int32_t row, int fd, uint32_t size, int32_t &status) {
    // The begin request writes only its three words; the rest of the buffer is still zero,
    // no other request of this run having used it.
    status = korvel_SendUploadRequest(row, kPhaseBegin, size, 0);
    uint32_t offset = 0;
    uint32_t remaining = size;
    while (status == 0 && remaining > 0) {
        BulkRequest.clearRange(kDataOffset, kDataSize);
        uint32_t want = remaining < kDataSize ? remaining : kDataSize;
        ssize_t got = read(fd, BulkRequest.data() + kDataOffset, want);
        // A read error ends the upload as an early end of the file does.
        if (got <= 0) {
            return false;
        }
        uint32_t length = static_cast<uint32_t>(got);
        status = korvel_SendUploadRequest(row, kPhaseChunk, length, offset);
        offset += length;
        remaining -= length;
    }
    return true;
}

} // namespace

int32_t korvel_PxqLoad(const CommandCall &call) {
    const int32_t row = call.port;
    const char *vmnic = call.vmnic;
    const int32_t deviceCount = call.deviceCount;
    const char *fileName = call.options.value('p');
    if (fileName == nullptr) {
        return -1;
    }
    const PxqFamily &store = *korvel_FindPxqFamily(g_DeviceTable.rows[row].family);

    // A path that was not built stays empty; the file is then missing like any unusable name.
    char path[kPxqPathSize] = {};
    korvel_ConfigurePxqPath(store.directory, fileName, path);
    if (!korvel_PxqFileExists(path)) {
        korvel_PrintMissingPxqFile(fileName, store.directory, vmnic, deviceCount);
        return -1;
    }
    if (store.resets && !call.options.flag('f')) {
        korvel_ComparePxqVersion(path, vmnic, deviceCount);
        return -1;
    }

    // Non-blocking: should the name have become a FIFO since, the open must not wait.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        korvel_Print("ERROR: Unable to open file %s.\n", fileName);
        korvel_Print("The PXQ file is expected to be in %s\n", store.directory);
        return -1;
    }
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0 ||
        status.st_size > static_cast<off_t>(store.maxSize)) {
        close(fd);
        return -1;
    }

    int32_t result = 0;
    if (!korvel_UploadPxq(row, fd, static_cast<uint32_t>(status.st_size), result)) {
        close(fd);
        return -1;
    }
    if (result == 0) {
        result = korvel_WaitForReset(row) ? 0 : DRV_ERR_MGMT;
    }
    korvel_PrintPxqResult(PxqCommand::kLoad, store, result);
    close(fd);
    return result;
}
