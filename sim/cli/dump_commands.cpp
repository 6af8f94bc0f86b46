// dump: the firmware debug dump of a solq port, its clusters and the faults its firmware shows.
#include "cli/cli.h"

#include "cli/table.h"
#include "model/dump.h"

#include <cstdio>
#include <memory>

namespace ksim {

namespace {

// Returns the port that findPort points to, not a copy: an edit through the reference is meant to
// reach the host, and the host has to outlive the reference.
Port &needSolqPort(Host &host, const std::string &name) {
    Port *p = host.findPort(name);
    if (p == nullptr) {
        throw UsageError("no port named " + name);
    }
    if (p->family != kFamilySolq) {
        throw UsageError("port " + name + " is a " + familyName(p->family) +
                         " port; only the solq driver has debug dumps");
    }
    return *p;
}

uint32_t parseCluster(const std::string &text, const char *what) {
    // A negative id means the text is neither a known name nor a known id; the error then lists
    // the names, with the option given in `what` in front.
    const int id = dumpClusterFromText(text);
    if (id < 0) {
        std::string known;
        for (const DumpCluster &c : dumpClusters()) {
            known += std::string(known.empty() ? "" : ", ") + c.name;
        }
        throw UsageError(std::string(what) + ": unknown cluster \"" + text + "\" (" + known +
                         ", or its id)");
    }
    return static_cast<uint32_t>(id);
}

std::string clusterName(uint32_t id) {
    const DumpCluster *c = findDumpCluster(id);
    // An id that is not among the known clusters is shown as its number, so a stored setting can
    // still be printed.
    return c != nullptr ? c->name : std::to_string(id);
}

// The reads a table takes: one per 4096 bytes begun, and one for an empty table.
uint64_t readsOf(uint32_t bytes) {
    // Rounds up: 4096 bytes give 8191 / 4096 = 1 read and 4097 give 8192 / 4096 = 2. Widening to
    // 64 bits before the addition keeps sizes near the 32-bit limit from wrapping to a small
    // count.
    return bytes == 0 ? 1 : (uint64_t{bytes} + kDumpChunkSize - 1) / kDumpChunkSize;
}

// The EETrack id and the firmware's faults.
void printDumpSettings(const Port &p) {
    const DumpState &d = p.dump;
    std::printf("%s: EETrack id 0x%08x\n", p.name.c_str(), d.eetrack);
    // The status is shown only while a read is set to fail; one stored without a read does not
    // appear. The oversize length and the long table's bytes below follow the same rule.
    if (d.failRead) {
        std::printf("  read %llu of a dump answers driver status %u\n",
                    static_cast<unsigned long long>(*d.failRead), d.failStatus);
    }
    if (d.oversizeRead) {
        std::printf("  read %llu of a dump announces %u data bytes\n",
                    static_cast<unsigned long long>(*d.oversizeRead), d.oversizeLength);
    }
    if (d.endlessCluster) {
        std::printf("  cluster %s never ends\n", clusterName(*d.endlessCluster).c_str());
    }
    if (d.longCluster) {
        std::printf("  cluster %s holds %u bytes in its first table\n",
                    clusterName(*d.longCluster).c_str(), d.longBytes);
    }
}

void printDump(const Port &p) {
    const DumpState &d = p.dump;
    printDumpSettings(p);
    Table table({"cluster", "id", "table", "bytes", "reads"});
    for (const DumpCluster &c : dumpClusters()) {
        for (const DumpTable &t : c.tables) {
            // Only the first table of the endless cluster counts as endless. Both sides are
            // references, so comparing addresses identifies the table itself, and front() is valid
            // because the loop has at least this table.
            const bool endless = d.endlessCluster == c.id && &t == &c.tables.front();
            const uint32_t bytes = dumpTableBytes(d, c, t);
            table.add({c.name, std::to_string(c.id), std::to_string(t.id),
                       endless ? "endless" : std::to_string(bytes),
                       endless ? "-" : std::to_string(readsOf(bytes))});
        }
    }
    table.print(stdout);
}

// "none" clears a setting, another text sets it to what `parse` makes of it, no text keeps it.
template <typename T, typename Parse>
void setOrClear(const std::string &text, std::optional<T> &setting, Parse parse) {
    // The test for "none" comes first, so `parse` never sees that word. When `parse` throws, the
    // assignment has not happened and the old setting stays.
    if (text == "none") {
        setting.reset();
    } else if (!text.empty()) {
        setting = parse(text);
    }
}

} // namespace

// Registers `dump show` and `dump set`. Parsing the command line only fills the shared options and
// stores an action in ctx; the host is loaded when that action runs. The lambdas hold ctx by
// reference, so it must outlive them.
void addDumpCommands(CLI::App &app, Context &ctx) {
    struct Options {
        std::string port, eetrack, endless, longTable, failRead, failStatus, oversizeRead,
            oversizeLength;
    };
    // The options are bound to these strings and the actions read them after this function has
    // returned, so the lambdas share ownership of them.
    auto o = std::make_shared<Options>();

    auto *dump = app.add_subcommand(
        "dump", "The firmware debug dump of a solq port: its clusters and firmware faults");
    // Exactly one subcommand has to be given, which is why `show` and `set` can both use the same
    // port string.
    dump->require_subcommand(1);
    auto *show = dump->add_subcommand(
        "show", "Show the EETrack id, the faults and, per cluster and table, the bytes and reads "
                "a dump takes");
    show->add_option("PORT", o->port, "vmnic name of a solq port")->required();
    show->callback([&ctx, o] {
        ctx.action = [&ctx, o] {
            // readHost gives up the lock when it returns; the printing works on this private copy.
            Host host = readHost(ctx.statePath());
            printDump(needSolqPort(host, o->port));
            return 0;
        };
    });

    auto *set = dump->add_subcommand("set", "Change the EETrack id or the firmware's faults");
    set->add_option("PORT", o->port, "vmnic name of a solq port")->required();
    set->add_option("--eetrack", o->eetrack, "EETrack id the EETrack query answers")
        ->type_name("ID");
    set->add_option("--endless", o->endless,
                    "CLUSTER (name or id) whose first table never ends, or none")
        ->type_name("CLUSTER");
    set->add_option("--long", o->longTable,
                    "CLUSTER=BYTES: the cluster's first table holds BYTES bytes, or none")
        ->type_name("CLUSTER=BYTES");
    set->add_option("--fail-read", o->failRead,
                    "The n-th read of every dump answers --fail-status (default 1), or none")
        ->type_name("N");
    set->add_option("--fail-status", o->failStatus, "Driver status of the failing read")
        ->type_name("STATUS");
    set->add_option("--oversize-read", o->oversizeRead,
                    "The n-th read of every dump announces --oversize-length data bytes "
                    "(default 5000), more than its 4096-byte data area, or none")
        ->type_name("N");
    set->add_option("--oversize-length", o->oversizeLength, "Data length of the oversized read")
        ->type_name("BYTES");
    set->footer("A failing EETrack query is an ordinary fault:\n"
                "  korvel-sim fault add --port vmnic2 --callback 16 --subcommand 17 "
                "--driver-status 1\n");
    set->callback([&ctx, o] {
        ctx.action = [&ctx, o] {
            // Checked before editHost, so a request without changes neither takes the lock nor
            // creates a demo host.
            if (o->eetrack.empty() && o->endless.empty() && o->longTable.empty() &&
                o->failRead.empty() && o->failStatus.empty() && o->oversizeRead.empty() &&
                o->oversizeLength.empty()) {
                throw UsageError("dump set: nothing to change (see --help)");
            }
            // Carries the edited port out of the callback, so that the report is printed only
            // after editHost has checked and saved the host. If anything throws, no change is
            // announced.
            Port changed;
            // The options are applied one after another to the host in memory. With a good
            // --eetrack and an unknown --endless cluster, the id is already set when the error is
            // thrown, but nothing of it is saved.
            editHost(ctx.statePath(), [&o, &changed](Host &h) {
                DumpState &d = needSolqPort(h, o->port).dump;
                if (!o->eetrack.empty()) {
                    d.eetrack =
                        static_cast<uint32_t>(parseNumber(o->eetrack, 0, UINT32_MAX, "--eetrack"));
                }
                setOrClear(o->endless, d.endlessCluster,
                           [](const std::string &t) { return parseCluster(t, "--endless"); });
                // "X=8192" stores 8192 in longBytes here and returns the id of X, which setOrClear
                // puts in longCluster. "none" clears just the cluster and leaves longBytes as it
                // was.
                setOrClear(o->longTable, d.longCluster, [&d](const std::string &t) {
                    const size_t eq = t.find('=');
                    if (eq == std::string::npos) {
                        throw UsageError("--long: give CLUSTER=BYTES or none");
                    }
                    d.longBytes = static_cast<uint32_t>(
                        parseNumber(t.substr(eq + 1), 0, UINT32_MAX, "--long BYTES"));
                    return parseCluster(t.substr(0, eq), "--long");
                });
                // Reads are counted from 1, so 0 is refused. The upper limit is INT64_MAX because
                // parseNumber returns a signed 64-bit value.
                setOrClear(o->failRead, d.failRead, [](const std::string &t) {
                    return static_cast<uint64_t>(parseNumber(t, 1, INT64_MAX, "--fail-read"));
                });
                // Independent of --fail-read: the status can be changed alone, and clearing the
                // read with "none" keeps it.
                if (!o->failStatus.empty()) {
                    // The range covers signed and unsigned spellings of a 32-bit status: -1 and
                    // 4294967295 store the same bits, and both are printed as 4294967295.
                    d.failStatus = static_cast<uint32_t>(
                        parseNumber(o->failStatus, INT32_MIN, UINT32_MAX, "--fail-status"));
                }
                setOrClear(o->oversizeRead, d.oversizeRead, [](const std::string &t) {
                    return static_cast<uint64_t>(parseNumber(t, 1, INT64_MAX, "--oversize-read"));
                });
                if (!o->oversizeLength.empty()) {
                    d.oversizeLength = static_cast<uint32_t>(
                        parseNumber(o->oversizeLength, 0, UINT32_MAX, "--oversize-length"));
                }
                // Copied last, so that the report includes every setting changed above.
                changed = needSolqPort(h, o->port);
            });
            std::printf("Changed the debug dump settings of %s:\n", changed.name.c_str());
            printDumpSettings(changed);
            return 0;
        };
    });
}

} // namespace ksim
