/*
 * User side of the VMkernel management interface, as korvelcli uses it.
 *
 * The tool reaches its drivers only through the three functions below. They are
 * resolved at load time from a shared library, so any implementation (the
 * simulated host, a scripted test platform, the real host) can be put in place.
 */
#ifndef KORVEL_PLATFORM_VMK_MGMT_H
#define KORVEL_PLATFORM_VMK_MGMT_H

#include <stdint.h>

#define VMK_MGMT_NAME_MAX            32 /* bytes, NUL included */
#define VMK_MGMT_CALLBACK_MAX_PARAMS 16

/* Encodings of the callback description fields. */
#define VMK_MGMT_LOCATION_KERNEL 1u /* the callback runs in the kernel */
#define VMK_MGMT_PARAM_IN        0u /* parameter passed in only */
#define VMK_MGMT_PARAM_INOUT     2u /* parameter passed in and copied back */

typedef struct {
    uint32_t location;                                     /* 1: runs in the kernel */
    void *callback;                                        /* user-side function: NULL */
    uint32_t synchronous;                                  /* 1 */
    uint32_t numParameters;                                /* 2 */
    uint32_t parameterTypes[VMK_MGMT_CALLBACK_MAX_PARAMS]; /* 0 = in, 2 = in/out; unused 0 */
    uint64_t parameterSizes[VMK_MGMT_CALLBACK_MAX_PARAMS]; /* bytes; unused 0 */
    uint64_t callbackId;                                   /* 16..19 */
} vmk_MgmtCallbackInfo;

typedef struct {
    uint32_t version;                /* 0x01000314 */
    char name[VMK_MGMT_NAME_MAX];    /* e.g. "solq_DrvMgmtToKernel" */
    char vendor[VMK_MGMT_NAME_MAX];  /* "Vorka Corporation" */
    uint32_t numCallbacks;           /* 4 */
    vmk_MgmtCallbackInfo *callbacks; /* numCallbacks entries */
} vmk_MgmtApiSignature;

typedef struct vmk_MgmtUserHandleOpaque *vmk_MgmtUserHandle;

#ifdef __cplusplus
extern "C" {
#endif

int vmk_MgmtUserInit(vmk_MgmtApiSignature *signature, uint64_t cookie,
                     vmk_MgmtUserHandle *userHandle);

/* numParams pointers (void *) follow: the 8-byte device id, then the request buffer. */
int vmk_MgmtUserCallbackInvokeInt(vmk_MgmtUserHandle userHandle, uint64_t instanceId,
                                  uint64_t callbackId, uint32_t numParams, ...);

void vmk_MgmtUserDestroy(vmk_MgmtUserHandle userHandle);

#ifdef __cplusplus
}
#endif

#endif /* KORVEL_PLATFORM_VMK_MGMT_H */
