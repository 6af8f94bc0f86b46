// Forward error correction as the drivers keep it per port.
#ifndef KORVEL_SIM_MODEL_FEC_H
#define KORVEL_SIM_MODEL_FEC_H

#include "host/host.h"

namespace ksim {

// The mode a port runs with when `requested` is asked for: Auto-FEC settles on the strongest
// mode the port supports (RS-FEC, then FC-FEC/BASE-R, else No-FEC); any other mode is used
// as asked.
uint32_t fecInEffect(const FecState &fec, uint32_t requested);

} // namespace ksim

#endif
