// The TPID of the outer VLAN tag (QinQ) of a port.
#ifndef KORVEL_PORT_TPID_H
#define KORVEL_PORT_TPID_H

#include <stdint.h>

int32_t korvel_QinqTpidSet(int argc, char **argv, int32_t deviceCount);
int32_t korvel_QinqTpidGet(int argc, char **argv, int32_t deviceCount);

// A -s value, always hexadecimal with or without "0x", narrowed to its low 16 bits.
uint16_t korvel_ParseTpid(const char *text);

#endif
