#include "vmk/signature.h"

#include "host/host.h"
#include "model/frame.h"

#include <cstring>
#include <string>

namespace ksim {

namespace {

constexpr uint32_t kRevision = 0x01000314;
constexpr const char *kVendor = "Vorka Corporation";
constexpr const char *kSignatureSuffix = "_DrvMgmtToKernel";
constexpr uint32_t kCallbackCount = 4;

// A name field counts only when its NUL lies inside it.
bool fieldEquals(const char (&field)[VMK_MGMT_NAME_MAX], const std::string &text) {
    const void *nul = std::memchr(field, '\0', VMK_MGMT_NAME_MAX);
    return nul != nullptr && text == field;
}

bool callbackMatches(const vmk_MgmtCallbackInfo &cb) {
    const size_t size = korvel_RequestSize(cb.callbackId);
    if (size == 0 || cb.location != VMK_MGMT_LOCATION_KERNEL || cb.callback != nullptr ||
        cb.synchronous != 1 || cb.numParameters != 2) {
        return false;
    }
    if (cb.parameterTypes[0] != VMK_MGMT_PARAM_IN || cb.parameterSizes[0] != 8 ||
        cb.parameterTypes[1] != VMK_MGMT_PARAM_INOUT || cb.parameterSizes[1] != size) {
        return false;
    }
    for (size_t i = 2; i < VMK_MGMT_CALLBACK_MAX_PARAMS; ++i) {
        if (cb.parameterTypes[i] != 0 || cb.parameterSizes[i] != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

int signatureFamily(const vmk_MgmtApiSignature &signature) {
    for (int f = 0; f < kFamilyCount; ++f) {
        if (fieldEquals(signature.name, std::string(kFamilyNames[f]) + kSignatureSuffix)) {
            return f;
        }
    }
    return -1;
}

bool signatureMatches(const vmk_MgmtApiSignature &signature) {
    if (signature.version != kRevision || !fieldEquals(signature.vendor, kVendor) ||
        signature.numCallbacks != kCallbackCount || signature.callbacks == nullptr) {
        return false;
    }
    bool seen[kCallbackCount] = {};
    for (uint32_t i = 0; i < kCallbackCount; ++i) {
        const vmk_MgmtCallbackInfo &cb = signature.callbacks[i];
        if (!callbackMatches(cb) || seen[cb.callbackId - kPortCallback]) {
            return false;
        }
        seen[cb.callbackId - kPortCallback] = true;
    }
    return true;
}

} // namespace ksim
