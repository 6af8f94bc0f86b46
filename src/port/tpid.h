// The TPID of the outer VLAN tag (QinQ) of a port.
#ifndef KORVEL_PORT_TPID_H
#define KORVEL_PORT_TPID_H

#include <stdint.h>

// A -s value: hexadecimal digits only, with or without "0x" (any letter case), whose whole
// value fits 16 bits; false for anything else.
bool korvel_ParseTpid(const char *text, uint16_t &tpid);

#endif
