// The binding of the catalogue's commands to the tool's code: for each row, in the
// catalogue's order, the body that runs it and the messages it prints in place of the
// frame's own. What a command is stays in frame/command_catalogue.h.
#ifndef KORVEL_FRAME_COMMAND_TABLE_H
#define KORVEL_FRAME_COMMAND_TABLE_H

#include <stddef.h>
#include <stdint.h>

#include "frame/command_catalogue.h"
#include "frame/options.h"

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

// Messages a command prints in place of the frame's own; null: the frame's.
struct CommandMessages {
    // A required option is missing; the frame's "ERROR: Missing parameter input" when null.
    void (*missing)() = nullptr;
    // Printed after the lookup's own message when the port is not found; null: nothing more.
    void (*notFound)() = nullptr;
    // A family not accepted; "ERROR: Device %s is not supported!" when null.
    void (*unsupported)(const char *vmnic) = nullptr;
};

struct CommandBinding {
    const char *name; // the catalogue row's
    CommandFunction run;
    CommandMessages messages = {};
};

// The catalogue's rows in the order in which argv[2] is compared with them.
const CommandRow *korvel_CommandRows(size_t &count);
const CommandNamespace *korvel_CommandNamespaces(size_t &count);

// The row named `name` exactly, or null.
const CommandRow *korvel_FindCommand(const char *name);

// The body and messages of a catalogue row.
const CommandBinding &korvel_CommandBinding(const CommandRow &row);

#endif
