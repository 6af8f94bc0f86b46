// The run of one command and the whole run of the tool.
#ifndef KORVEL_FRAME_DISPATCH_H
#define KORVEL_FRAME_DISPATCH_H

#include <stdint.h>

struct CommandRow;
// A command's own run: its required options, its port and family checks, then its body.
int32_t korvel_RunCommand(const CommandRow &command, int argc, char **argv, int32_t deviceCount);

// What a run's output is framed in, written before the start-up and after the teardown.
struct OutputFrame {
    void (*begin)();
    void (*end)();
    bool reportsOpenFailure; // says so when every channel failed to open
};

// A structured command's document: the list of structures, or, when the command failed
// before it listed anything, one string element with its messages.
const OutputFrame &korvel_StructuredFrame();

// The whole run, one start-up for every command: its frame, channels, device table, the
// command, teardown. Returns the result.
int32_t korvel_Run(int argc, char **argv);

// The process exit status for a run result.
int korvel_ExitStatus(int32_t result);

#endif
