// Command-line options of one command, parsed with getopt over the shortened vector.
#ifndef KORVEL_FRAME_OPTIONS_H
#define KORVEL_FRAME_OPTIONS_H

struct CommandRow;

class CommandOptions {
  public:
    // Parses argv (argv[0] is the command name) with the row's getopt option string. A letter
    // outside the string, or one missing its value, counts as absent; the last value wins,
    // except that a placeholder value of an option that skips it leaves the earlier value.
    CommandOptions(int argc, char **argv, const CommandRow &command);
    // Nothing given: for a command that does not parse its command line.
    CommandOptions() = default;

    // Value of a letter that takes one, or null when it was not given.
    const char *value(char letter) const;
    // Whether a flag letter was given.
    bool flag(char letter) const;

  private:
    static int slot(char letter);

    const char *values_[128] = {};
    bool flags_[128] = {};
};

// Whether `value` is the placeholder "{<long name>}" that esxcli passes for the option
// `letter` of `command` when the administrator left it out.
bool korvel_IsOptionPlaceholder(const CommandRow &command, char letter, const char *value);

#endif
