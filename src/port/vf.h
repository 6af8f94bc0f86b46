// Trust and spoof check of the SR-IOV virtual functions of a port.
#ifndef KORVEL_PORT_VF_H
#define KORVEL_PORT_VF_H

#include <stdint.h>

// The not-supported text of both commands, for a family without these settings.
void korvel_PrintSriovUnsupported(const char *vmnic);

#endif
