// The dispatch on the command name and the whole run of the tool.
#ifndef KORVEL_FRAME_DISPATCH_H
#define KORVEL_FRAME_DISPATCH_H

#include <stdint.h>

// Runs the first command named `name`; returns its result, or 0 when none matches.
int32_t korvel_Dispatch(const char *name, int argc, char **argv, int32_t deviceCount);

// The whole run: envelope, channels, device table, dispatch, teardown. Returns the result.
int32_t korvel_Run(int argc, char **argv);

// The process exit status for a run result.
int korvel_ExitStatus(int32_t result);

#endif
