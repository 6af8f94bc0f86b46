// The command table and the dispatch on the command name.
#ifndef KORVEL_FRAME_DISPATCH_H
#define KORVEL_FRAME_DISPATCH_H

#include <stdint.h>

// A command, entered with the shortened argument count and vector and the device count.
using CommandFunction = int32_t (*)(int argc, char **argv, int32_t deviceCount);

struct CommandRow {
    const char *name;
    CommandFunction run;
};

// Runs the first command named `name`; returns its result, or 0 when none matches.
int32_t korvel_Dispatch(const char *name, int argc, char **argv, int32_t deviceCount);

// The whole run: envelope, channels, device table, dispatch, teardown. Returns the result.
int32_t korvel_Run(int argc, char **argv);

// The process exit status for a run result.
int korvel_ExitStatus(int32_t result);

#endif
