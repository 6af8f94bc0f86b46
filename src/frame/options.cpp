#include "frame/options.h"

#include <unistd.h>

CommandOptions::CommandOptions(int argc, char **argv, const char *optionString) {
    int letter;
    while ((letter = getopt(argc, argv, optionString)) != -1) {
        int index = slot(static_cast<char>(letter));
        if (letter == '?' || letter == ':' || index < 0) {
            continue;
        }
        values_[index] = optarg;
        flags_[index] = true;
    }
}

int CommandOptions::slot(char letter) {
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
