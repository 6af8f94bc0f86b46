// Command-line options of one command, parsed with getopt over the shortened vector.
#ifndef KORVEL_FRAME_OPTIONS_H
#define KORVEL_FRAME_OPTIONS_H

class CommandOptions {
  public:
    // Parses argv (argv[0] is the command name) with a getopt option string. A letter
    // outside the string, or one missing its value, counts as absent; the last value wins.
    CommandOptions(int argc, char **argv, const char *optionString);

    // Value of a letter that takes one, or null when it was not given.
    const char *value(char letter) const;
    // Whether a flag letter was given.
    bool flag(char letter) const;

  private:
    static int slot(char letter);

    const char *values_[128] = {};
    bool flags_[128] = {};
};

#endif
