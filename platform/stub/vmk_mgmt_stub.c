/*
 * Link-time stand-in for the host's management library, libvmkmgmt.so.
 *
 * The host build of korvelcli must name the host's library as a dependency, and that
 * library does not exist off the host. This stub gives the linker the three functions of
 * vmk_mgmt.h under that library's name; it is never shipped or run. Should it be loaded
 * all the same, every channel open fails, so the tool reports a failed start-up rather
 * than talking to nothing.
 *
 * Like the host's userworld library it calls the program's Panic, so that the linker
 * exports the program's definition for the host's library to find.
 */
#include "vmk_mgmt.h"

int vmk_MgmtUserInit(vmk_MgmtApiSignature *sig, vmk_uint64 userCookie, vmk_MgmtUserHandle *handle) {
    (void)userCookie;
    if (handle == NULL) {
        Panic("vmk_MgmtUserInit: no handle slot for %s\n", sig != NULL ? sig->name.string : "?");
    }
    *handle = NULL;
    return -1;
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
