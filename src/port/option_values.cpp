/*
 * Turns option text into checked values and prints the refusal lines; the parsers print nothing
 * and leave the output untouched on refusal, so the caller decides when to report.
 */
#include "port/option_values.h"

#include <strings.h>

#include "frame/command_table.h"
#include "frame/print.h"

namespace {

void korvel_PrintBadValue(const CommandRow &command, char letter, const char *accepted) {
    const CommandOption *option = korvel_FindCommandOption(command, letter);
    // An option the command's row does not hold is shown with "?" as its long name.
    korvel_PrintLine("ERROR: Invalid value for option -%c|--%s; accepted values: %s", letter,
                     option != nullptr ? option->longName : "?", accepted);
}

} // namespace

bool korvel_ParseTrueFalse(const char *text, bool &value) {
    if (strcasecmp(text, "true") == 0) {
        value = true;
        return true;
    }
    if (strcasecmp(text, "false") == 0) {
        value = false;
        return true;
    }
    return false;
}

bool korvel_ParseVfId(const char *text, int32_t &value) {
    if (text[0] == '\0') {
        return false;
    }
    int64_t number = 0;
    for (const char *c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return false;
        }
        number = number * 10 + (*c - '0');
        // Checked after each digit, so the 64-bit number cannot overflow however long the text is:
        // 2147483647 passes, 2147483648 is refused at its last digit. Leading zeros are accepted,
        // so "007" gives 7.
        if (number > INT32_MAX) {
            return false;
        }
    }
    value = static_cast<int32_t>(number);
    return true;
}

void korvel_PrintBadTrueFalse(const CommandRow &command, char letter) {
    korvel_PrintBadValue(command, letter, "true, false (any letter case)");
}

void korvel_PrintBadVfId(const CommandRow &command, char letter) {
    korvel_PrintBadValue(command, letter, "a VF id in decimal digits, below the port's VF count");
}
