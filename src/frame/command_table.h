// The command table: one row per command with everything about it that is not its body, its
// name, options, required options, accepted driver families, and the texts esxcli shows.
// The dispatch, the option parsing, the required-option and port checks and the esxcli
// plugin descriptor are all read from these rows, so they cannot disagree.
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

struct CommandOption {
    char letter;
    const char *longName; // the esxcli parameter name
    OptionKind kind;
    // esxcli refuses to run the command without it: every run without it fails.
    bool mandatory;
    WhenAbsent absent;
    // A placeholder value is skipped while parsing, so it never replaces an earlier value.
    bool skipPlaceholder;
    const char *help;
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

struct CommandRow {
    const char *name;         // compared byte for byte with argv[2]
    const char *optionString; // getopt's; null: the command line is not parsed
    CommandOption options[kMaxCommandOptions];
    // Letters without which the command prints its missing-option message and ends with -1,
    // checked before the port lookup.
    const char *required;
    PortLookup lookup;
    FamilySet families; // accepted by the port check (and by the list commands' walk)
    // The missing-option message; the frame's "ERROR: Missing parameter input" when null.
    void (*printMissing)();
    // Printed after the lookup's own message when the port is not found; null: nothing more.
    void (*printNotFound)();
    // The message for a family not accepted; "ERROR: Device %s is not supported!" when null.
    void (*printUnsupported)(const char *vmnic);
    const char *description; // one line, shown by esxcli
    CommandFunction run;
    // A structured command's structure; null: the command prints one text.
    const StructureSpec *output = nullptr;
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
