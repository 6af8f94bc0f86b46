// korvel-sim: the control program of the simulated host.
#ifndef KORVEL_SIM_CLI_CLI_H
#define KORVEL_SIM_CLI_CLI_H

#include "state/host.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace ksim {

// A request korvel-sim refuses; what() is the message.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Context {
    std::string stateOption;     // --state, empty when not given
    std::function<int()> action; // set by the subcommand that was given

    std::string statePath() const; // --state, else the library's own path rule
};

// Each subcommand group registers itself; its callback sets ctx.action.
void addHostCommands(CLI::App &app, Context &ctx);  // init, show, family
void addPortCommands(CLI::App &app, Context &ctx);  // port, fec
void addFaultCommands(CLI::App &app, Context &ctx); // fault
void addEsxcliCommand(CLI::App &app, Context &ctx); // esxcli
// module: put, remove
void addModuleCommands(CLI::App &app, Context &ctx);
// module save, added to the module subcommand made by addModuleCommands.
void addModuleSaveCommand(CLI::App &app, Context &ctx);

// link, rss and vf: the port settings the drivers keep.
void addSettingsCommands(CLI::App &app, Context &ctx);
// Sections that `show` prints after the drivers, ports and faults, one per subsystem.
void printSettings(const Host &host);
void printPackages(const Host &host);

// package: PXQ package files in the store and the reset of solq devices.
void addPackageCommands(CLI::App &app, Context &ctx);

void addDumpCommands(CLI::App &app, Context &ctx); // dump

// Loads the host under its lock (writing the demo host when there is none), lets `change`
// edit it, checks the result and saves it.
void editHost(const std::string &path, const std::function<void(Host &)> &change);
// Loads the host under its lock for reading.
Host readHost(const std::string &path);

// Decimal, or hexadecimal with 0x; throws UsageError naming `what` when it is not a number
// from min to max.
int64_t parseNumber(const std::string &text, int64_t min, int64_t max, const std::string &what);
int parseFamily(const std::string &name);
// Every family's driver name, as help texts list them: "tolvn, pirk, ... or tolvn-ens".
std::string familyNames();
// A FEC mode name (any letter case) or a number.
uint32_t parseFecMode(const std::string &text);

void printFaults(const Host &host);

} // namespace ksim

#endif
