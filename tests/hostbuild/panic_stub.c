/*
 * A management library that, like the host's userworld library on a fatal error, calls the
 * program's Panic: the first open panics with the signature's name.
 */
#include "vmk_mgmt.h"

int vmk_MgmtUserInit(vmk_MgmtApiSignature *sig, vmk_uint64 userCookie, vmk_MgmtUserHandle *handle) {
    (void)handle;
    Panic("panic from the management library: %s, cookie %lu\n", sig->name.string, userCookie);
}

int vmk_MgmtUserCallbackInvokeInt(vmk_MgmtUserHandle handle, vmk_uint64 instanceId,
                                  vmk_uint64 callbackId, vmk_uint32 argCount, ...) {
    (void)handle;
    (void)instanceId;
    (void)callbackId;
    (void)argCount;
    return -1;
}

int vmk_MgmtUserDestroy(vmk_MgmtUserHandle handle) {
    (void)handle;
    return -1;
}
