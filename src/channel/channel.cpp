#include "channel/channel.h"

#include <stddef.h>
#include <string.h>

namespace {

// Signature names in DriverFamily order.
constexpr const char *kSignatureNames[kFamilyCount] = {
    "tolvn_DrvMgmtToKernel", "pirk_DrvMgmtToKernel",       "marvek_DrvMgmtToKernel",
    "solq_DrvMgmtToKernel",  "marvek-ens_DrvMgmtToKernel", "tolvn-ens_DrvMgmtToKernel",
};

// Parameter 1 is the 8-byte device id passed in; parameter 2 the request buffer, in and out.
constexpr vmk_MgmtCallbackInfo korvel_CallbackInfo(uint64_t callbackId, uint32_t bufferSize) {
    vmk_MgmtCallbackInfo info{};
    info.location = VMK_MGMT_LOCATION_KERNEL;
    info.callback = nullptr;
    info.synchronous = 1;
    info.numParameters = 2;
    info.parameterTypes[0] = VMK_MGMT_PARAM_IN;
    info.parameterTypes[1] = VMK_MGMT_PARAM_INOUT;
    info.parameterSizes[0] = 8;
    info.parameterSizes[1] = bufferSize;
    info.callbackId = callbackId;
    return info;
}

vmk_MgmtCallbackInfo s_callbacks[4] = {
    korvel_CallbackInfo(kPortCallback, kPortRequestSize),
    korvel_CallbackInfo(kDeviceInfoCallback, kDeviceInfoRequestSize),
    korvel_CallbackInfo(kQueryCallback, kQueryRequestSize),
    korvel_CallbackInfo(kBulkCallback, kBulkRequestSize),
};

vmk_MgmtApiSignature korvel_Signature(const char *name) {
    vmk_MgmtApiSignature signature{};
    signature.version = kSignatureRevision;
    for (size_t i = 0; i + 1 < VMK_MGMT_NAME_MAX && name[i] != '\0'; ++i) {
        signature.name[i] = name[i];
    }
    for (size_t i = 0; i + 1 < VMK_MGMT_NAME_MAX && kSignatureVendor[i] != '\0'; ++i) {
        signature.vendor[i] = kSignatureVendor[i];
    }
    signature.numCallbacks = 4;
    signature.callbacks = s_callbacks;
    return signature;
}

// One signature per family, made from the table of names when the program starts.
struct SignatureTable {
    vmk_MgmtApiSignature rows[kFamilyCount];
};

SignatureTable korvel_Signatures() {
    SignatureTable table{};
    for (uint32_t family = 0; family < kFamilyCount; ++family) {
        table.rows[family] = korvel_Signature(kSignatureNames[family]);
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
            vmk_MgmtUserDestroy(s_handles[family]);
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
    // The signature is the driver's name and this suffix.
    static const char kSuffix[] = "_DrvMgmtToKernel";
    static char names[kFamilyCount][VMK_MGMT_NAME_MAX];
    if (family >= kFamilyCount) {
        return "";
    }
    if (names[family][0] == '\0') {
        const char *signature = kSignatureNames[family];
        size_t length = 0;
        while (signature[length] != '\0' && length + 1 < sizeof names[family] &&
               strncmp(signature + length, kSuffix, sizeof kSuffix - 1) != 0) {
            names[family][length] = signature[length];
            ++length;
        }
    }
    return names[family];
}
