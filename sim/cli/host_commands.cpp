// init, show and family: the host as a whole and which drivers are loaded.
#include "cli/cli.h"

#include "cli/table.h"
#include "state/demo_host.h"
#include "state/host_json.h"
#include "state/state_file.h"

#include <cstdio>
#include <memory>

namespace ksim {

namespace {

// What `show` prints after the drivers, ports and faults.
void (*const kShowSections[])(const Host &) = {printSettings, printPackages};

// Joins the names of the supported modes with commas and no spaces, in mode order. The loop index
// is itself the mode, so supported must have an entry for each value below kFecModeCount.
std::string supportedText(const FecState &fec) {
    std::string text;
    for (uint32_t m = 0; m < kFecModeCount; ++m) {
        if (fec.supported[m]) {
            text += (text.empty() ? "" : ",") + std::string(fecModeName(m));
        }
    }
    return text.empty() ? "none" : text;
}

// The setting is shown even when the firmware lacks the feature, with a note, so "on (firmware
// lacks it)" is a possible result.
std::string noFecInAutoText(const FecState &fec) {
    std::string text = fec.noFecInAuto ? "on" : "off";
    return fec.noFecInAutoFw ? text : text + " (firmware lacks it)";
}

// Prints the part of show that is fixed; the action then runs kShowSections on the same host for
// the rest.
void printHost(const std::string &path, const Host &host) {
    std::printf("Host state: %s\n\nDrivers\n", path.c_str());
    Table drivers({"family", "state", "open returns"});
    for (int f = 0; f < kFamilyCount; ++f) {
        const FamilyState &s = host.families[f];
        // A loaded family shows 0 whatever openStatus holds, because load leaves the status of an
        // earlier unload in place. The stored value counts only while the driver is not loaded.
        drivers.add({familyName(f), s.loaded ? "loaded" : "not loaded",
                     s.loaded ? "0" : std::to_string(s.openStatus)});
    }
    drivers.print(stdout);

    std::printf("\nPorts\n");
    Table ports({"port", "family", "device id", "PCI", "MAC", "VFs", "FEC requested",
                 "FEC in effect", "FEC supported", "No-FEC in Auto"});
    for (const Port &p : host.ports) {
        ports.add({p.name, familyName(p.family), deviceIdText(p.deviceId), p.pci, p.mac,
                   std::to_string(p.vfs), fecModeText(p.fec.requested), fecModeText(p.fec.active),
                   supportedText(p.fec), noFecInAutoText(p.fec)});
    }
    if (ports.empty()) {
        std::printf("  (none)\n");
    } else {
        ports.print(stdout);
    }
    std::printf("\nFaults\n");
    printFaults(host);
}

// The lock is taken before the test for an existing file and held until the new one is written.
// Otherwise another command could create the file in between and lose it here. With --force the
// old host is not read, only replaced.
int runInit(const std::string &path, bool empty, bool force) {
    StateLock lock(path);
    if (stateExists(path) && !force) {
        throw UsageError(path + " already exists; add --force to replace it");
    }
    saveHost(path, empty ? emptyHost() : demoHost());
    std::printf("Wrote %s host to %s\n", empty ? "an empty" : "the demo", path.c_str());
    return 0;
}

} // namespace

void addHostCommands(CLI::App &app, Context &ctx) {
    struct Options {
        bool empty = false;
        bool force = false;
        std::string family;
        // Kept as text, like a typed value, so that unload parses and checks the default and a
        // given --status in the same way.
        std::string status = std::to_string(kDefaultOpenStatus);
    };
    auto o = std::make_shared<Options>();

    auto *init = app.add_subcommand("init", "Write a new host: the demo host, or an empty one");
    init->add_flag("--empty", o->empty, "All six drivers loaded and no port");
    init->add_flag("--force", o->force, "Replace an existing state file");
    init->callback([&ctx, o] {
        ctx.action = [&ctx, o] { return runInit(ctx.statePath(), o->empty, o->force); };
    });

    auto *show =
        app.add_subcommand("show", "Print the host: drivers, ports with their state, faults");
    show->callback([&ctx] {
        ctx.action = [&ctx] {
            // The path is worked out once, so the heading names the very file that was read.
            const std::string path = ctx.statePath();
            const Host host = readHost(path);
            printHost(path, host);
            for (void (*section)(const Host &) : kShowSections) {
                section(host);
            }
            return 0;
        };
    });

    auto *family = app.add_subcommand("family", "Load or unload a driver family");
    family->require_subcommand(1);
    // The names serve only as the option's help text. CLI11 does not check the argument against
    // them; parseFamily does that when the action runs.
    const std::string families = familyNames();
    auto *load = family->add_subcommand("load", "Load the family's driver: its channel opens");
    load->add_option("FAMILY", o->family, families)->required();
    load->callback([&ctx, o] {
        ctx.action = [&ctx, o] {
            // The name is resolved before the host is opened for editing, so a wrong one never
            // gets as far as the state. The result is the index into host.families.
            const int f = parseFamily(o->family);
            editHost(ctx.statePath(), [f](Host &h) { h.families[f].loaded = true; });
            return 0;
        };
    });
    auto *unload = family->add_subcommand(
        "unload", "Unload the family's driver: opening its channel fails; its ports stay");
    unload->add_option("FAMILY", o->family, families)->required();
    unload
        ->add_option("--status", o->status,
                     "Non-zero platform status a failed open returns (default " +
                         std::to_string(kDefaultOpenStatus) + ")")
        ->type_name("STATUS");
    unload->callback([&ctx, o] {
        ctx.action = [&ctx, o] {
            const int f = parseFamily(o->family);
            // Held to the signed 32-bit range that openStatus takes, so 4294967295 is refused here
            // although fault add accepts it as a status.
            const auto status =
                static_cast<int32_t>(parseNumber(o->status, INT32_MIN, INT32_MAX, "--status"));
            if (status == 0) {
                throw UsageError("--status: a failed open cannot return 0");
            }
            // The two fields are set together, so unloading a family that is already unloaded just
            // replaces its status. Its ports are not touched and stay in the list.
            editHost(ctx.statePath(), [f, status](Host &h) {
                h.families[f].loaded = false;
                h.families[f].openStatus = status;
            });
            return 0;
        };
    });
}

} // namespace ksim
