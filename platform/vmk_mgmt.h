/*
 * User side of the VMkernel management interface, as korvelcli uses it.
 *
 * The two records are the host's own x86-64 layout: the host's management library reads
 * them byte for byte, so every field's type, order and offset below is fixed by the host
 * and checked at compile time. The three calls are resolved at load time from a shared
 * library (the host's libvmkmgmt.so, the simulated host or a test platform).
 */
#ifndef KORVEL_PLATFORM_VMK_MGMT_H
#define KORVEL_PLATFORM_VMK_MGMT_H

#include <stddef.h>

/* The host's basic types on x86-64. */
typedef char vmk_Bool;
typedef unsigned char vmk_uint8;
typedef unsigned int vmk_uint32;
typedef unsigned long vmk_uint64;
typedef vmk_uint64 vmk_ByteCount;
typedef vmk_uint32 vmk_revnum;

#define VMK_MISC_NAME_MAX 32 /* bytes, NUL included */
typedef struct {
    char string[VMK_MISC_NAME_MAX];
} vmk_Name;

/* major.minor.update.patch in one word, one byte each; same major.minor is compatible. */
#define VMK_REVISION_FROM_NUMBERS(major, minor, update, patch)                                     \
    ((((major)&0xFFu) << 24) | (((minor)&0xFFu) << 16) | (((update)&0xFFu) << 8) | ((patch)&0xFFu))

#define VMK_MGMT_MAX_CALLBACK_PARMS 4
/* Callback ids 0 to 15 belong to the host; a driver's ids start at 16. */
#define VMK_MGMT_RESERVED_CALLBACKS 15
#define VMK_MGMT_NO_INSTANCE_ID     0

/* Where a callback runs. */
typedef enum {
    VMK_MGMT_CALLBACK_KERNEL = 1,
    VMK_MGMT_CALLBACK_USER = 2,
} vmk_MgmtCallbackLocation;

/* How a parameter travels; out and in-out only for synchronous kernel callbacks. */
typedef enum {
    VMK_MGMT_PARMTYPE_IN = 0,
    VMK_MGMT_PARMTYPE_OUT = 1,
    VMK_MGMT_PARMTYPE_INOUT = 2,
    VMK_MGMT_PARMTYPE_VECTOR_IN = 3,
    VMK_MGMT_PARMTYPE_VECTOR_OUT = 4,
    VMK_MGMT_PARMTYPE_VECTOR_INOUT = 5,
} vmk_MgmtParmType;

typedef struct {
    vmk_MgmtCallbackLocation location;
    void *callback; /* user-side function; null for a kernel callback */
    vmk_Bool synchronous;
    vmk_uint8 numParms; /* payload parameters only */
    vmk_uint32 parmSizes[VMK_MGMT_MAX_CALLBACK_PARMS];
    vmk_MgmtParmType parmTypes[VMK_MGMT_MAX_CALLBACK_PARMS];
    vmk_uint64 callbackId; /* unique, above VMK_MGMT_RESERVED_CALLBACKS */
} vmk_MgmtCallbackInfo;

typedef struct {
    vmk_revnum version;
    vmk_Name name;   /* the name the driver registered its interface under */
    vmk_Name vendor; /* must match the driver's when not empty */
    int numCallbacks;
    vmk_MgmtCallbackInfo *callbacks;
} vmk_MgmtApiSignature;

/* The parameter of a vector type is a pointer to one of these. */
typedef struct {
    vmk_ByteCount length;
    void *dataPtr;
} vmk_MgmtVectorParm;

#ifdef __cplusplus
#define KORVEL_VMK_LAYOUT(condition, what) static_assert(condition, what)
#else
#define KORVEL_VMK_LAYOUT(condition, what) _Static_assert(condition, what)
#endif
#define KORVEL_VMK_AT(type, field, offset)                                                         \
    KORVEL_VMK_LAYOUT(offsetof(type, field) == (offset), #type "." #field " at " #offset)

KORVEL_VMK_LAYOUT(sizeof(void *) == 8, "the host's records are laid out for x86-64");
KORVEL_VMK_LAYOUT(sizeof(vmk_MgmtCallbackLocation) == 4 && sizeof(vmk_MgmtParmType) == 4,
                  "the host's enums take 4 bytes");
KORVEL_VMK_LAYOUT(sizeof(vmk_Name) == 32, "vmk_Name is 32 bytes");
KORVEL_VMK_LAYOUT(sizeof(vmk_MgmtCallbackInfo) == 64, "vmk_MgmtCallbackInfo is 64 bytes");
KORVEL_VMK_AT(vmk_MgmtCallbackInfo, location, 0);
KORVEL_VMK_AT(vmk_MgmtCallbackInfo, callback, 8);
KORVEL_VMK_AT(vmk_MgmtCallbackInfo, synchronous, 16);
KORVEL_VMK_AT(vmk_MgmtCallbackInfo, numParms, 17);
KORVEL_VMK_AT(vmk_MgmtCallbackInfo, parmSizes, 20);
KORVEL_VMK_AT(vmk_MgmtCallbackInfo, parmTypes, 36);
KORVEL_VMK_AT(vmk_MgmtCallbackInfo, callbackId, 56);
KORVEL_VMK_LAYOUT(sizeof(vmk_MgmtApiSignature) == 80, "vmk_MgmtApiSignature is 80 bytes");
KORVEL_VMK_AT(vmk_MgmtApiSignature, version, 0);
KORVEL_VMK_AT(vmk_MgmtApiSignature, name, 4);
KORVEL_VMK_AT(vmk_MgmtApiSignature, vendor, 36);
KORVEL_VMK_AT(vmk_MgmtApiSignature, numCallbacks, 68);
KORVEL_VMK_AT(vmk_MgmtApiSignature, callbacks, 72);
KORVEL_VMK_LAYOUT(sizeof(vmk_MgmtVectorParm) == 16, "vmk_MgmtVectorParm is 16 bytes");
KORVEL_VMK_AT(vmk_MgmtVectorParm, length, 0);
KORVEL_VMK_AT(vmk_MgmtVectorParm, dataPtr, 8);
#undef KORVEL_VMK_AT
#undef KORVEL_VMK_LAYOUT

typedef struct vmk_MgmtUserHandleOpaque *vmk_MgmtUserHandle;

#ifdef __cplusplus
extern "C" {
#endif

/* 0 when the channel is open and *handle usable, else a UNIX-style error. */
int vmk_MgmtUserInit(vmk_MgmtApiSignature *sig, vmk_uint64 userCookie, vmk_MgmtUserHandle *handle);

/* argCount pointers (void *) follow, one per parameter of the callback: here the 8-byte
 * device id, then the request buffer. 0 when the synchronous callback has finished; this is
 * not the callback's own result. */
int vmk_MgmtUserCallbackInvokeInt(vmk_MgmtUserHandle handle, vmk_uint64 instanceId,
                                  vmk_uint64 callbackId, vmk_uint32 argCount, ...);

/* The handle is not to be used again, whatever the result. */
int vmk_MgmtUserDestroy(vmk_MgmtUserHandle handle);

/* Defined by the program: the host's userworld library calls it on a fatal error. It prints
 * the message on standard error and ends the process with status -1. */
void Panic(const char *fmt, ...) __attribute__((format(printf, 1, 2), noreturn));

#ifdef __cplusplus
}
#endif

#endif /* KORVEL_PLATFORM_VMK_MGMT_H */
