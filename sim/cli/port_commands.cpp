// port and fec: the ports the drivers own and their FEC state.
#include "cli/cli.h"

#include "model/fec.h"

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>

namespace ksim {

namespace {

// Turns a failed lookup into a UsageError, so callers can use the result without a null check. The
// reference is to the host's own port: changes made through it change the host, and the remove
// command works out an index from its address.
Port &needPort(Host &host, const std::string &name) {
    Port *p = host.findPort(name);
    if (p == nullptr) {
        throw UsageError("no port named " + name);
    }
    return *p;
}

// Tries ids made of 4b 56, the family number and a five-byte counter starting at 1, and returns
// the first that no port of the family has. For family 2 with no such id in use that is 4b 56 02
// 00 00 00 00 01. An id given up by a removed port can be handed out again.
DeviceId freeDeviceId(const Host &host, int family) {
    for (uint64_t k = 1;; ++k) {
        DeviceId id{0x4b, 0x56, static_cast<uint8_t>(family)};
        // Stores k with its low byte last, from id[7] down to id[3], so the three prefix bytes
        // stay as they are: k = 0x0102 puts 02 in id[7] and 01 in id[6].
        for (size_t i = 0; i < 5; ++i) {
            id[7 - i] = static_cast<uint8_t>(k >> (8 * i));
        }
        bool used = false;
        for (const Port &p : host.ports) {
            used = used || (p.family == family && p.deviceId == id);
        }
        if (!used) {
            return id;
        }
    }
}

// A function 0 of its own on a free bus and device, so a new port is port 0 of a new adapter.
std::string freePci(const Host &host) {
    std::set<std::string> adapters;
    for (const Port &p : host.ports) {
        // The first ten characters, "0000:3b:00" of "0000:3b:00.1", name the adapter, so a single
        // used function rules out the whole device.
        adapters.insert(p.pci.substr(0, 10));
    }
    // The bus counts past 0xff and is masked when printed, so a0 to ff are tried first and 00 to
    // 9f after them.
    for (unsigned bus = 0xa0; bus < 0x1a0; ++bus) {
        for (unsigned dev = 0; dev < 32; ++dev) {
            char adapter[16];
            std::snprintf(adapter, sizeof adapter, "0000:%02x:%02x", bus & 0xff, dev);
            if (adapters.count(adapter) == 0) {
                return std::string(adapter) + ".0";
            }
        }
    }
    // Reached only when all 256 * 32 = 8192 bus and device pairs of domain 0000 are taken.
    throw UsageError("no free PCI address left; give one with --pci");
}

// Cuts the fields out by position, so the address must already have the full "ssss:bb:dd.f" form:
// "0000:3b:00.1" gives 02:4b:56:3b:00:01.
std::string macFor(const std::string &pci) {
    // "0000:bb:dd.f" -> 02:4b:56:bb:dd:0f
    return "02:4b:56:" + pci.substr(5, 2) + ":" + pci.substr(8, 2) + ":0" + pci.substr(11, 1);
}

// Starts with every mode off, so the list replaces the old set instead of adding to it:
// "RS-FEC,Auto-FEC" gives false, true, false, true. A repeated name changes nothing, and items are
// looked up as written, without trimming blanks.
std::array<bool, kFecModeCount> parseSupported(const std::string &list) {
    std::array<bool, kFecModeCount> supported{};
    // Only the whole text "none" means the empty set; as an item of a list it is looked up like a
    // mode name.
    if (list == "none") {
        return supported;
    }
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        int mode = fecModeFromName(item);
        if (mode < 0) {
            throw UsageError("--supported: unknown FEC mode \"" + item +
                             "\" (a comma-separated list of No-FEC, RS-FEC, FC-FEC/BASE-R and "
                             "Auto-FEC, or none)");
        }
        supported[mode] = true;
    }
    return supported;
}

// The comparison is exact, case included. The caller passes the option's name in `what` so that
// the message tells which option was wrong.
bool parseOnOff(const std::string &text, const char *on, const char *off, const char *what) {
    if (text == on) {
        return true;
    }
    if (text == off) {
        return false;
    }
    throw UsageError(std::string(what) + ": give " + on + " or " + off);
}

} // namespace

// The callbacks change nothing themselves: each one stores a function in ctx.action, and the host
// is edited when that function is run.
void addPortCommands(CLI::App &app, Context &ctx) {
    struct Options {
        // An empty string means the option was not given. The VF count starts as "0" instead
        // because it is always parsed.
        std::string name, family, deviceId, pci, mac, vfs = "0";
        std::string requested, active, supported, noFecInAuto, firmware;
    };
    // The parser writes into these strings after this function has returned. The lambdas hold
    // copies of the shared pointer, which keeps the strings alive until the action has run.
    auto o = std::make_shared<Options>();

    auto *port = app.add_subcommand("port", "Add or remove a port of a driver");
    port->require_subcommand(1);
    auto *add = port->add_subcommand(
        "add", "Add a port at the end of its driver's port list (FEC: all modes, Auto-FEC)");
    add->add_option("NAME", o->name, "vmnic name, 1 to 93 printable characters")->required();
    add->add_option("--family", o->family, familyNames())->required();
    add->add_option("--device-id", o->deviceId,
                    "8-byte device id as 16 hex digits (default: a free one)");
    add->add_option("--pci", o->pci,
                    "PCI address ssss:bb:dd.f; f is the port on its adapter "
                    "(default: port 0 of a new adapter)");
    add->add_option("--mac", o->mac, "MAC address (default: derived from the PCI address)");
    add->add_option("--vfs", o->vfs, "Number of SR-IOV virtual functions (default 0)")
        ->type_name("N");
    add->callback([&ctx, o] {
        ctx.action = [&ctx, o] {
            editHost(ctx.statePath(), [&o](Host &h) {
                if (h.findPort(o->name) != nullptr) {
                    throw UsageError("a port named " + o->name + " already exists");
                }
                if (!validPortName(o->name)) {
                    throw UsageError("port name \"" + o->name +
                                     "\" is not 1 to 93 printable characters without blanks");
                }
                Port p;
                p.name = o->name;
                p.family = parseFamily(o->family);
                // The family has to be set before this step, since a free id is searched for
                // within it.
                if (o->deviceId.empty()) {
                    p.deviceId = freeDeviceId(h, p.family);
                } else if (!parseDeviceId(o->deviceId, p.deviceId)) {
                    throw UsageError("--device-id: \"" + o->deviceId + "\" is not 16 hex digits");
                }
                // Checked before the address is used, because macFor slices it at fixed positions.
                if (!o->pci.empty() && !validPci(o->pci)) {
                    throw UsageError("--pci: PCI address \"" + o->pci +
                                     "\" is not like 0000:3b:00.0");
                }
                p.pci = o->pci.empty() ? freePci(h) : o->pci;
                // Needs p.pci from the line above, whether it was given or picked, to derive the
                // default address.
                p.mac = o->mac.empty() ? macFor(p.pci) : o->mac;
                p.vfs = static_cast<uint16_t>(parseNumber(o->vfs, 0, UINT16_MAX, "--vfs"));
                // The mode in effect is computed from the default request, Auto-FEC, rather than
                // left at the initial value of FecState.
                p.fec.active = fecInEffect(p, p.fec.requested);
                h.ports.push_back(p);
            });
            return 0;
        };
    });
    auto *remove = port->add_subcommand("remove", "Remove a port");
    remove->add_option("NAME", o->name, "vmnic name")->required();
    remove->callback([&ctx, o] {
        ctx.action = [&ctx, o] {
            editHost(ctx.statePath(), [&o](Host &h) {
                const Port &p = needPort(h, o->name);
                // The port lies inside h.ports, so its distance from the start of the array is its
                // index: 2 for the third port. Erasing shifts the later ports down, so p must not
                // be used afterwards.
                h.ports.erase(h.ports.begin() + (&p - h.ports.data()));
            });
            return 0;
        };
    });

    auto *fec = app.add_subcommand("fec", "Change the FEC state a driver keeps for a port");
    fec->require_subcommand(1);
    auto *set = fec->add_subcommand(
        "set", "Set any of: supported modes, requested mode (the mode in effect follows "
               "unless --active is given), No-FEC-in-Auto switch and its firmware support");
    set->add_option("PORT", o->name, "vmnic name")->required();
    set->add_option("--supported", o->supported,
                    "Modes the port supports: comma-separated No-FEC, RS-FEC, FC-FEC/BASE-R, "
                    "Auto-FEC, or none (FEC reads then answer 4)");
    set->add_option("--requested", o->requested,
                    "Requested mode: a mode name (any case) or a number, stored as is");
    set->add_option("--active", o->active, "Mode in effect: a mode name or a number");
    set->add_option("--no-fec-in-auto", o->noFecInAuto, "on or off");
    set->add_option("--no-fec-in-auto-fw", o->firmware,
                    "yes or no: whether the firmware supports the No-FEC-in-Auto switch");
    set->callback([&ctx, o] {
        ctx.action = [&ctx, o] {
            // Tested before editHost, so a command without options ends before any edit is
            // started.
            if (o->supported.empty() && o->requested.empty() && o->active.empty() &&
                o->noFecInAuto.empty() && o->firmware.empty()) {
                throw UsageError("fec set: nothing to change (see --help)");
            }
            editHost(ctx.statePath(), [&o](Host &h) {
                Port &port = needPort(h, o->name);
                FecState &fec = port.fec;
                // The supported set goes first because fecInEffect receives the whole port and
                // should see the new set. Given alone, this option leaves the mode in effect as it
                // was.
                if (!o->supported.empty()) {
                    fec.supported = parseSupported(o->supported);
                }
                if (!o->requested.empty()) {
                    fec.requested = parseFecMode(o->requested);
                    fec.active = fecInEffect(port, fec.requested);
                }
                // Comes after the requested mode so that an explicit value wins: --requested
                // Auto-FEC --active FC-FEC/BASE-R ends with 3 requested and 2 in effect.
                if (!o->active.empty()) {
                    fec.active = parseFecMode(o->active);
                }
                if (!o->noFecInAuto.empty()) {
                    fec.noFecInAuto = parseOnOff(o->noFecInAuto, "on", "off", "--no-fec-in-auto");
                }
                if (!o->firmware.empty()) {
                    fec.noFecInAutoFw = parseOnOff(o->firmware, "yes", "no", "--no-fec-in-auto-fw");
                }
            });
            return 0;
        };
    });
}

} // namespace ksim
