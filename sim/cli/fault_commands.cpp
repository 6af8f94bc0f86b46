// fault: injected failures of opens and requests.
#include "cli/cli.h"

#include "cli/table.h"

#include <cstdio>
#include <memory>

namespace ksim {

namespace {

// The port is tested first, so a rule holding both would show its port alone. fault add stores at
// most one of them, because --port excludes --family; a rule with neither reads "any".
std::string matchText(const Fault &f) {
    if (f.port) {
        return "port " + *f.port;
    }
    if (f.family) {
        return std::string("family ") + familyName(*f.family);
    }
    return "any";
}

} // namespace

// Also prints the fault part of show, so a change of columns here changes both commands. Rows keep
// the order of host.faults, which matters to the reader because rules are tried in that order.
void printFaults(const Host &host) {
    Table table({"id", "match", "callback", "sub-command", "action", "remaining", "hits"});
    for (const Fault &f : host.faults) {
        // An absent sub-command shows as "-" for an open, which has none, and as "any" for a
        // request, where it matches every one. So "fault add --callback 16 --driver-status 5"
        // gives match "any", callback "16", sub-command "any", action "driver status 5" and
        // remaining "1".
        table.add({std::to_string(f.id), matchText(f),
                   f.callback == kFaultOnOpen ? "open" : std::to_string(f.callback),
                   f.subcommand                 ? std::to_string(*f.subcommand)
                   : f.callback == kFaultOnOpen ? "-"
                                                : "any",
                   (f.platform ? "platform status " : "driver status ") + std::to_string(f.status),
                   f.remaining ? std::to_string(*f.remaining) : "always", std::to_string(f.hits)});
    }
    if (table.empty()) {
        std::printf("  (none)\n");
    } else {
        table.print(stdout);
    }
}

// Parsing only fills the options and stores an action in ctx; main runs that action once the whole
// command line is read. The checks that CLI11 cannot express are therefore made inside the
// actions, by throwing UsageError.
void addFaultCommands(CLI::App &app, Context &ctx) {
    struct Options {
        std::string port, family, callback, subcommand, platformStatus, driverStatus, count;
        bool always = false;
        std::vector<std::string> ids;
    };
    // CLI11 keeps references to these fields, which must outlive this function. The callbacks own
    // the struct: they capture the pointer by value, and app holds the callbacks. Capturing it by
    // reference would leave the options dangling.
    auto o = std::make_shared<Options>();

    auto *fault = app.add_subcommand("fault", "Inject failures into opens and requests");
    fault->require_subcommand(1);
    auto *add = fault->add_subcommand(
        "add", "Add a rule; the first rule that matches and has firings left fires");
    auto *port = add->add_option(
        "--port", o->port,
        "Match requests about this vmnic (neither --port nor --family: match every family)");
    auto *family =
        add->add_option("--family", o->family, "Match opens and requests of this driver family");
    port->excludes(family);
    add->add_option("--callback", o->callback,
                    "16, 17, 18 or 19, or open for the opening of the family's channel")
        ->required()
        ->type_name("CALLBACK");
    add->add_option("--subcommand", o->subcommand, "Match only this sub-command")->type_name("N");
    auto *platform = add->add_option("--platform-status", o->platformStatus,
                                     "The call returns this status; the buffer is left alone");
    platform->type_name("STATUS");
    auto *driver = add->add_option("--driver-status", o->driverStatus,
                                   "The driver answers this status word and does nothing else");
    driver->type_name("STATUS");
    platform->excludes(driver);
    auto *count =
        add->add_option("--count", o->count, "Fire this many times (default 1)")->type_name("N");
    auto *always = add->add_flag("--always", o->always, "Fire every time");
    count->excludes(always);
    add->callback([&ctx, o] {
        ctx.action = [&ctx, o] {
            // Equal means both are empty here, since the parser has already refused the two
            // together. Past this test exactly one status is given, and f.platform below relies on
            // that.
            if (o->platformStatus.empty() == o->driverStatus.empty()) {
                throw UsageError("fault add: give --platform-status or --driver-status");
            }
            Fault f;
            // An open happens per driver family, before there is any request, so the options that
            // describe a request are refused. With --driver-status ruled out, an open rule always
            // carries a platform status.
            if (o->callback == "open") {
                f.callback = kFaultOnOpen;
                if (!o->port.empty()) {
                    throw UsageError("an open fault matches a family: use --family");
                }
                if (!o->subcommand.empty()) {
                    throw UsageError("an open fault has no sub-command");
                }
                if (!o->driverStatus.empty()) {
                    throw UsageError("an open has no driver status: use --platform-status");
                }
            } else {
                f.callback = static_cast<uint32_t>(
                    parseNumber(o->callback, 16, 19, "--callback (16 to 19, or open)"));
            }
            if (!o->family.empty()) {
                f.family = parseFamily(o->family);
            }
            // Left unset when the option is absent, which is different from 0: "--subcommand 0"
            // matches sub-command 0 alone, while no option matches them all.
            if (!o->subcommand.empty()) {
                f.subcommand = static_cast<uint32_t>(
                    parseNumber(o->subcommand, 0, UINT32_MAX, "--subcommand"));
            }
            f.platform = !o->platformStatus.empty();
            // The range spans signed and unsigned 32-bit values, so a status may be typed either
            // way: both -1 and 4294967295 pass. The option name given to parseNumber follows the
            // same choice as the text.
            f.status =
                parseNumber(f.platform ? o->platformStatus : o->driverStatus, INT32_MIN, UINT32_MAX,
                            f.platform ? "--platform-status" : "--driver-status");
            // A platform status of 0 would mean that the call succeeded. A driver status of 0 is
            // let through.
            if (f.platform && f.status == 0) {
                throw UsageError("--platform-status: 0 is no failure");
            }
            // An unset remaining means the rule never runs out, and printFaults shows it as
            // "always". Without --count the rule fires once; a count of 0 is refused, since such a
            // rule could never fire.
            if (!o->always) {
                f.remaining = static_cast<uint64_t>(
                    o->count.empty() ? 1 : parseNumber(o->count, 1, INT64_MAX, "--count"));
            }
            // The port can be checked only against the loaded host, so this waits for the edit,
            // while everything that depends on the text alone has been checked before it. The id
            // is chosen in the same edit that stores the rule, so that no other command can take
            // it in between. f is captured by reference because its id is printed afterwards.
            editHost(ctx.statePath(), [&o, &f](Host &h) {
                if (!o->port.empty()) {
                    if (h.findPort(o->port) == nullptr) {
                        throw UsageError("no port named " + o->port);
                    }
                    f.port = o->port;
                }
                // 0 is the answer when no id is free, so it is never a rule's id; fault clear
                // accepts ids from 1 for the same reason.
                f.id = h.nextFaultId();
                if (f.id == 0) {
                    throw UsageError("every fault id is taken; clear some faults first");
                }
                // Appending puts the new rule behind the older ones. Where two rules match the
                // same call, the older fires until its firings are used up, then this one.
                h.faults.push_back(f);
            });
            std::printf("Added fault %u\n", f.id);
            return 0;
        };
    });

    auto *list = fault->add_subcommand("list", "List the rules with their firings left and hits");
    list->callback([&ctx] {
        ctx.action = [&ctx] {
            printFaults(readHost(ctx.statePath()));
            return 0;
        };
    });

    auto *clear = fault->add_subcommand("clear", "Remove the given rules, or all of them");
    clear->add_option("ID", o->ids, "Rule ids (default: all)")->type_name("ID...");
    clear->callback([&ctx, o] {
        ctx.action = [&ctx, o] {
            std::string done;
            editHost(ctx.statePath(), [&o, &done](Host &h) {
                if (o->ids.empty()) {
                    // The text is built before the list is emptied because it needs the count:
                    // three rules give "Cleared all 3 faults", one gives "Cleared all 1 fault".
                    done = h.faults.empty() ? "No fault to clear"
                                            : "Cleared all " + std::to_string(h.faults.size()) +
                                                  (h.faults.size() == 1 ? " fault" : " faults");
                    h.faults.clear();
                    return;
                }
                // Each id is looked up in what the earlier ones left, so "clear 2 2" fails at the
                // second 2 with "no fault 2". The search starts again from the front each time, as
                // erase invalidates the iterator.
                for (const std::string &text : o->ids) {
                    const auto id = parseNumber(text, 1, UINT32_MAX, "fault id");
                    auto it = h.faults.begin();
                    while (it != h.faults.end() && it->id != id) {
                        ++it;
                    }
                    if (it == h.faults.end()) {
                        throw UsageError("no fault " + text);
                    }
                    h.faults.erase(it);
                    // "clear 2 5" builds "Cleared fault 2, 5". It is printed only after editHost
                    // returns, so an unknown id further along leaves no partial message.
                    done += (done.empty() ? "Cleared fault " : ", ") + std::to_string(id);
                }
            });
            std::printf("%s\n", done.c_str());
            return 0;
        };
    });
}

} // namespace ksim
