// Status values of the simulated host: the driver status codes the drivers write into the last
// four bytes of a request buffer, and the platform statuses the management calls return.
#ifndef KORVEL_SIM_MODEL_STATUS_H
#define KORVEL_SIM_MODEL_STATUS_H

#include <cstdint>

namespace ksim {

// Driver status codes: single bits, 0 for success.
constexpr uint32_t kDrvOk = 0;
constexpr uint32_t kDrvErrMgmt = 1;
constexpr uint32_t kDrvErrFwUnsupported = 2;
constexpr uint32_t kDrvErrNotSupported = 4;
constexpr uint32_t kDrvErrIo = 8;
constexpr uint32_t kDrvErrDeviceUnsupported = 16;
constexpr uint32_t kDrvErrNoMemory = 32;
constexpr uint32_t kDrvErrPersistentTrust = 128;
constexpr uint32_t kDrvErrTpsEnabled = 256;
constexpr uint32_t kDrvErrExists = 512;
constexpr uint32_t kDrvErrNotFound = 1024;
constexpr uint32_t kDrvErrNotPort0 = 2048;
constexpr uint32_t kDrvErrResetInProgress = 4096;

// Platform statuses, errno values as the user-side management library reports them.
constexpr int kPlatOk = 0;
constexpr int kPlatNoSuchInterface = 2; // ENOENT: no driver registered that signature
constexpr int kPlatStateUnusable = 5;   // EIO: the host state file cannot be read or written
constexpr int kPlatBadHandle = 9;       // EBADF: handle never opened or already destroyed
constexpr int kPlatBadAddress = 14;     // EFAULT: a null signature, handle slot or parameter
constexpr int kPlatInvalid = 22;        // EINVAL: signature or call does not match the driver's

} // namespace ksim

#endif
