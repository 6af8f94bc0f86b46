/*
 * Looks up, converts and checks the parts of the simulated host. The text helpers turn numbers and
 * ids into text or back, and answer -1, null or false for what they do not know. checkHost goes
 * through the families, the ports and then the faults of a finished host and returns the first
 * problem it meets, leaning on the small format checks and on checkFault. No function here keeps
 * state between calls or changes the host.
 */
#include "state/host.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <utility>

namespace ksim {

int familyFromName(const std::string &name) {
    for (int f = 0; f < kFamilyCount; ++f) {
        if (name == familyName(f)) {
            return f;
        }
    }
    return -1;
}

namespace {

constexpr const char *kFecModeNames[kFecModeCount] = {"No-FEC", "RS-FEC", "FC-FEC/BASE-R",
                                                      "Auto-FEC"};

// Both texts must end together: "RS" against "RS-FEC" stops at i = 2 with '-' left over and is no
// match. The casts keep std::tolower away from negative char values, for which it is undefined.
bool equalNoCase(const std::string &a, const char *b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return i == a.size() && b[i] == '\0';
}

bool hexDigits(const std::string &text, size_t from, size_t count) {
    if (from + count > text.size()) {
        return false;
    }
    for (size_t i = from; i < from + count; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

// Takes a 32-bit status in either reading, so -1 and 4294967295 both pass while -2147483649 does
// not.
bool fits32(int64_t v) {
    return v >= INT32_MIN && v <= static_cast<int64_t>(UINT32_MAX);
}

std::string checkFault(const Fault &f) {
    const std::string what = "fault " + std::to_string(f.id);
    if (f.callback != kFaultOnOpen && (f.callback < 16 || f.callback > 19)) {
        return what + ": callback must be 16 to 19 or open";
    }
    if (f.port && f.family) {
        return what + ": give a port or a family, not both";
    }
    if (f.family && (*f.family < 0 || *f.family >= kFamilyCount)) {
        return what + ": unknown family";
    }
    if (f.callback == kFaultOnOpen) {
        if (f.port) {
            return what + ": an open fault matches a family, not a port";
        }
        if (f.subcommand) {
            return what + ": an open fault has no sub-command";
        }
        if (!f.platform) {
            return what + ": an open fault returns a platform status, not a driver status";
        }
    }
    // An open fault that gets this far is a platform one, so a zero is refused for it too; a
    // driver status of 0 passes.
    if (f.platform && f.status == 0) {
        return what + ": platform status 0 is no failure";
    }
    if (!fits32(f.status)) {
        return what + ": status does not fit in 32 bits";
    }
    return "";
}

} // namespace

const char *fecModeName(uint32_t mode) {
    return mode < kFecModeCount ? kFecModeNames[mode] : nullptr;
}

int fecModeFromName(const std::string &name) {
    for (uint32_t m = 0; m < kFecModeCount; ++m) {
        if (equalNoCase(name, kFecModeNames[m])) {
            return static_cast<int>(m);
        }
    }
    return -1;
}

Port *Host::findPort(const std::string &name) {
    // The const overload does the search; casting const away is allowed because this Host is not
    // const.
    return const_cast<Port *>(std::as_const(*this).findPort(name));
}

const Port *Host::findPort(const std::string &name) const {
    for (const Port &p : ports) {
        if (p.name == name) {
            return &p;
        }
    }
    return nullptr;
}

Port *Host::findPort(int family, const DeviceId &id) {
    for (Port &p : ports) {
        // Device ids are unique only within a family, as checkHost enforces, so both must match.
        if (p.family == family && p.deviceId == id) {
            return &p;
        }
    }
    return nullptr;
}

uint32_t Host::nextFaultId() const {
    uint32_t highest = 0;
    for (const Fault &f : faults) {
        highest = std::max(highest, f.id);
    }
    if (highest < UINT32_MAX) {
        return highest + 1;
    }
    std::set<uint32_t> used;
    for (const Fault &f : faults) {
        used.insert(f.id);
    }
    // The set is sorted, so id climbs while the ids run on without a gap: 1, 2, 5 and UINT32_MAX
    // give 3. The bound on id stops it from wrapping to 0; the count below then tells a free last
    // id from a full range.
    uint32_t id = 1;
    for (auto it = used.begin(); it != used.end() && *it == id && id < UINT32_MAX; ++it) {
        ++id;
    }
    return used.count(id) == 0 ? id : 0;
}

bool validPci(const std::string &text) {
    // The length is tested first, so the fixed positions after it exist.
    return text.size() == 12 && hexDigits(text, 0, 4) && text[4] == ':' && hexDigits(text, 5, 2) &&
           text[7] == ':' && hexDigits(text, 8, 2) && text[10] == '.' && text[11] >= '0' &&
           text[11] <= '7';
}

bool validMac(const std::string &text) {
    if (text.size() != 17) {
        return false;
    }
    for (size_t i = 0; i < 6; ++i) {
        // Octet i starts at 3 * i, the last one at 15 with no colon after it.
        if (!hexDigits(text, 3 * i, 2) || (i < 5 && text[3 * i + 2] != ':')) {
            return false;
        }
    }
    return true;
}

bool validPortName(const std::string &name) {
    if (name.empty() || name.size() > kMaxNameLength) {
        return false;
    }
    for (char c : name) {
        // Where char is signed, bytes above 127 are negative and fail the first test; where it is
        // unsigned, they fail the second.
        if (c <= ' ' || c > '~') {
            return false;
        }
    }
    return true;
}

std::string checkHost(const Host &host) {
    for (int f = 0; f < kFamilyCount; ++f) {
        if (host.families[f].openStatus == 0) {
            return std::string("family ") + familyName(f) + ": open_status must not be 0";
        }
    }
    std::set<std::string> names;
    std::set<std::pair<int, DeviceId>> ids;
    std::array<size_t, kFamilyCount> perFamily{};
    for (const Port &p : host.ports) {
        if (!validPortName(p.name)) {
            return "port name \"" + p.name + "\" is not 1 to 93 printable characters";
        }
        if (!names.insert(p.name).second) {
            return "port " + p.name + " appears twice";
        }
        // Must come before the family is used as an index into perFamily and in familyName.
        if (p.family < 0 || p.family >= kFamilyCount) {
            return "port " + p.name + " has an unknown family";
        }
        if (!ids.insert({p.family, p.deviceId}).second) {
            return "port " + p.name + ": device id " + deviceIdText(p.deviceId) +
                   " is already used by another " + familyName(p.family) + " port";
        }
        if (++perFamily[p.family] > kMaxPortsPerFamily) {
            return std::string("family ") + familyName(p.family) + " has more than 255 ports";
        }
        if (!validPci(p.pci)) {
            return "port " + p.name + ": PCI address \"" + p.pci + "\" is not like 0000:3b:00.0";
        }
        if (!validMac(p.mac)) {
            return "port " + p.name + ": MAC address \"" + p.mac +
                   "\" is not like 02:4b:56:00:00:01";
        }
    }
    std::set<uint32_t> faultIds;
    for (const Fault &f : host.faults) {
        if (!faultIds.insert(f.id).second) {
            return "fault id " + std::to_string(f.id) + " appears twice";
        }
        std::string problem = checkFault(f);
        if (!problem.empty()) {
            return problem;
        }
    }
    return "";
}

std::string deviceIdText(const DeviceId &id) {
    char text[17];
    for (size_t i = 0; i < id.size(); ++i) {
        // Each call writes two digits and a NUL that the next call overwrites; the last NUL lands
        // in text[16].
        std::snprintf(text + 2 * i, 3, "%02x", id[i]);
    }
    return std::string(text, 16);
}

bool parseDeviceId(const std::string &text, DeviceId &id) {
    if (text.size() != 16 || !hexDigits(text, 0, 16)) {
        return false;
    }
    for (size_t i = 0; i < id.size(); ++i) {
        // std::stoul cannot throw here, as all 16 characters were found to be hex digits.
        id[i] = static_cast<uint8_t>(std::stoul(text.substr(2 * i, 2), nullptr, 16));
    }
    return true;
}

} // namespace ksim
