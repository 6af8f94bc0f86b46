// Status values of the simulated host: the platform statuses the management calls return, beside
// the driver status codes the drivers write into the last four bytes of a request buffer.
#ifndef KORVEL_SIM_MODEL_STATUS_H
#define KORVEL_SIM_MODEL_STATUS_H

#include "korvel_drivers.h"

namespace ksim {

// Platform statuses, errno values as the user-side management library reports them.
constexpr int kPlatOk = 0;
constexpr int kPlatNoSuchInterface = 2; // ENOENT: no driver registered that signature
constexpr int kPlatStateUnusable = 5;   // EIO: the host state file cannot be read or written
constexpr int kPlatBadHandle = 9;       // EBADF: handle never opened or already destroyed
constexpr int kPlatBadAddress = 14;     // EFAULT: a null signature, handle slot or parameter
constexpr int kPlatInvalid = 22;        // EINVAL: signature or call does not match the driver's

} // namespace ksim

#endif
