// package: PXQ package files in the host's store, and how a solq device comes back from the
// reset after a package change.
#include "cli/cli.h"

#include "cli/table.h"
#include "state/package.h"
#include "state/state_file.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace ksim {

namespace {

// Largest file `package make` writes: a little above what the tool accepts for solq (2 MiB),
// so that its refusal can be shown too.
constexpr int64_t kMaxMakeSize = 4 * 1024 * 1024;

// Narrows what parseFamily gives to the two families whose store folders printStore lists; the
// number that comes back goes straight into the package header.
int packageFamily(const std::string &name) {
    const int family = parseFamily(name);
    if (family != kFamilyTolvn && family != kFamilySolq) {
        throw UsageError("--family: only tolvn and solq hold PXQ packages");
    }
    return family;
}

// Takes any port of an adapter and gives back its port 0, where the package and reset state is
// kept. The reference points into host, so it may be used only as long as that host's ports stay
// in place. A wrong name, a family without packages and an adapter without port 0 each end in a
// UsageError.
Port &needPort0(Host &host, const std::string &name) {
    Port *port = host.findPort(name);
    if (port == nullptr) {
        throw UsageError("no port named " + name);
    }
    if (!holdsPackages(*port)) {
        throw UsageError(name + " is a " + familyName(port->family) +
                         " port; only tolvn and solq adapters hold PXQ packages");
    }
    Port *port0 = adapterPort0(host, *port);
    if (port0 == nullptr) {
        throw UsageError("the adapter of " + name + " has no port 0");
    }
    return *port0;
}

// Turns one store file into the text of the content column. A file that parsePackage does not take
// is described by its problem instead of an exception, so one bad file does not end the listing.
std::string describeFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    PackageHeader header;
    bool damaged = false;
    const std::string problem = parsePackage(bytes, header, damaged);
    if (!problem.empty()) {
        return problem;
    }
    // "0x", eight digits and the closing zero need 11 bytes; track id 16 gives 0x00000010.
    char track[16];
    std::snprintf(track, sizeof track, "0x%08x", header.trackId);
    // The family number comes from the file, so one at or above kFamilyCount is replaced by 0
    // before familyName sees it.
    return std::string(familyName(header.family < kFamilyCount ? header.family : 0)) + " \"" +
           header.name + "\" track " + track + " version " + versionText(header.version);
}

// Goes through both family folders and gives each entry a row. With the error code passed in, a
// folder that cannot be opened counts as an empty one, so a store not yet made prints "(none)".
void printStore(const std::string &statePath) {
    Table table({"family", "file", "bytes", "content"});
    for (const char *family : {"tolvn", "solq"}) {
        std::error_code ec;
        for (const auto &entry :
             std::filesystem::directory_iterator(packageStoreFolder(statePath, family), ec)) {
            const std::string path = entry.path().string();
            // Decides whether the entry is opened at all: a folder has no content to parse, and
            // opening a FIFO to read it could wait for ever. Such entries keep a row, with "-" as
            // their size.
            const bool regular = entry.is_regular_file(ec);
            table.add({family, entry.path().filename().string(),
                       regular ? std::to_string(entry.file_size(ec)) : "-",
                       regular ? describeFile(path) : "not a regular file"});
        }
    }
    if (table.empty()) {
        std::printf("  (none)\n");
    } else {
        table.print(stdout);
    }
}

// One row per active package, read from port 0 of each adapter; other ports are passed over, or an
// adapter would show up more than once. The reset text is worked out once per adapter and repeated
// in each of its rows.
void printActive(const Host &host) {
    Table table({"adapter", "family", "package", "track", "version", "after a load or rollback"});
    for (const Port &p : host.ports) {
        if (!holdsPackages(p) || !isPort0(p)) {
            continue;
        }
        const PxqState &s = p.pxq;
        std::string reset = "-";
        if (p.family == kFamilySolq) {
            // neverRecover hides the poll count, but a reset under way is added in both cases.
            // With resetPolls 2 and resetLeft 1 the cell reads "resets, refuses 2 polls; resetting
            // now, 1 refusals left".
            reset = s.neverRecover ? "resets, never recovers"
                                   : "resets, refuses " + std::to_string(s.resetPolls) + " polls";
            if (s.resetLeft > 0) {
                reset += "; resetting now, " + std::to_string(s.resetLeft) + " refusals left";
            }
        }
        // An adapter without packages still gets a row, so that its reset behaviour can be seen.
        if (s.packages.empty()) {
            table.add({p.name, familyName(p.family),
                       p.family == kFamilySolq ? "(OS default)" : "(none)", "", "", reset});
        }
        for (const PxqPackage &package : s.packages) {
            char track[16];
            std::snprintf(track, sizeof track, "0x%08x", package.trackId);
            table.add({p.name, familyName(p.family), package.name, track, package.version, reset});
        }
    }
    table.print(stdout);
}

} // namespace

// The same table as in `package show`, for a caller that has already read the host; the store is
// left out because its path is not known here.
void printPackages(const Host &host) {
    std::printf("\nActive packages\n");
    printActive(host);
}

void addPackageCommands(CLI::App &app, Context &ctx) {
    struct Options {
        std::string file, family, name, version, track, size = "8192";
        std::string port, polls;
        bool neverRecover = false, recover = false;
    };
    // Shared by the callbacks, which run after this function has returned; each lambda holds its
    // own reference to keep the options alive. ctx is held by plain reference and must outlive
    // them.
    auto o = std::make_shared<Options>();

    auto *package = app.add_subcommand(
        "package", "PXQ package files in the host's store and the reset of solq devices");
    package->require_subcommand(1);

    auto *make = package->add_subcommand(
        "make", "Write a package file of the simulated drivers into the host's store, where "
                "korvel.pxq.load -p FILE finds it");
    make->add_option("FILE", o->file, "File name in the store (no folders)")->required();
    make->add_option("--family", o->family, "tolvn (a profile) or solq (a package)")->required();
    make->add_option("--name", o->name, "Package name, at most 31 characters")->required();
    make->add_option("--version", o->version, "Version a.b.c.d, each 0 to 255")->required();
    make->add_option("--track", o->track, "Track id, 32 bits (decimal or 0x...)")->required();
    make->add_option("--size", o->size, "File size in bytes (default 8192, at least 80)")
        ->type_name("BYTES");
    // The callback only sets ctx.action. The checks and the writing wait until that action is run,
    // after the command line has been parsed.
    make->callback([&ctx, o] {
        ctx.action = [&ctx, o] {
            PackageHeader header;
            header.family = packageFamily(o->family);
            if (o->name.size() > kPackageNameMax) {
                throw UsageError("--name: at most 31 characters");
            }
            header.name = o->name;
            if (!parseVersion(o->version, header.version)) {
                throw UsageError("--version: \"" + o->version + "\" is not like 1.2.0.3");
            }
            // The range given to parseNumber is that of uint32_t, so the cast loses nothing.
            header.trackId = static_cast<uint32_t>(parseNumber(o->track, 0, UINT32_MAX, "--track"));
            const auto size =
                static_cast<size_t>(parseNumber(o->size, kPackageMinSize, kMaxMakeSize, "--size"));
            const std::string state = ctx.statePath();
            readHost(state); // the store belongs to an existing host: create the demo one first
            // placePackage runs while the arguments are evaluated, so the file is written before
            // the line is printed, and an exception from it prints nothing.
            std::printf("Wrote %s (%zu bytes)\n",
                        placePackage(state, header, o->file, size).c_str(), size);
            return 0;
        };
    });

    auto *show = package->add_subcommand(
        "show", "List the package files in the store and the packages active on each adapter");
    show->callback([&ctx] {
        ctx.action = [&ctx] {
            const std::string state = ctx.statePath();
            // Read before the first line is printed, so a host that cannot be read leaves no half
            // listing.
            const Host host = readHost(state);
            std::printf("Store (%s)\n", packageStoreFolder(state, "").c_str());
            printStore(state);
            std::printf("\nActive packages (kept on port 0 of each adapter)\n");
            printActive(host);
            return 0;
        };
    });

    auto *reset = package->add_subcommand(
        "reset", "How the solq adapter of PORT comes back from the reset after a package load "
                 "or rollback: device information is refused for a number of polls, or always");
    reset->add_option("PORT", o->port, "Any port of the solq adapter")->required();
    // Kept as text: empty means not given, which a number could not tell from `--polls 0`.
    reset->add_option("--polls", o->polls, "Polls refused after each reset (default 2)")
        ->type_name("N");
    auto *never = reset->add_flag("--never-recover", o->neverRecover,
                                  "The device never answers again after a reset");
    auto *recover = reset->add_flag("--recover", o->recover,
                                    "The device recovers again, and a reset under way ends now");
    // The two flags contradict each other, so giving both is refused; --polls goes with either.
    never->excludes(recover);
    reset->callback([&ctx, o] {
        ctx.action = [&ctx, o] {
            if (o->polls.empty() && !o->neverRecover && !o->recover) {
                throw UsageError("package reset: nothing to change (see --help)");
            }
            editHost(ctx.statePath(), [&o](Host &h) {
                Port &port0 = needPort0(h, o->port);
                if (port0.family != 3) {
                    throw UsageError(o->port + " is a tolvn port; only solq devices reset");
                }
                PxqState &state = port0.pxq;
                // Sets the count for later resets only. A reset under way keeps its resetLeft,
                // unless --recover clears it below.
                if (!o->polls.empty()) {
                    state.resetPolls =
                        static_cast<uint32_t>(parseNumber(o->polls, 0, UINT32_MAX, "--polls"));
                }
                if (o->neverRecover) {
                    state.neverRecover = true;
                }
                // Both fields have to change: clearing neverRecover alone would leave the
                // remaining refusals of the present reset standing.
                if (o->recover) {
                    state.neverRecover = false;
                    state.resetLeft = 0;
                }
            });
            return 0;
        };
    });
}

} // namespace ksim
