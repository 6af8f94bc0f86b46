// Forward error correction as the drivers keep it per port.
#ifndef KORVEL_SIM_MODEL_FEC_H
#define KORVEL_SIM_MODEL_FEC_H

#include "state/host.h"

namespace ksim {

// Whether the module in a port links only without FEC: one whose nominal signalling rate is
// below 25 GBd (FEC belongs to the 25G-per-lane Ethernet and faster), or a cable whose
// extended compliance code (SFF-8024) is 0Dh, rated to run with no FEC.
bool moduleRunsWithoutFec(const Module &module);

// The mode a port runs with when `requested` is asked for: any mode but Auto-FEC is used as
// asked. Auto-FEC settles on No-FEC when the No-FEC-in-Auto switch is on, the port supports
// No-FEC and its module runs without FEC; otherwise on the strongest mode the port supports
// (RS-FEC, then FC-FEC/BASE-R, else No-FEC).
uint32_t fecInEffect(const Port &port, uint32_t requested);

} // namespace ksim

#endif
