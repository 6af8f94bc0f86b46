// Forward error correction commands.
#ifndef KORVEL_PORT_FEC_H
#define KORVEL_PORT_FEC_H

#include <stdint.h>

int32_t korvel_FecGet(int argc, char **argv, int32_t deviceCount);
int32_t korvel_FecSet(int argc, char **argv, int32_t deviceCount);
int32_t korvel_FecList(int argc, char **argv, int32_t deviceCount);
// Force-adding No-FEC to the Auto-FEC list; the .on and .off commands enter it.
int32_t korvel_FecSetNoFecInAuto(int argc, char **argv, int32_t deviceCount, bool on);
int32_t korvel_FecNoFecInAutoOn(int argc, char **argv, int32_t deviceCount);
int32_t korvel_FecNoFecInAutoOff(int argc, char **argv, int32_t deviceCount);

// Shown name of a FEC mode value; unknown values show as "No-FEC".
const char *korvel_FecModeName(uint32_t mode);

#endif
