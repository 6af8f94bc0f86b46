// The drivers' handlers, one per sub-command, grouped by the subsystem they serve.
#ifndef KORVEL_SIM_MODEL_HANDLERS_H
#define KORVEL_SIM_MODEL_HANDLERS_H

#include "model/driver.h"

namespace ksim {

// Ports and devices (ports.cpp).
uint32_t listPorts(DriverCall &call);      // 18/0
uint32_t readDeviceInfo(DriverCall &call); // 17/3
uint32_t readPortInfo(DriverCall &call);   // 16/8

// Forward error correction (fec.cpp).
uint32_t readFec(DriverCall &call);        // 16/4
uint32_t setFec(DriverCall &call);         // 16/5
uint32_t setNoFecInAuto(DriverCall &call); // 16/18

// Firmware debug dump (dump.cpp).
uint32_t readEetrack(DriverCall &call);   // 16/17
uint32_t readDumpChunk(DriverCall &call); // 19/12

} // namespace ksim

#endif
