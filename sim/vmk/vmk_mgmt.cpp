// The three management calls of the simulated host. Nothing may throw through them: every
// entry catches and turns a failure into a platform status.
#include "state/host.h"
#include "model/driver.h"
#include "model/frame.h"
#include "model/status.h"
#include "vmk/session.h"
#include "vmk/signature.h"

#include "vmk_mgmt.h"

#include <cstdarg>
#include <cstring>
#include <exception>
#include <mutex>

// Everything else in the library is hidden (see CMakeLists.txt).
#define KSIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace ksim;

std::mutex g_mutex;
// Handles are numbers, never dereferenced, and never handed out twice in a process, so a
// destroyed or made-up handle is recognised rather than followed.
uintptr_t g_lastHandle = 0x6b730000;

int openChannel(const vmk_MgmtApiSignature &signature, vmk_MgmtUserHandle *userHandle) {
    const int family = signatureFamily(signature);
    if (family < 0) {
        return kPlatNoSuchInterface;
    }
    Session *session = openSession(family);
    if (session == nullptr || !session->usable) {
        return kPlatStateUnusable;
    }
    int status = kPlatOk;
    bool changed = false;
    if (auto fault = openFault(session->host, family, changed)) {
        status = *fault;
    } else if (!session->host.families[family].loaded) {
        status = session->host.families[family].openStatus;
    } else if (!signatureMatches(signature)) {
        status = kPlatInvalid;
    }
    if (changed && !session->save()) {
        status = kPlatStateUnusable;
    }
    if (status == kPlatOk) {
        const uintptr_t handle = ++g_lastHandle;
        session->channels.push_back({handle, family});
        *userHandle = reinterpret_cast<vmk_MgmtUserHandle>(handle);
    }
    // A failed open keeps the session: the run's next family uses the same lock and host.
    return status;
}

int invoke(vmk_MgmtUserHandle userHandle, uint64_t instanceId, uint64_t callbackId,
           const void *deviceIdParam, void *bufferParam) {
    Session *session = currentSession();
    const Channel *channel =
        session == nullptr ? nullptr : session->find(reinterpret_cast<uintptr_t>(userHandle));
    if (channel == nullptr) {
        return kPlatBadHandle;
    }
    if (!session->usable) {
        return kPlatStateUnusable; // a failed save could not even go back
    }
    const size_t size = korvel_RequestSize(callbackId);
    if (instanceId != 0 || size == 0) {
        return kPlatInvalid;
    }
    if (deviceIdParam == nullptr || bufferParam == nullptr) {
        return kPlatBadAddress;
    }
    // As the kernel does: the driver works on its own copy, which is copied back only when
    // the call went through. The copy is no heap block: a request between two of the tool's
    // own allocations (a dump's image grows by one reallocation per read) would keep the image
    // from growing in place.
    DeviceId deviceId;
    std::memcpy(deviceId.data(), deviceIdParam, deviceId.size());
    static uint8_t buffer[kBulkRequestSize]; // the largest request; calls hold g_mutex
    static_assert(kBulkRequestSize >= kQueryRequestSize && kBulkRequestSize >= kPortRequestSize &&
                      kBulkRequestSize >= kDeviceInfoRequestSize,
                  "the copy holds every request");
    std::memcpy(buffer, bufferParam, size);
    const InvokeResult result = invokeDriver(
        session->host, channel->family, static_cast<uint32_t>(callbackId), deviceId, buffer, size);
    // A failed save has put the host back as it was saved last.
    if (result.changed && !session->save()) {
        return kPlatStateUnusable;
    }
    if (result.platformStatus == kPlatOk) {
        std::memcpy(bufferParam, buffer, size);
    }
    return result.platformStatus;
}

} // namespace

KSIM_EXPORT int vmk_MgmtUserInit(vmk_MgmtApiSignature *signature, vmk_uint64 /*cookie*/,
                                 vmk_MgmtUserHandle *userHandle) {
    if (userHandle != nullptr) {
        *userHandle = nullptr;
    }
    if (signature == nullptr || userHandle == nullptr) {
        return kPlatBadAddress;
    }
    try {
        std::lock_guard<std::mutex> guard(g_mutex);
        return openChannel(*signature, userHandle);
    } catch (const std::exception &e) {
        reportOnce("open failed: ", e.what());
    } catch (...) {
        reportOnce("open failed");
    }
    return kPlatStateUnusable;
}

KSIM_EXPORT int vmk_MgmtUserCallbackInvokeInt(vmk_MgmtUserHandle userHandle, vmk_uint64 instanceId,
                                              vmk_uint64 callbackId, vmk_uint32 numParams, ...) {
    // Every callback of the drivers takes exactly two parameters; any other count is refused
    // before a single variadic argument is read.
    if (numParams != 2) {
        return kPlatInvalid;
    }
    va_list args;
    va_start(args, numParams);
    const void *deviceId = va_arg(args, void *);
    void *buffer = va_arg(args, void *);
    va_end(args);
    try {
        std::lock_guard<std::mutex> guard(g_mutex);
        return invoke(userHandle, instanceId, callbackId, deviceId, buffer);
    } catch (const std::exception &e) {
        reportOnce("request failed: ", e.what());
    } catch (...) {
        reportOnce("request failed");
    }
    return kPlatStateUnusable;
}

KSIM_EXPORT int vmk_MgmtUserDestroy(vmk_MgmtUserHandle userHandle) {
    try {
        std::lock_guard<std::mutex> guard(g_mutex);
        Session *session = currentSession();
        if (session == nullptr) {
            return kPlatBadHandle;
        }
        // Only the close of an open channel can be the run's last: a made-up handle ends
        // nothing.
        auto &channels = session->channels;
        for (auto it = channels.begin(); it != channels.end(); ++it) {
            if (it->handle == reinterpret_cast<uintptr_t>(userHandle)) {
                channels.erase(it);
                closeSessionIfIdle();
                return kPlatOk;
            }
        }
        return kPlatBadHandle;
    } catch (...) {
        reportOnce("closing a channel failed");
    }
    return kPlatStateUnusable;
}
