// The command table: one row per command with everything about it that is not its body, its
// name, options, required options, accepted driver families, the host folders it uses, and the
// texts esxcli shows.
// The dispatch, the option parsing, the required-option and port checks, the esxcli plugin
// descriptor and the simulated host's folders are all read from these rows, so they cannot
// disagree.
#ifndef KORVEL_FRAME_COMMAND_TABLE_H
#define KORVEL_FRAME_COMMAND_TABLE_H

#include <stddef.h>
#include <stdint.h>

#include "channel/channel.h"
#include "frame/options.h"
#include "frame/structure_output.h"

enum class OptionKind : uint8_t {
    kValue, // takes a value: "x:" in the option string
    kFlag,  // takes none: "x"
};

// How esxcli hands the tool an option the administrator left out.
enum class WhenAbsent : uint8_t {
    kLeftOut,     // not on the command line at all
    kPlaceholder, // as the value "{<long name>}", which the command reads as "not given"
};

// An option of a command; a letter '\0' ends a row's options.
struct CommandOption {
    char letter = '\0';
    const char *longName = nullptr; // the esxcli parameter name
    OptionKind kind = OptionKind::kValue;
    // esxcli refuses to run the command without it. The tool's own check is the row's
    // `required`, which may be looser (vf.set reads a missing -v as VF 0).
    bool mandatory = false;
    WhenAbsent absent = WhenAbsent::kLeftOut;
    // A placeholder value is skipped while parsing, so it never replaces an earlier value.
    bool skipPlaceholder = false;
    const char *help = nullptr;
};

constexpr size_t kMaxCommandOptions = 4;

struct CommandRow;

// What a command body is entered with once the frame has parsed the options and, for a
// single-port command, found the port of -n and checked its family.
struct CommandCall {
    const CommandRow &command;
    const CommandOptions &options;
    int32_t deviceCount;
    int32_t port;      // row of the port, or -1 for a command that takes none
    const char *vmnic; // the -n value, or null
};

using CommandFunction = int32_t (*)(const CommandCall &call);

// How a single-port command finds its port before its body runs.
enum class PortLookup : uint8_t {
    kNone,     // the command takes no port, or finds its ports itself
    kRequired, // the -n port, in a family of `families`
};

// Messages a command prints in place of the frame's own; null: the frame's.
struct CommandMessages {
    // A required option is missing; the frame's "ERROR: Missing parameter input" when null.
    void (*missing)() = nullptr;
    // Printed after the lookup's own message when the port is not found; null: nothing more.
    void (*notFound)() = nullptr;
    // A family not accepted; "ERROR: Device %s is not supported!" when null.
    void (*unsupported)(const char *vmnic) = nullptr;
};

// The host's fixed folders a command reads or writes, which a stand-in host must provide.
enum class HostFolder : uint8_t {
    kNone,
    kPackageStore, // the package store of each family that holds packages
    kDumpFolder,   // the folder the dump files are written to
};

struct CommandRow {
    const char *name;                   // compared byte for byte with argv[2]
    const char *optionString = nullptr; // getopt's; null: the command line is not parsed
    // Letters without which the command prints its missing-option message and ends with -1,
    // checked before the port lookup.
    const char *required = nullptr;
    PortLookup lookup = PortLookup::kNone;
    FamilySet families = 0; // accepted by the port check (and by the list commands' walk)
    HostFolder folder = HostFolder::kNone;
    CommandFunction run = nullptr;
    const char *description = nullptr; // one line, shown by esxcli
    CommandOption options[kMaxCommandOptions] = {};
    CommandMessages messages = {};
    // A structured command's structure; null: the command prints one text.
    const StructureShape *output = nullptr;
};

// An esxcli namespace above the commands, with the text esxcli shows for it.
struct CommandNamespace {
    const char *path;
    const char *description;
};

// The rows in the order in which argv[2] is compared with them.
const CommandRow *korvel_CommandRows(size_t &count);
const CommandNamespace *korvel_CommandNamespaces(size_t &count);

// The row named `name` exactly, or null.
const CommandRow *korvel_FindCommand(const char *name);

// The option of `row` for `letter`, or null.
const CommandOption *korvel_FindCommandOption(const CommandRow &row, char letter);

#endif
