#include "channel/channel.h"

#include <stddef.h>

namespace {

// Parameter 1 is the 8-byte device id passed in; parameter 2 the request buffer, in and out.
// Every other field and slot is zero.
constexpr vmk_MgmtCallbackInfo korvel_CallbackInfo(uint64_t callbackId, uint32_t bufferSize) {
    vmk_MgmtCallbackInfo info{};
    info.location = VMK_MGMT_CALLBACK_KERNEL;
    info.callback = nullptr;
    info.synchronous = 1;
    info.numParms = 2;
    info.parmSizes[0] = 8;
    info.parmSizes[1] = bufferSize;
    info.parmTypes[0] = VMK_MGMT_PARMTYPE_IN;
    info.parmTypes[1] = VMK_MGMT_PARMTYPE_INOUT;
    info.callbackId = callbackId;
    return info;
}

// Constant data, so that the padding between the fields is zero too.
constexpr uint32_t kCallbackCount = 4;
vmk_MgmtCallbackInfo s_callbacks[kCallbackCount] = {
    korvel_CallbackInfo(kPortCallback, kPortRequestSize),
    korvel_CallbackInfo(kDeviceInfoCallback, kDeviceInfoRequestSize),
    korvel_CallbackInfo(kQueryCallback, kQueryRequestSize),
    korvel_CallbackInfo(kBulkCallback, kBulkRequestSize),
};

vmk_MgmtApiSignature korvel_Signature(const char *name) {
    vmk_MgmtApiSignature signature{};
    signature.version = kSignatureRevision;
    for (size_t i = 0; i + 1 < VMK_MISC_NAME_MAX && name[i] != '\0'; ++i) {
        signature.name.string[i] = name[i];
    }
    for (size_t i = 0; i + 1 < VMK_MISC_NAME_MAX && kSignatureVendor[i] != '\0'; ++i) {
        signature.vendor.string[i] = kSignatureVendor[i];
    }
    signature.numCallbacks = static_cast<int>(kCallbackCount);
    signature.callbacks = s_callbacks;
    return signature;
}

// One signature per family, made from the table of families by a static constructor when the
// program starts.
struct SignatureTable {
    vmk_MgmtApiSignature rows[kFamilyCount];
};

SignatureTable korvel_Signatures() {
    SignatureTable table{};
    for (uint32_t family = 0; family < kFamilyCount; ++family) {
        table.rows[family] = korvel_Signature(kDriverFamilies[family].signature);
    }
    return table;
}

SignatureTable s_signatures = korvel_Signatures();

vmk_MgmtUserHandle s_handles[kFamilyCount];

} // namespace

int32_t korvel_OpenChannels() {
    int32_t result = 1;
    for (uint32_t family = 0; family < kFamilyCount; ++family) {
        vmk_MgmtUserHandle handle = nullptr;
        int status = vmk_MgmtUserInit(&s_signatures.rows[family], 0, &handle);
        // Only a successful open yields a handle, whatever a failed one left in the slot.
        s_handles[family] = status == 0 ? handle : nullptr;
        result &= status;
    }
    return result;
}

void korvel_CloseChannels() {
    for (uint32_t family = 0; family < kFamilyCount; ++family) {
        if (s_handles[family] != nullptr) {
            // The handle is gone whatever the close reports.
            (void)vmk_MgmtUserDestroy(s_handles[family]);
            s_handles[family] = nullptr;
        }
    }
}

vmk_MgmtUserHandle korvel_ChannelHandle(uint32_t family) {
    return family < kFamilyCount ? s_handles[family] : nullptr;
}

int32_t korvel_SendRequest(vmk_MgmtUserHandle handle, const uint8_t deviceId[8],
                           RequestBuffer &buffer) {
    void *idParam = const_cast<uint8_t *>(deviceId);
    void *bufferParam = buffer.data();
    return vmk_MgmtUserCallbackInvokeInt(handle, 0, buffer.callbackId(), 2, idParam, bufferParam);
}

const char *korvel_FamilyName(uint32_t family) {
    return family < kFamilyCount ? kDriverFamilies[family].driver : "";
}
