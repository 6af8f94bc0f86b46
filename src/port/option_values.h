// The checked values of the VF and loopback options: a switch is "true" or "false" in any
// letter case, a VF id is decimal digits. Anything else is refused with one line naming the
// option and what it accepts, before the command sends a request.
#ifndef KORVEL_PORT_OPTION_VALUES_H
#define KORVEL_PORT_OPTION_VALUES_H

#include <stdint.h>

struct CommandRow;

// Reads "true" or "false" (any letter case) into `value`; false for any other text.
bool korvel_ParseTrueFalse(const char *text, bool &value);

// Reads one or more decimal digits, at most INT32_MAX, into `value`; false for anything
// else (a sign, a blank, other characters, no digits, a larger number).
bool korvel_ParseVfId(const char *text, int32_t &value);

// The refusal lines: "ERROR: Invalid value for option -t|--trusted; accepted values: ...".
void korvel_PrintBadTrueFalse(const CommandRow &command, char letter);
void korvel_PrintBadVfId(const CommandRow &command, char letter);

#endif
