// The host a fresh machine starts with, and the empty one korvel-sim builds hosts from.
#ifndef KORVEL_SIM_STATE_DEMO_HOST_H
#define KORVEL_SIM_STATE_DEMO_HOST_H

#include "state/host.h"

namespace ksim {

// tolvn vmnic0-1, solq vmnic2-5, tolvn-ens vmnic6, pirk vmnic7; marvek and marvek-ens not
// loaded.
Host demoHost();
// All six drivers loaded, no port.
Host emptyHost();

} // namespace ksim

#endif
