// Injected faults: rules in the host state that make an open or a request fail on purpose.
#ifndef KORVEL_SIM_MODEL_FAULTS_H
#define KORVEL_SIM_MODEL_FAULTS_H

#include "state/host.h"

#include <optional>

namespace ksim {

// The first rule, in list order, that matches and has firings left; that firing is used up
// (the caller saves the host). Null when no rule fires. `port` is null for the open, for the
// port list and for a device id the family does not know.
const Fault *takeFault(Host &host, int family, const Port *port, uint32_t callback,
                       std::optional<uint32_t> subcommand);

} // namespace ksim

#endif
