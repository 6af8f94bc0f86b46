// Trust and spoof check of the SR-IOV virtual functions of a port.
#ifndef KORVEL_PORT_VF_H
#define KORVEL_PORT_VF_H

#include <stdint.h>

struct CommandCall;

int32_t korvel_SriovnicVfSet(const CommandCall &call);
int32_t korvel_SriovnicVfGet(const CommandCall &call);

// The not-supported text of both commands, for a family without these settings.
void korvel_PrintSriovUnsupported(const char *vmnic);

// A -v value read in base 10 (text without digits reads as 0). A value beyond 32 bits is
// saturated rather than cut, so that it never wraps onto a real VF id.
int32_t korvel_ParseVfId(const char *text);

#endif
