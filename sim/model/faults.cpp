/*
 * Tests an open or request against the host's fault rules, where an unset port, family or
 * sub-command matches anything, and spends a firing of the rule it picks.
 */
#include "model/faults.h"

namespace ksim {

namespace {

bool matches(const Fault &f, int family, const Port *port, uint32_t callback,
             std::optional<uint32_t> subcommand) {
    if (f.callback != callback) {
        return false;
    }
    if (f.port && (port == nullptr || port->name != *f.port)) {
        return false;
    }
    if (f.family && *f.family != family) {
        return false;
    }
    // An empty `subcommand` differs from any set one, so such a call skips rules that name one.
    if (f.subcommand && subcommand != f.subcommand) {
        return false;
    }
    // No count means unlimited firings; at 0 the rule is passed over and later ones get their
    // turn.
    return !f.remaining || *f.remaining > 0;
}

} // namespace

const Fault *takeFault(Host &host, int family, const Port *port, uint32_t callback,
                       std::optional<uint32_t> subcommand) {
    for (Fault &f : host.faults) {
        if (matches(f, family, port, callback, subcommand)) {
            countUp(f.hits);
            if (f.remaining) {
                --*f.remaining;
            }
            // Points into host.faults, not at a copy.
            return &f;
        }
    }
    return nullptr;
}

} // namespace ksim
