/*
 * Recognises a driver family by its signature name, then checks the rest of the signature
 * separately. openChannel needs the family first, to pick the session and the driver's own open
 * status, and compares the full signature only for a loaded driver.
 */
#include "vmk/signature.h"

#include "state/host.h"
#include "model/frame.h"

#include <cstring>
#include <string>

namespace ksim {

namespace {

constexpr int kCallbackCount = 4;

// A name field counts only when its NUL lies inside it.
bool fieldEquals(const vmk_Name &field, const std::string &text) {
    // Finding the NUL first keeps the string comparison from reading past an unterminated field.
    const void *nul = std::memchr(field.string, '\0', VMK_MISC_NAME_MAX);
    return nul != nullptr && text == field.string;
}

bool callbackMatches(const vmk_MgmtCallbackInfo &cb) {
    const size_t size = korvel_RequestSize(cb.callbackId);
    if (size == 0 || cb.location != VMK_MGMT_CALLBACK_KERNEL || cb.callback != nullptr ||
        cb.synchronous != 1 || cb.numParms != 2) {
        return false;
    }
    if (cb.parmTypes[0] != VMK_MGMT_PARMTYPE_IN || cb.parmSizes[0] != 8 ||
        cb.parmTypes[1] != VMK_MGMT_PARMTYPE_INOUT || cb.parmSizes[1] != size) {
        return false;
    }
    for (size_t i = 2; i < VMK_MGMT_MAX_CALLBACK_PARMS; ++i) {
        if (cb.parmTypes[i] != 0 || cb.parmSizes[i] != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

int signatureFamily(const vmk_MgmtApiSignature &signature) {
    for (int f = 0; f < kFamilyCount; ++f) {
        if (fieldEquals(signature.name, kDriverFamilies[f].signature)) {
            return f;
        }
    }
    return -1;
}

bool signatureMatches(const vmk_MgmtApiSignature &signature) {
    if (signature.version != kSignatureRevision ||
        !fieldEquals(signature.vendor, kSignatureVendor) ||
        signature.numCallbacks != kCallbackCount || signature.callbacks == nullptr) {
        return false;
    }
    bool seen[kCallbackCount] = {};
    for (int i = 0; i < kCallbackCount; ++i) {
        const vmk_MgmtCallbackInfo &cb = signature.callbacks[i];
        // callbackMatches must run first: it rejects ids without a request size, which keeps the
        // index inside seen. Four entries without a repeat cover all four ids in whatever order;
        // 16, 17, 17, 19 fails at the second 17.
        if (!callbackMatches(cb) || seen[cb.callbackId - kPortCallback]) {
            return false;
        }
        seen[cb.callbackId - kPortCallback] = true;
    }
    return true;
}

} // namespace ksim
