// Forward error correction commands.
#ifndef KORVEL_PORT_FEC_H
#define KORVEL_PORT_FEC_H

#include <stdint.h>

struct CommandCall;

// Force-adding No-FEC to the Auto-FEC list; the .on and .off commands enter it.
int32_t korvel_FecSetNoFecInAuto(const CommandCall &call, bool on);

// Reads the port's requested and active FEC modes, nothing printed; returns whether both
// statuses are 0 and gives them.
bool korvel_ReadFecModes(int32_t row, int32_t &platformStatus, int32_t &driverStatus,
                         uint32_t &requested, uint32_t &active);

// Shown name of a FEC mode value; unknown values show as "No-FEC".
const char *korvel_FecModeName(uint32_t mode);

#endif
