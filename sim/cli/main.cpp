/*
 * Parses the command line and then runs the one command it selected. The add functions register
 * the subcommands on a shared Context, whose action is run only after parsing has ended, so
 * --state is known by then wherever it stood. What the parser refuses exits 2, an exception from
 * the action prints its message and exits 1, and otherwise the action's own result is the exit
 * status.
 */
#include "cli/cli.h"

#include "state/state_file.h"

#include <cstdio>

namespace ksim {

namespace {

constexpr int kUsageExit = 2;

} // namespace

std::string Context::statePath() const {
    return checkedStatePath(stateOption.empty() ? defaultStatePath() : stateOption);
}

} // namespace ksim

int main(int argc, char **argv) {
    using namespace ksim;
    CLI::App app{"Control program of the simulated ESXi host that korvelcli runs against.\n"
                 "The host is one JSON file; every subcommand reads and changes it under its "
                 "lock."};
    app.name("korvel-sim");
    app.require_subcommand(1);
    // Lets --state follow a subcommand, as in "show --state FILE". Subcommands inherit this
    // setting when they are created, so it must come before the add functions.
    app.fallthrough();
    Context ctx;
    app.add_option("--state", ctx.stateOption,
                   "Host state file (default: $KORVEL_SIMHOST, else "
                   "$XDG_STATE_HOME/korvel-simhost/host.json, else "
                   "~/.local/state/korvel-simhost/host.json)");
    addHostCommands(app, ctx);
    addPortCommands(app, ctx);
    addFaultCommands(app, ctx);
    addModuleCommands(app, ctx);
    addModuleSaveCommand(app, ctx);
    addEsxcliCommand(app, ctx);
    addSettingsCommands(app, ctx);
    addPackageCommands(app, ctx);
    addDumpCommands(app, ctx);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // Help is no error; every other word the parser cannot take is a usage error, exit 2
        // whatever CLI11 numbers it.
        return app.exit(e) == 0 ? 0 : kUsageExit;
    }
    try {
        return ctx.action ? ctx.action() : 0;
    } catch (const std::exception &e) { // UsageError, StateError or a system failure
        std::fprintf(stderr, "korvel-sim: %s\n", e.what());
    }
    return 1;
}
