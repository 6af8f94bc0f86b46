// link, rss and vf: the port settings the drivers keep, as an administrator of the host
// would change them outside the tool; and the settings in korvel-sim show.
#include "cli/cli.h"

#include "cli/table.h"

#include <cstdio>
#include <memory>

namespace ksim {

namespace {

// The reference leads into the host being edited, so the commands below write their settings
// straight through it. An unknown name ends the command with a UsageError.
Port &portNamed(Host &host, const std::string &name) {
    if (Port *p = host.findPort(name)) {
        return *p;
    }
    throw UsageError("no port named " + name);
}

// "ssss:bb:dd" of "ssss:bb:dd.f": the ports of one adapter share it.
std::string adapterOf(const Port &p) {
    // Drops the last two characters, the dot and the function digit: "0000:3b:00.1" becomes
    // "0000:3b:00". The text must have at least two characters, or the unsigned length wraps
    // around.
    return p.pci.substr(0, p.pci.size() - 2);
}

const char *onOff(bool on) {
    return on ? "on" : "off";
}

std::string hex16(uint16_t value) {
    // Room for "0x", four digits and the terminating NUL, seven bytes in all, for any 16-bit
    // value.
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

void printTable(const char *title, const Table &table) {
    std::printf("\n%s\n", title);
    // A table that holds only its header is replaced by one line, so no bare column titles are
    // printed.
    if (table.empty()) {
        std::printf("  (none)\n");
    } else {
        table.print(stdout);
    }
}

// Options whose text is one of two words; the first one means true.
CLI::Option *addSwitch(CLI::App *command, const std::string &name, std::string &value,
                       const char *yes, const char *no, const std::string &help) {
    // The check makes the parser refuse other words. The actions can therefore compare with the
    // first word alone and take anything else that is not empty as the second. An option not given
    // leaves the string empty.
    return command->add_option(name, value, help)->check(CLI::IsMember({yes, no}));
}

// Keeps "not given" apart from zero: empty text gives no value, while "0" gives 0. The 64-bit
// result can hold both the unsigned and the signed 32-bit ranges asked for below.
std::optional<int64_t> numberOption(const std::string &text, int64_t min, int64_t max,
                                    const std::string &what) {
    if (text.empty()) {
        return std::nullopt;
    }
    return parseNumber(text, min, max, what);
}

void addLinkCommand(CLI::App &app, Context &ctx) {
    struct Options {
        std::string port, privilege, interface, tps;
    };
    // Shared with the lambdas because the parser fills the strings, and the action reads them,
    // after this function has returned.
    auto o = std::make_shared<Options>();
    auto *link = app.add_subcommand("link", "Change link privilege and what refuses changing it");
    link->require_subcommand(1);
    auto *set = link->add_subcommand("set", "Set any of: link privilege, interface state, TPS");
    set->add_option("PORT", o->port, "vmnic name")->required();
    addSwitch(set, "--privilege", o->privilege, "on", "off", "Link privilege: on or off");
    addSwitch(set, "--interface", o->interface, "up", "down",
              "up or down: while down, changing link privilege answers 4");
    addSwitch(set, "--tps", o->tps, "on", "off",
              "Total Port Shutdown of the port's adapter, for every port of it: on or off; "
              "while on, changing link privilege answers 256");
    set->callback([&ctx, o] {
        ctx.action = [&ctx, o] {
            // Empty strings stand for options not given; with none of the three there is nothing
            // to edit, so the command stops before editHost.
            if (o->privilege.empty() && o->interface.empty() && o->tps.empty()) {
                throw UsageError("link set: nothing to change (see --help)");
            }
            editHost(ctx.statePath(), [&o](Host &h) {
                Port &p = portNamed(h, o->port);
                if (!o->privilege.empty()) {
                    p.link.privilege = o->privilege == "on";
                }
                if (!o->interface.empty()) {
                    p.link.interfaceUp = o->interface == "up";
                }
                if (!o->tps.empty()) {
                    // TPS belongs to the adapter, so the switch is written to each port with the
                    // same address prefix, the named one included. Setting it on 0000:3b:00.0 also
                    // sets it on 0000:3b:00.1, but not on a port of 0000:5e:00.
                    const std::string adapter = adapterOf(p);
                    for (Port &q : h.ports) {
                        if (adapterOf(q) == adapter) {
                            q.link.tps = o->tps == "on";
                        }
                    }
                }
            });
            return 0;
        };
    });
}

void addRssCommand(CLI::App &app, Context &ctx) {
    struct Options {
        std::string port, supported, maxQueues, engines, defq, netq;
        // Whether this one was given is told by the optional being set, not by the text being
        // non-empty as with the strings above.
        std::optional<std::string> modes;
    };
    auto o = std::make_shared<Options>();
    auto *rss = app.add_subcommand("rss", "Change what a driver reports about RSS on a port");
    rss->require_subcommand(1);
    auto *set = rss->add_subcommand("set", "Set any of the RSS information values");
    set->add_option("PORT", o->port, "vmnic name")->required();
    addSwitch(set, "--supported", o->supported, "yes", "no", "RSS support: yes or no");
    set->add_option("--max-queues", o->maxQueues, "Maximum number of RSS queues (0 to 2^32-1)");
    set->add_option("--engines", o->engines, "Number of NetQ RSS engines (32-bit signed)");
    set->add_option("--modes", o->modes, "Active RSS modes text, at most 24 bytes");
    set->add_option("--defq-queues", o->defq, "Active DefQ RSS queues (32-bit signed)");
    set->add_option("--netq-queues", o->netq, "Active NetQ RSS queues (32-bit signed)");
    set->callback([&ctx, o] {
        ctx.action = [&ctx, o] {
            // All numbers are parsed before editHost is called, so a value out of range ends the
            // command before any edit begins.
            const auto maxQueues = numberOption(o->maxQueues, 0, UINT32_MAX, "--max-queues");
            const auto engines = numberOption(o->engines, INT32_MIN, INT32_MAX, "--engines");
            const auto defq = numberOption(o->defq, INT32_MIN, INT32_MAX, "--defq-queues");
            const auto netq = numberOption(o->netq, INT32_MIN, INT32_MAX, "--netq-queues");
            // size() counts bytes, not characters, so a letter that takes two bytes in UTF-8 uses
            // up two of the 24.
            if (o->modes && o->modes->size() > kMaxRssModesLength) {
                throw UsageError("--modes: longer than 24 bytes");
            }
            // The number tests ask whether a value is present, not whether it is nonzero:
            // --max-queues 0 counts as a change.
            if (o->supported.empty() && !maxQueues && !engines && !defq && !netq && !o->modes) {
                throw UsageError("rss set: nothing to change (see --help)");
            }
            editHost(ctx.statePath(), [&](Host &h) {
                RssState &r = portNamed(h, o->port).rss;
                r.supported = o->supported.empty() ? r.supported : o->supported == "yes";
                // An option not given falls back to the value the port already has, so "--engines
                // -1" stores -1 and leaves the queue counts alone. The narrowing casts lose
                // nothing, because the ranges were enforced during parsing.
                r.maxQueues = static_cast<uint32_t>(maxQueues.value_or(r.maxQueues));
                r.netqEngines = static_cast<int32_t>(engines.value_or(r.netqEngines));
                r.activeModes = o->modes.value_or(r.activeModes);
                r.defqQueues = static_cast<int32_t>(defq.value_or(r.defqQueues));
                r.netqQueues = static_cast<int32_t>(netq.value_or(r.netqQueues));
            });
            return 0;
        };
    });
}

void addVfCommand(CLI::App &app, Context &ctx) {
    struct Options {
        std::string port, count, family, mode;
    };
    // Both subcommands share this object but use different fields: port and count for one, family
    // and mode for the other.
    auto o = std::make_shared<Options>();
    auto *vf = app.add_subcommand("vf", "Change the VFs of a port and the drivers' trust mode");
    vf->require_subcommand(1);
    auto *count = vf->add_subcommand(
        "count", "Set the number of VFs of a port; settings of VFs beyond it are dropped");
    count->add_option("PORT", o->port, "vmnic name")->required();
    count->add_option("COUNT", o->count, "Number of VFs, 0 to 65535")->required();
    count->callback([&ctx, o] {
        ctx.action = [&ctx, o] {
            // The upper bound of 65535 is what makes the cast to 16 bits lossless.
            const auto n = static_cast<uint16_t>(parseNumber(o->count, 0, UINT16_MAX, "COUNT"));
            editHost(ctx.statePath(), [&o, n](Host &h) {
                Port &p = portNamed(h, o->port);
                p.vfs = n;
                // VFs are numbered from 0, so with a count of 4 the settings of VF 4 and above go
                // and those of VF 3 stay; a count of 0 removes them all. Trimming from the back
                // relies on the list being sorted by VF number, since the loop stops at the first
                // entry to keep. Raising the count adds no entries.
                while (!p.vfSettings.empty() && p.vfSettings.back().vf >= n) {
                    p.vfSettings.pop_back();
                }
            });
            return 0;
        };
    });
    auto *persistent = vf->add_subcommand(
        "persistent-trust",
        "Switch a driver's persistent trusted-VF mode: while on, making a VF untrusted "
        "answers 128");
    persistent->add_option("FAMILY", o->family, familyNames())->required();
    persistent->add_option("MODE", o->mode, "on or off")
        ->required()
        ->check(CLI::IsMember({"on", "off"}));
    persistent->callback([&ctx, o] {
        ctx.action = [&ctx, o] {
            const int f = parseFamily(o->family);
            const bool on = o->mode == "on";
            // The mode is kept per driver family, not per port, so the family number indexes the
            // host's family array directly.
            editHost(ctx.statePath(), [f, on](Host &h) { h.families[f].persistentTrust = on; });
            return 0;
        };
    });
}

} // namespace

// Fills three tables in one pass over the ports and prints them afterwards, because column widths
// are known only once all rows are in. A port without separate VF settings adds no row to the VF
// table.
void printSettings(const Host &host) {
    Table settings({"port", "link privilege", "interface", "TPS", "VMDQ loopback", "outer TPID",
                    "VF restarts"});
    Table rss({"port", "RSS", "max queues", "NetQ engines", "active modes", "DefQ queues",
               "NetQ queues"});
    Table vfs({"port", "VF", "trusted", "spoof check"});
    for (const Port &p : host.ports) {
        settings.add({p.name, onOff(p.link.privilege), p.link.interfaceUp ? "up" : "down",
                      onOff(p.link.tps), onOff(p.vmdqLoopback), hex16(p.outerTpid),
                      std::to_string(p.vfRestarts)});
        // The active modes text is put in quotes so that an empty text or one with blanks at its
        // ends can be seen.
        rss.add({p.name, p.rss.supported ? "supported" : "not supported",
                 std::to_string(p.rss.maxQueues), std::to_string(p.rss.netqEngines),
                 "\"" + p.rss.activeModes + "\"", std::to_string(p.rss.defqQueues),
                 std::to_string(p.rss.netqQueues)});
        for (const VfSettings &vf : p.vfSettings) {
            vfs.add(
                {p.name, std::to_string(vf.vf), vf.trusted ? "yes" : "no", onOff(vf.spoofCheck)});
        }
    }
    printTable("Port settings", settings);
    printTable("RSS", rss);
    printTable("VFs set apart (every other VF is untrusted with spoof check on)", vfs);
    std::string persistent;
    for (int f = 0; f < kFamilyCount; ++f) {
        if (host.families[f].persistentTrust) {
            // Puts a comma before each name but the first. The name is made a std::string because
            // two plain character pointers cannot be added.
            persistent += (persistent.empty() ? "" : ", ") + std::string(familyName(f));
        }
    }
    // The temporary string behind c_str() lives until the end of the whole printf statement, so
    // the pointer is still valid while it prints.
    std::printf("\nPersistent trusted-VF mode: %s\n",
                persistent.empty() ? "off in every driver" : ("on in " + persistent).c_str());
}

// Each call creates its own options object, so the three command groups share nothing but the
// context.
void addSettingsCommands(CLI::App &app, Context &ctx) {
    addLinkCommand(app, ctx);
    addRssCommand(app, ctx);
    addVfCommand(app, ctx);
}

} // namespace ksim
