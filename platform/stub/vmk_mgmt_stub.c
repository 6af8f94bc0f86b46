/*
 * Link-time stand-in for the host's management library, libvmkmgmt.so.
 *
 * The host build of korvelcli must name the host's library as a dependency, and that
 * library does not exist off the host. This stub gives the linker the three functions of
 * vmk_mgmt.h under that library's name; it is never shipped or run. Should it be loaded
 * all the same, every channel open fails, so the tool reports a failed start-up rather
 * than talking to nothing.
 */
#include "vmk_mgmt.h"

#include <stddef.h>

int vmk_MgmtUserInit(vmk_MgmtApiSignature *signature, uint64_t cookie,
                     vmk_MgmtUserHandle *userHandle) {
    (void)signature;
    (void)cookie;
    if (userHandle != NULL) {
        *userHandle = NULL;
    }
    return -1;
}

int vmk_MgmtUserCallbackInvokeInt(vmk_MgmtUserHandle userHandle, uint64_t instanceId,
                                  uint64_t callbackId, uint32_t numParams, ...) {
    (void)userHandle;
    (void)instanceId;
    (void)callbackId;
    (void)numParams;
    return -1;
}

void vmk_MgmtUserDestroy(vmk_MgmtUserHandle userHandle) {
    (void)userHandle;
}
