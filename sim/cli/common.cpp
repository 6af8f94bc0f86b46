/*
 * Loads, edits and saves the host state for the subcommands, and turns their option texts into
 * checked numbers, family ids and FEC modes. Reading and editing both take the state lock before
 * the load; an edit holds it until after the save, so nobody else taking that lock can come
 * between the two. Texts and edits refused here end in a UsageError whose message names the
 * offending value or problem.
 */
#include "cli/cli.h"

#include "state/state_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace ksim {

namespace {

// A mistyped --state would otherwise show or change a host nobody meant.
Host loadOrCreateNoted(const std::string &path) {
    bool created = false;
    Host host = loadOrCreateHost(path, &created);
    if (created) {
        std::fprintf(stderr, "korvel-sim: no host state at %s; wrote the demo host there\n",
                     path.c_str());
    }
    return host;
}

} // namespace

void editHost(const std::string &path, const std::function<void(Host &)> &change) {
    StateLock lock(path);
    Host host = loadOrCreateNoted(path);
    // The comparison below needs this copy. If the change throws or the check finds a problem,
    // only the copy in memory is lost and saveHost is not reached.
    const Host before = host;
    change(host);
    std::string problem = checkHost(host);
    if (!problem.empty()) {
        throw UsageError(problem);
    }
    if (!(host == before)) { // a change that changed nothing writes nothing
        saveHost(path, host);
    }
}

Host readHost(const std::string &path) {
    StateLock lock(path);
    return loadOrCreateNoted(path);
}

int64_t parseNumber(const std::string &text, int64_t min, int64_t max, const std::string &what) {
    const char *s = text.c_str();
    const bool negative = *s == '-';
    const char *digits = negative ? s + 1 : s;
    const bool hex = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    const char *first = hex ? digits + 2 : digits;
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    char *end = nullptr;
    unsigned long long magnitude = std::strtoull(first, &end, hex ? 16 : 10);
    // The sign is already taken off, and strtoull would accept a second one: this refuses "--5"
    // and "0x-5". "-0x10" passes with magnitude 16 and becomes -16.
    const bool wellFormed = *first != '\0' && *first != '-' && *first != '+' && *end == '\0';
    // Keeping the magnitude within INT64_MAX means the cast and the negation below cannot
    // overflow.
    if (!wellFormed || errno == ERANGE || magnitude > static_cast<unsigned long long>(INT64_MAX)) {
        throw UsageError(what + ": \"" + text + "\" is not a number");
    }
    const int64_t value =
        negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    if (value < min || value > max) {
        throw UsageError(what + ": " + text + " is out of range (" + std::to_string(min) + " to " +
                         std::to_string(max) + ")");
    }
    return value;
}

int parseFamily(const std::string &name) {
    int family = familyFromName(name);
    if (family < 0) {
        std::string known;
        for (int f = 0; f < kFamilyCount; ++f) {
            known += std::string(f == 0 ? "" : ", ") + familyName(f);
        }
        throw UsageError("unknown driver family \"" + name + "\" (known: " + known + ")");
    }
    return family;
}

uint32_t parseFecMode(const std::string &text) {
    int mode = fecModeFromName(text);
    if (mode >= 0) {
        return static_cast<uint32_t>(mode);
    }
    // Only a leading digit leads to the number parser, so "-1" is reported as an unknown mode.
    if (!text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) != 0)) {
        return static_cast<uint32_t>(parseNumber(text, 0, UINT32_MAX, "FEC mode"));
    }
    throw UsageError("unknown FEC mode \"" + text +
                     "\" (No-FEC, RS-FEC, FC-FEC/BASE-R, Auto-FEC, or a number)");
}

std::string familyNames() {
    std::string names;
    for (int f = 0; f < kFamilyCount; ++f) {
        // Three names a, b and c give "a, b or c"; testing for the first name first keeps a single
        // name free of any separator.
        names += (f == 0 ? "" : f + 1 == kFamilyCount ? " or " : ", ") + std::string(familyName(f));
    }
    return names;
}

} // namespace ksim
