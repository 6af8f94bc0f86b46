// The simulated host's state file on fuzzed text: every state a person could write by hand
// either loads or is refused with a StateError (anything else thrown, or a crash, ends the
// run), and what loads is written back as a text that loads and writes the same again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "state/host_json.h"
#include "state/json_fields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    ksim::Host host;
    try {
        host = ksim::hostFromJson(text);
    } catch (const ksim::StateError &) {
        return 0;
    }
    const std::string once = ksim::hostToJson(host, true);
    const std::string twice = ksim::hostToJson(ksim::hostFromJson(once), true);
    if (once != twice) {
        fprintf(stderr, "state_fuzz: a loaded state written twice differs\n");
        abort();
    }
    return 0;
}
