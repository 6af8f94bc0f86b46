// Messages and checks that every single-port command shares.
#ifndef KORVEL_FRAME_COMMAND_CHECKS_H
#define KORVEL_FRAME_COMMAND_CHECKS_H

#include <stdint.h>

#include "channel/channel.h"

// The line "ERROR: Missing parameter input".
void korvel_PrintMissingParameter();

// "ERROR: Device %s is not supported!\n" with the name given by -n.
void korvel_PrintDeviceUnsupported(const char *vmnic);

// Looks the port up and checks its family; returns the row, or -1 after the message (the
// lookup's own message when not found, `printUnsupported` for a family not accepted).
int32_t
korvel_FindCommandPort(const char *vmnic, int32_t deviceCount, FamilySet accepted,
                       void (*printUnsupported)(const char *vmnic) = korvel_PrintDeviceUnsupported);

struct CommandCall;

// A list command's walk: the structures of every port in the command's families, or of the
// -n port alone (after the lookup's message and -1 when there is none), in one list.
int32_t korvel_ListPorts(const CommandCall &call, void (*listPort)(int32_t row));

#endif
