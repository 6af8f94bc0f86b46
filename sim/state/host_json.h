// The host as the JSON text of its state file.
#ifndef KORVEL_SIM_STATE_HOST_JSON_H
#define KORVEL_SIM_STATE_HOST_JSON_H

#include "state/host.h"

#include <cstddef>
#include <string>

namespace ksim {

constexpr int kStateFormat = 1;

// The deepest nesting of arrays and objects a state file may have (a host needs a few); a
// deeper text is refused before it is parsed.
constexpr size_t kMaxStateDepth = 64;

// Throws StateError with a message naming the place that is wrong.
Host hostFromJson(const std::string &text);
std::string hostToJson(const Host &host);

// A FEC mode as the file and korvel-sim write it: its name, or the number when it has none.
std::string fecModeText(uint32_t mode);

} // namespace ksim

#endif
