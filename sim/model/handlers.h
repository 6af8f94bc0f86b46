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

// Link privilege (link.cpp).
uint32_t setLinkPrivilege(DriverCall &call);  // 16/6
uint32_t readLinkPrivilege(DriverCall &call); // 16/7

// RSS information and VMDQ loopback (rss.cpp).
uint32_t setVmdqLoopback(DriverCall &call); // 16/9
uint32_t readRss(DriverCall &call);         // 16/14

// VF trust and spoof check (vf.cpp).
uint32_t setVfTrust(DriverCall &call);  // 19/5
uint32_t readVfTrust(DriverCall &call); // 19/6

// Outer VLAN TPID (tpid.cpp).
uint32_t setOuterTpid(DriverCall &call);  // 19/10
uint32_t readOuterTpid(DriverCall &call); // 19/11
// Transceiver modules (module.cpp).
uint32_t readModule(DriverCall &call); // 18/1
// The module as it reads at `now` (seconds since the epoch), its Rx fading applied.
Module driftedModule(const Module &module, double now);

// PXQ packages of tolvn and solq (package.cpp).
uint32_t uploadPxq(DriverCall &call);                // 19/9
uint32_t rollbackPxq(DriverCall &call);              // 16/16
uint32_t listPxq(DriverCall &call);                  // 18/2
uint32_t readDeviceInfoAfterReset(DriverCall &call); // 17/3 of solq: refused while resetting

// Firmware debug dump (dump.cpp).
uint32_t readEetrack(DriverCall &call);   // 16/17
uint32_t readDumpChunk(DriverCall &call); // 19/12

} // namespace ksim

#endif
