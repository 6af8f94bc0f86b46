/*
 * Turns a command line into two arrays indexed by the option letter's character code, one for
 * values and one for presence, which value() and flag() read. Placeholder values are dropped
 * during parsing for options marked to skip them.
 */
#include "frame/options.h"

#include <string.h>
#include <unistd.h>

#include "frame/command_table.h"

CommandOptions::CommandOptions(int argc, char **argv, const CommandRow &command) {
    int letter;
    while ((letter = getopt(argc, argv, korvel_OptionString(command))) != -1) {
        int index = slot(static_cast<char>(letter));
        if (letter == '?' || letter == ':' || index < 0) {
            continue;
        }
        const CommandOption *option = korvel_FindCommandOption(command, static_cast<char>(letter));
        if (option != nullptr && option->skipPlaceholder &&
            korvel_IsOptionPlaceholder(command, option->letter, optarg)) {
            continue;
        }
        // Only the pointer is kept, so the argument strings must outlive this object.
        values_[index] = optarg;
        flags_[index] = true;
    }
}

int CommandOptions::slot(char letter) {
    // Through unsigned char, a negative char becomes 128 or more and is refused instead of
    // indexing before the arrays.
    int index = static_cast<unsigned char>(letter);
    return index < 128 ? index : -1;
}

const char *CommandOptions::value(char letter) const {
    int index = slot(letter);
    return index < 0 ? nullptr : values_[index];
}

bool CommandOptions::flag(char letter) const {
    int index = slot(letter);
    return index >= 0 && flags_[index];
}

bool korvel_IsOptionPlaceholder(const CommandRow &command, char letter, const char *value) {
    const CommandOption *option = korvel_FindCommandOption(command, letter);
    if (option == nullptr || option->absent != WhenAbsent::kPlaceholder || value == nullptr) {
        return false;
    }
    const size_t length = strlen(option->longName);
    // For the long name "vmnic", length is 5 and only "{vmnic}" matches, with '}' at 6 and the NUL
    // at 7. The tests run left to right, so no byte past the end of a shorter value is read.
    return value[0] == '{' && strncmp(value + 1, option->longName, length) == 0 &&
           value[length + 1] == '}' && value[length + 2] == '\0';
}
