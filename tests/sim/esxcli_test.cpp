// korvel-sim esxcli in esxcli's own grammar: the plugin descriptor's namespaces, commands and
// parameters, the command line its execute lines give the tool, and the errors esxcli gives
// before the tool runs.
#include "simhost_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace simtest {
namespace {

// A stand-in for korvelcli that records its arguments NUL-separated, so that a value with a
// line feed in it is seen as it arrived, and prints an empty esxcli document.
class ArgvRecorder {
  public:
    // The script and its record both live in the state's own folder, so recorders built on
    // different TempStates cannot mix their records.
    explicit ArgvRecorder(const TempState &state)
        : dir_(state.dir()), path_(dir_ + "/tool"), argv_(dir_ + "/argv") {
        // The loop runs over "$@", so the script's own path is not recorded and the first word
        // kept is the one after it. The redirect belongs to the whole loop: each run truncates the
        // old record, and a run without arguments still creates the file, which is what ran()
        // looks for. The doubled backslashes leave \000 and \n for the shell's printf to turn into
        // bytes.
        writeFile(path_, "#!/bin/sh\n"
                         "for a in \"$@\"; do printf '%s\\000' \"$a\"; done > \"" +
                             argv_ +
                             "\"\n"
                             "printf '<?xml version=\"1.0\"?><output xmlns:esxcli=\"acme\">\\n"
                             "<string>\\nran\\n</string>\\n</output>\\n'\n");
        // The simulator is given this path as its tool, and a script started by its path needs the
        // execute bit.
        chmod(path_.c_str(), 0755);
    }
    // The arguments after argv[0], or none when the tool did not run.
    std::vector<std::string> argv() const {
        // When the tool did not run there is no file, the stream starts out failed and the loop
        // below ends at once, which gives the empty result.
        std::ifstream in(argv_, std::ios::binary);
        std::vector<std::string> words;
        std::string word;
        // NUL ends each argument rather than standing between two, so the bytes a NUL b NUL give
        // exactly two words, with no extra one at the end. An argument of no length still gives a
        // word of its own.
        while (std::getline(in, word, '\0')) {
            words.push_back(word);
        }
        return words;
    }
    // Only the record's existence counts, not its content, so the answer covers everything since
    // the last forget().
    bool ran() const {
        struct stat st;
        return stat(argv_.c_str(), &st) == 0;
    }
    // The result is ignored on purpose: before the first run there is no record to remove, and
    // that is no error.
    void forget() const { std::remove(argv_.c_str()); }
    const std::string &path() const { return path_; }

  private:
    // The order matters: members are initialised as declared, and path_ and argv_ are both built
    // from dir_.
    std::string dir_, path_, argv_;
};

// Runs the simulator's esxcli with the recorder as its tool. The words are handed over as a list,
// one argument each, so a caller that needs spaces or line feeds inside a value passes the list
// itself instead of going through split().
Process esxcli(const TempState &state, const ArgvRecorder &tool,
               const std::vector<std::string> &words) {
    // Without this a command refused before the tool runs would still show the record of the call
    // before it, and both ran() and argv() would mislead.
    tool.forget();
    std::vector<std::string> args{"esxcli", "--tool", tool.path()};
    args.insert(args.end(), words.begin(), words.end());
    return sim(state, args);
}

// Cuts at white space only and knows no quotes: "-p a.pkg" gives two words, and a value with a
// space in it cannot be written this way.
std::vector<std::string> split(const std::string &spaced) {
    std::istringstream in(spaced);
    std::vector<std::string> words;
    std::string w;
    while (in >> w) {
        words.push_back(w);
    }
    return words;
}

// Every command as an administrator types it with only its required options, and the argv
// the tool must get: argv[2] the command, the placeholders for the three options the tool
// reads as "not given", nothing for any other option left out.
struct CommandCase {
    // Goes through split(), so each word here must be free of spaces.
    const char *typed;
    // As ArgvRecorder reads it back, without the script's path, so the command the tool sees as
    // argv[2] is at index 1 here.
    std::vector<std::string> argv;
};
// A command added to the descriptor needs a row here, or the comparison with descriptorCommands()
// fails. One command may have several rows, as korvel.module.diag.list has with and without -n,
// where the option left out adds no word at all.
const CommandCase kCommands[] = {
    {"korvel fec get -n vmnic0", {"esxcli", "korvel.fec.get", "-n", "vmnic0"}},
    {"korvel fec set -n vmnic0 -m rs-fec",
     {"esxcli", "korvel.fec.set", "-n", "vmnic0", "-m", "rs-fec"}},
    {"korvel fec list", {"esxcli", "korvel.fec.list"}},
    {"korvel fec AllowNoFECModulesInAuto on -n vmnic2",
     {"esxcli", "korvel.fec.AllowNoFECModulesInAuto.on", "-n", "vmnic2"}},
    {"korvel fec AllowNoFECModulesInAuto off -n vmnic2",
     {"esxcli", "korvel.fec.AllowNoFECModulesInAuto.off", "-n", "vmnic2"}},
    {"korvel admin link set -n vmnic0 -p enable",
     {"esxcli", "korvel.admin.link.set", "-n", "vmnic0", "-p", "enable"}},
    {"korvel admin link get -n vmnic0", {"esxcli", "korvel.admin.link.get", "-n", "vmnic0"}},
    {"korvel admin link list", {"esxcli", "korvel.admin.link.list"}},
    {"korvel module read -n vmnic2", {"esxcli", "korvel.module.read", "-n", "vmnic2"}},
    {"korvel module diag get -n vmnic2", {"esxcli", "korvel.module.diag.get", "-n", "vmnic2"}},
    {"korvel module diag list", {"esxcli", "korvel.module.diag.list"}},
    {"korvel module diag list -n vmnic6", {"esxcli", "korvel.module.diag.list", "-n", "vmnic6"}},
    {"korvel module lane list", {"esxcli", "korvel.module.lane.list"}},
    {"korvel module lane list -n vmnic2", {"esxcli", "korvel.module.lane.list", "-n", "vmnic2"}},
    {"korvel port list", {"esxcli", "korvel.port.list"}},
    {"korvel rss get -n vmnic0", {"esxcli", "korvel.rss.get", "-n", "vmnic0"}},
    {"korvel sriovnic vf set -n vmnic2 -v 1 -t true",
     {"esxcli", "korvel.sriovnic.vf.set", "-n", "vmnic2", "-v", "1", "-t", "true", "-s",
      "{spoofchk}"}},
    {"korvel sriovnic vf get -n vmnic2",
     {"esxcli", "korvel.sriovnic.vf.get", "-n", "vmnic2", "-v", "{vfid}"}},
    {"korvel misc vmdqlb -n vmnic0", {"esxcli", "korvel.misc.vmdqlb", "-n", "vmnic0"}},
    {"korvel qinq tpid set -n vmnic2 -s 88a8",
     {"esxcli", "korvel.qinq.tpid.set", "-n", "vmnic2", "-s", "88a8"}},
    {"korvel qinq tpid get -n vmnic2", {"esxcli", "korvel.qinq.tpid.get", "-n", "vmnic2"}},
    {"korvel pxq load -n vmnic2 -p comms.pkg",
     {"esxcli", "korvel.pxq.load", "-n", "vmnic2", "-p", "comms.pkg"}},
    {"korvel pxq rollback -n vmnic0", {"esxcli", "korvel.pxq.rollback", "-n", "vmnic0"}},
    {"korvel pxq list", {"esxcli", "korvel.pxq.list"}},
    {"korvel debug fw dump -n vmnic2",
     {"esxcli", "korvel.debug.fw.dump", "-n", "vmnic2", "-c", "{clusters}"}},
};

// Collects the command paths by pattern, not with an XML parser, so it sees only elements written
// exactly as <command path="...">, with that one attribute and double quotes. A descriptor that
// cannot be read gives an empty set, which the comparison with the table then reports.
std::set<std::string> descriptorCommands() {
    std::ifstream in(KORVEL_DESCRIPTOR_PATH);
    std::stringstream text;
    text << in.rdbuf();
    // The match iterators point into this string, so it has to be a named object that outlives the
    // loop; the same holds for the regex below.
    const std::string xml = text.str();
    std::set<std::string> paths;
    const std::regex command("<command path=\"([^\"]+)\">");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), command);
         it != std::sregex_iterator(); ++it) {
        // Group 1 is the path between the quotes, in dotted form such as korvel.fec.get, the same
        // form the tool gets.
        paths.insert((*it)[1]);
    }
    return paths;
}

TEST(EsxcliGrammar, EveryCommandOfTheDescriptorReachesTheToolWithItsPlaceholders) {
    // A set, so that several rows for one command count once, as in the set taken from the
    // descriptor.
    std::set<std::string> covered;
    TempState state;
    ArgvRecorder tool(state);
    for (const CommandCase &c : kCommands) {
        Process p = esxcli(state, tool, split(c.typed));
        EXPECT_EQ(p.status, 0) << c.typed << "\n" << p.err;
        // The recorder prints an XML document; only the text inside its string element is expected
        // here, without the line feed that follows the opening tag.
        EXPECT_EQ(p.out, "ran\n") << c.typed;
        EXPECT_EQ(tool.argv(), c.argv) << c.typed;
        covered.insert(c.argv[1]);
    }
    // Equality checks both ways: a descriptor command without a row fails, and so does a row whose
    // command the descriptor does not have.
    EXPECT_EQ(covered, descriptorCommands());
}

// The same command lines run the real tool on the demo host: each gets a document and text.
TEST(EsxcliGrammar, EveryCommandRunsTheToolOnTheDemoHost) {
    TempState state;
    for (const CommandCase &c : kCommands) {
        // The esxcli() helper always names the recorder as the tool, so the command line is put
        // together here with the real one.
        std::vector<std::string> args{"esxcli", "--tool", KORVELCLI_PATH};
        for (const std::string &w : split(c.typed)) {
            args.push_back(w);
        }
        Process p = sim(state, args);
        // The tool's own status is left open, since some of these commands may fail on the demo
        // host; what is required is some text on stdout and no usage error on stderr.
        EXPECT_NE(p.status, 125) << c.typed << "\n" << p.err;
        EXPECT_NE(p.out, "") << c.typed;
        EXPECT_EQ(p.err.find("Error:"), std::string::npos) << c.typed << "\n" << p.err;
    }
}

TEST(EsxcliGrammar, OptionalOptionsAppearOnlyWhenGivenInEveryForm) {
    TempState state;
    ArgvRecorder tool(state);
    // However an option is typed, long or short, with a space or with "=", the tool gets its short
    // form, and in a fixed order: "--clusters SW,LINK -n vmnic2" arrives as -n vmnic2 -c SW,LINK.
    // A value given replaces its placeholder, while a flag adds only its name. With -l alone the
    // {clusters} placeholder stays.
    const CommandCase cases[] = {
        {"korvel misc vmdqlb --vmnic vmnic0 -e false",
         {"esxcli", "korvel.misc.vmdqlb", "-n", "vmnic0", "-e", "false"}},
        {"korvel pxq load --vmnic=vmnic2 --package=a.pkg --force",
         {"esxcli", "korvel.pxq.load", "-n", "vmnic2", "-p", "a.pkg", "-f"}},
        {"korvel pxq rollback -n vmnic2 -f",
         {"esxcli", "korvel.pxq.rollback", "-n", "vmnic2", "-f"}},
        {"korvel debug fw dump -n vmnic2 -l",
         {"esxcli", "korvel.debug.fw.dump", "-n", "vmnic2", "-c", "{clusters}", "-l"}},
        {"korvel debug fw dump --clusters SW,LINK -n vmnic2",
         {"esxcli", "korvel.debug.fw.dump", "-n", "vmnic2", "-c", "SW,LINK"}},
        {"korvel sriovnic vf set -n vmnic2 --vfid 3 --trusted false --spoofchk true",
         {"esxcli", "korvel.sriovnic.vf.set", "-n", "vmnic2", "-v", "3", "-t", "false", "-s",
          "true"}},
        {"korvel sriovnic vf get -v 7 -n vmnic2",
         {"esxcli", "korvel.sriovnic.vf.get", "-n", "vmnic2", "-v", "7"}},
    };
    for (const CommandCase &c : cases) {
        Process p = esxcli(state, tool, split(c.typed));
        EXPECT_EQ(p.status, 0) << c.typed << "\n" << p.err;
        EXPECT_EQ(tool.argv(), c.argv) << c.typed;
    }
}

TEST(EsxcliGrammar, UsageErrorsStopBeforeTheTool) {
    TempState state;
    ArgvRecorder tool(state);
    // The usage text belongs to the deepest level that was recognised: "korvel fek" stops at
    // korvel and shows its usage, "korvel fec show" shows that of korvel fec, and an error in an
    // option shows the command's own. The last three rows separate a value joined to a flag, which
    // is an error of the flag, from a word after it, which is an argument the command does not
    // take.
    const struct {
        const char *typed;
        const char *error;
        const char *usage;
    } cases[] = {
        {"korvel fek get -n vmnic0", "Error: Unknown command or namespace korvel fek\n",
         "Usage: esxcli korvel {cmd}"},
        {"korvel fec show -n vmnic0", "Error: Unknown command or namespace korvel fec show\n",
         "Usage: esxcli korvel fec {cmd}"},
        {"korvel.fec.get -n vmnic0", "Error: Unknown command or namespace korvel fec get (",
         "Usage: esxcli {cmd}"},
        {"korvel fec -n vmnic0", "Error: Missing command in namespace korvel fec\n",
         "Usage: esxcli korvel fec {cmd}"},
        {"korvel fec get", "Error: Missing required parameter -n|--vmnic\n",
         "Usage: esxcli korvel fec get [cmd options]"},
        {"korvel fec set -n vmnic0", "Error: Missing required parameter -m|--mode\n",
         "Cmd options:\n  -n|--vmnic=<str>"},
        // A VF's trust changes only on the VF named.
        {"korvel sriovnic vf set -n vmnic2 -t true",
         "Error: Missing required parameter -v|--vfid\n", "Usage: esxcli korvel sriovnic vf set"},
        {"korvel fec get -n vmnic0 --nic vmnic1", "Error: Invalid option --nic\n",
         "Usage: esxcli korvel fec get"},
        {"korvel fec get -n vmnic0 -x 1", "Error: Invalid option -x\n",
         "Usage: esxcli korvel fec get"},
        {"korvel fec get -n", "Error: Missing value for option -n|--vmnic\n", "Cmd options:"},
        {"korvel fec get -n vmnic0 -n vmnic1", "Error: Option -n|--vmnic is given more than once\n",
         "Cmd options:"},
        {"korvel fec get -n vmnic0 extra", "Error: Unexpected argument 'extra'\n", "Cmd options:"},
        {"korvel pxq load -n vmnic2 -p a --force=yes",
         "Error: Option -f|--force is a flag and takes no value\n",
         "Usage: esxcli korvel pxq load"},
        {"korvel pxq load -n vmnic2 -p a -f=yes",
         "Error: Option -f|--force is a flag and takes no value\n",
         "Usage: esxcli korvel pxq load"},
        {"korvel pxq load -n vmnic2 -p a -f yes", "Error: Unexpected argument 'yes'\n",
         "Usage: esxcli korvel pxq load"},
    };
    for (const auto &c : cases) {
        Process p = esxcli(state, tool, split(c.typed));
        EXPECT_EQ(p.status, 1) << c.typed;
        // rfind with position 0 can match only at the start, so the error has to be the first
        // thing on stderr; the usage may follow anywhere after it.
        EXPECT_EQ(p.err.rfind(c.error, 0), 0u) << c.typed << "\n" << p.err;
        EXPECT_NE(p.err.find(c.usage), std::string::npos) << c.typed << "\n" << p.err;
        EXPECT_FALSE(tool.ran()) << c.typed;
    }
}

TEST(EsxcliGrammar, NamespacesListWhatIsBelowAndHelpShowsTheOptions) {
    TempState state;
    ArgvRecorder tool(state);
    // A namespace typed alone is a question, answered on stdout with status 0. With an option
    // after it, as in "korvel fec -n vmnic0", it is an error for the missing command.
    Process top = esxcli(state, tool, {"korvel"});
    EXPECT_EQ(top.status, 0) << top.err;
    EXPECT_EQ(
        top.out.rfind("Usage: esxcli korvel {cmd} [cmd options]\n\nAvailable Namespaces:\n", 0), 0u)
        << top.out;
    for (const char *child :
         {"fec", "admin", "module", "rss", "sriovnic", "misc", "qinq", "pxq", "debug"}) {
        // The line feed and two spaces tie the match to the start of an entry, and the space after
        // the name keeps a longer name with the same beginning from passing for it.
        EXPECT_NE(top.out.find("\n  " + std::string(child) + " "), std::string::npos) << child;
    }
    // Everything directly below korvel is a namespace, so the heading for commands must be left
    // out rather than shown with nothing under it.
    EXPECT_EQ(top.out.find("Available Commands"), std::string::npos);

    Process fec = esxcli(state, tool, {"korvel", "fec"});
    EXPECT_EQ(fec.status, 0);
    // This level has both kinds of children: a nested namespace, whose line ends right after its
    // name, and commands such as get.
    EXPECT_NE(fec.out.find("Available Namespaces:\n  AllowNoFECModulesInAuto\n"), std::string::npos)
        << fec.out;
    EXPECT_NE(fec.out.find("Available Commands:\n  get "), std::string::npos) << fec.out;

    // Here --help comes before the check for required options: the same line without it lacks
    // -v|--vfid and would be refused.
    Process help = esxcli(state, tool, {"korvel", "sriovnic", "vf", "set", "-n", "x", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(
        help.out.rfind("Usage: esxcli korvel sriovnic vf set [cmd options]\n\nDescription:\n", 0),
        0u)
        << help.out;
    for (const char *option : {"  -n|--vmnic=<str>", "  -v|--vfid=<str>", "  -t|--trusted=<str>",
                               "  -s|--spoofchk=<str>"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option << "\n" << help.out;
    }
    Process flags = esxcli(state, tool, {"korvel", "pxq", "load", "--help"});
    // A flag is listed without "=<str>", which sets it apart from the options above that take a
    // value.
    EXPECT_NE(flags.out.find("  -f|--force   "), std::string::npos) << flags.out;
    EXPECT_FALSE(tool.ran());
}

TEST(EsxcliGrammar, AnyValueReachesTheToolIntactOrIsRefused) {
    TempState state;
    ArgvRecorder tool(state);
    // Each value is awkward for some layer between the command line and the tool: quotes and shell
    // syntax, the descriptor's own $val and $if forms, a placeholder's text, bytes that are not
    // UTF-8, sheer length. "-n" shows that the word after an option is its value even when it
    // looks like an option.
    const std::string values[] = {"two words",
                                  "it's",
                                  "'",
                                  "\"quoted\"",
                                  "line\nfeed",
                                  "",
                                  "\xff\xfe not UTF-8",
                                  "$val{vmnic}",
                                  "$if{mode, -x}",
                                  "; rm -rf /",
                                  "$(reboot)",
                                  "`id`",
                                  "-n",
                                  "{vfid}",
                                  std::string(100000, 'a')};
    for (const std::string &value : values) {
        // The value goes in twice, after a short and after a long option, and is passed as a list
        // because split() would break "two words" apart.
        Process p = esxcli(state, tool, {"korvel", "fec", "set", "-n", value, "--mode", value});
        EXPECT_EQ(p.status, 0) << value << "\n" << p.err;
        // Exact equality shows that nothing was expanded, quoted, trimmed or cut on the way, for
        // both copies.
        EXPECT_EQ(tool.argv(),
                  (std::vector<std::string>{"esxcli", "korvel.fec.set", "-n", value, "-m", value}))
            << value;
    }
}

TEST(EsxcliGrammar, MissingOrDamagedDescriptorGivesOneMessage) {
    TempState state;
    ArgvRecorder tool(state);
    // Most damaged cases are made from the real descriptor with one thing changed, so the message
    // can only come from that change.
    const std::string good = readFile(KORVEL_DESCRIPTOR_PATH);
    const std::string path = state.dir() + "/korvel.xml";
    // If a pattern stops matching the real descriptor, regex_replace returns the text unchanged,
    // the command succeeds and the status check fails, so such a row cannot pass unnoticed. In the
    // replacement '$val{mood}' the dollar sign stands for itself, because no format sequence
    // begins with $v.
    const struct {
        std::string content;
        const char *message;
    } cases[] = {
        {"", "is damaged: line 1"},
        {good.substr(0, good.size() / 2), "is damaged: line"},
        {"<plugin><commands/></plugin>",
         "the root element is not <plugin> in the esxcli namespace"},
        {std::regex_replace(good, std::regex("'\\$val\\{mode\\}'"), "'$val{mood}'"),
         "names $val{mood}, which is no parameter"},
        {std::regex_replace(good, std::regex("type=\"flag\""), "type=\"bool\""),
         "type \"bool\" (known: string, flag)"},
        {std::regex_replace(good, std::regex("<namespace path=\"korvel.fec\">"),
                            "<namespace path=\"korvel.feck\">"),
         "command korvel.fec.get is in no namespace"},
    };
    for (const auto &c : cases) {
        writeFile(path, c.content);
        // Calls sim() directly because --descriptor is an option of esxcli itself and stands
        // before the namespaces. No case may start the tool, so the record is never there and
        // needs no forget().
        Process p = sim(state, {"esxcli", "--tool", tool.path(), "--descriptor", path, "korvel",
                                "fec", "list"});
        EXPECT_EQ(p.status, 1) << c.message;
        // The message must name the file that was given, not only say what is wrong with it.
        EXPECT_NE(p.err.find("the esxcli plugin descriptor " + path), std::string::npos) << p.err;
        EXPECT_NE(p.err.find(c.message), std::string::npos) << c.message << "\n" << p.err;
        // Exactly one line feed means a single line, with no usage text after it as the errors in
        // the command line have.
        EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << p.err;
        EXPECT_FALSE(tool.ran());
    }
    // No --tool is given: the descriptor is read first, and the command ends there.
    Process missing = sim(state, {"esxcli", "--descriptor", state.dir() + "/none.xml", "korvel"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot read the esxcli plugin descriptor"), std::string::npos);
}

// What is no descriptor file is refused at once, in one line, whatever its kind: nothing is
// waited on (a FIFO without a writer), and nothing is read past the bound (a device that
// never ends, a file whose size says 0).
TEST(EsxcliGrammar, DescriptorOfAnyFileKindIsRefusedAtOnceInOneLine) {
    TempState state;
    ArgvRecorder tool(state);
    const std::string fifo = state.dir() + "/fifo";
    // ASSERT, not EXPECT, because the cases below would test something else if the FIFO or the
    // folder did not exist.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string folder = state.dir() + "/folder";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string sparse = state.dir() + "/sparse.xml";
    writeFile(sparse, "");
    // Grows the file to 5 GiB without writing any data, far above the 4 MiB bound and beyond what
    // 32 bits can hold. The LL is needed, as 5 << 30 does not fit an int.
    ASSERT_EQ(truncate(sparse.c_str(), 5LL << 30), 0);
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {"/dev/zero", "the esxcli plugin descriptor /dev/zero is not a regular file"},
        {fifo, "the esxcli plugin descriptor " + fifo + " is not a regular file"},
        {folder, "the esxcli plugin descriptor " + folder + " is a folder"},
        {"/proc/self/status", "the esxcli plugin descriptor /proc/self/status is damaged: line 1"},
        {sparse,
         "the esxcli plugin descriptor " + sparse + " is no descriptor (larger than 4 MiB)"},
    };
    for (const auto &c : cases) {
        Process p = run({KORVEL_SIM_PATH, "--state", state.path(), "esxcli", "--tool", tool.path(),
                         "--descriptor", c.path, "korvel", "fec", "list"},
                        {}, 20);
        EXPECT_EQ(p.status, 1) << c.path;
        // The whole message is expected at the start of stderr, after the program's name, so no
        // other output may come before it.
        EXPECT_EQ(p.err.rfind("korvel-sim: " + c.message, 0), 0u) << p.err;
        EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << p.err;
        EXPECT_FALSE(tool.ran()) << c.path;
    }
}

// "--" ends esxcli's own options, as on a host: the namespaces follow it. After a command it
// ends the command's options, and a command takes no other words.
TEST(EsxcliGrammar, DoubleDashEndsTheOptions) {
    TempState state;
    ArgvRecorder tool(state);
    // Four of the command lines below must give these same arguments, which shows that "--" itself
    // never reaches the tool.
    const std::vector<std::string> fecGet = {"esxcli", "korvel.fec.get", "-n", "vmnic0"};
    // The dotted command is accepted here only because --raw comes before it; without that option
    // the usage test expects the same word to be refused.
    const struct {
        const char *typed;
        std::vector<std::string> argv;
    } runs[] = {
        {"-- korvel fec list", {"esxcli", "korvel.fec.list"}},
        {"--formatter=xml -- korvel fec get -n vmnic0", fecGet},
        {"korvel fec get -n vmnic0 --", fecGet},
        {"-- korvel fec get --vmnic vmnic0 --", fecGet},
        {"--raw -- korvel.fec.get -n vmnic0", fecGet},
    };
    for (const auto &c : runs) {
        Process p = esxcli(state, tool, split(c.typed));
        EXPECT_EQ(p.status, 0) << c.typed << "\n" << p.err;
        EXPECT_EQ(tool.argv(), c.argv) << c.typed;
    }
    // After the command's "--" even "-n" is a plain word, and so an argument too many. Before the
    // namespaces only the first "--" is special: "-n" after it is looked up as a namespace, and so
    // is a second "--" that follows korvel.
    const struct {
        const char *typed;
        const char *error;
    } errors[] = {
        {"korvel fec get -- -n vmnic0", "Error: Unexpected argument '-n'\n"},
        {"korvel fec get -n vmnic0 -- extra", "Error: Unexpected argument 'extra'\n"},
        {"-- -n vmnic0", "Error: Unknown command or namespace -n\n"},
        {"-- korvel -- fec list", "Error: Unknown command or namespace korvel --\n"},
    };
    for (const auto &c : errors) {
        Process p = esxcli(state, tool, split(c.typed));
        EXPECT_EQ(p.status, 1) << c.typed;
        EXPECT_EQ(p.err.rfind(c.error, 0), 0u) << c.typed << "\n" << p.err;
        EXPECT_FALSE(tool.ran()) << c.typed;
    }
}

// A folder of the simulated host that cannot be made (a file where it should be) is reported
// by the one command that uses it; every other command runs.
TEST(EsxcliGrammar, BrokenHostFolderStopsOnlyTheCommandThatUsesIt) {
    // The test needs folders bound at fixed host paths, which not every machine or account allows.
    // The probe finds that out first, so the test is skipped there instead of failing.
    Process probe = run({KORVEL_HOSTROOT_PATH, "--probe"});
    if (probe.status != 0) {
        GTEST_SKIP() << "cannot bind folders at fixed host paths here: " << probe.err;
    }
    // folder is relative to the state's folder, and target is the fixed path where the tool sees
    // it. The dotted command appears in the message, while user is what is typed. Each list of
    // others includes the command that needs the other row's folder, to show that one broken
    // folder does not affect the other.
    const struct {
        const char *folder;
        const char *target;
        const char *command; // the one that needs it, and as typed
        const char *user;
        std::vector<const char *> others;
    } cases[] = {
        {"host.dumps",
         "/scratch/core",
         "korvel.debug.fw.dump",
         "korvel debug fw dump -n vmnic2 -c SW",
         {"korvel fec list", "korvel fec get -n vmnic0", "korvel pxq list",
          "korvel pxq load -n vmnic2 -p comms.pkg"}},
        {"host.store/solq",
         "/store/vorka/solq/pxq",
         "korvel.pxq.load",
         "korvel pxq load -n vmnic2 -p comms.pkg",
         {"korvel fec list", "korvel pxq list", "korvel debug fw dump -n vmnic2 -c SW"}},
    };
    // A file in the folder's place, or a link to a folder elsewhere: binding the link would
    // let the tool write through it.
    for (const bool linked : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.folder) + (linked ? " linked" : " a file"));
            // Fresh for each of the four rounds, so a file or link put in place by one round, or a
            // folder made by its commands, is not there in the next.
            TempState state;
            TempState elsewhere;
            // Has to be set again in every round, since it names the current state's path; the
            // last argument makes it replace the value of the round before.
            setenv("KORVEL_SIMHOST", state.path().c_str(), 1);
            ArgvRecorder tool(state);
            const std::string folder = state.dir() + "/" + c.folder;
            // Only the parent is made. For host.store/solq that is host.store; for host.dumps it
            // is the state's own folder, which is already there. The last part has to stay free
            // for the file or the link.
            std::filesystem::create_directories(std::filesystem::path(folder).parent_path());
            if (linked) {
                // The link leads to a real folder, so a check that follows links would take it for
                // a good one; the command must notice the link itself.
                ASSERT_EQ(symlink(elsewhere.dir().c_str(), folder.c_str()), 0);
            } else {
                writeFile(folder, "not a folder");
            }
            // These run while the broken folder is in place, and ran() shows that they got as far
            // as the tool and did not merely end with status 0.
            for (const char *other : c.others) {
                Process p = esxcli(state, tool, split(other));
                EXPECT_EQ(p.status, 0) << other << "\n" << p.err;
                EXPECT_TRUE(tool.ran()) << other;
            }
            Process p = esxcli(state, tool, split(c.user));
            EXPECT_EQ(p.status, 1) << p.err;
            // All of stderr is compared, not just its start: one line with the command, the
            // folder, the place it is bound at and the reason, which differs between a link and
            // any other thing in the way.
            EXPECT_EQ(p.err, "korvel-sim: esxcli: " + std::string(c.command) +
                                 " needs the simulated host's folder " + folder + " (bound at " +
                                 c.target + "), which cannot be made: " +
                                 (linked ? "a symbolic link is in its place, and the simulated "
                                           "host writes only into folders of its own\n"
                                         : "something other than a folder is in its place\n"));
            EXPECT_FALSE(tool.ran());
            // Nothing was written through the link. In the rounds with a plain file nothing leads
            // to this folder, so there it is empty anyway.
            EXPECT_TRUE(std::filesystem::is_empty(elsewhere.dir()));
        }
    }
}

// The real tool on the demo host, in esxcli's grammar.
TEST(EsxcliGrammar, TheToolAnswersInEsxcliGrammar) {
    TempState state;
    // Without -v the tool gets the {vfid} placeholder, reads it as not given and lists the VFs, so
    // rows for both 0 and 1 are expected under the heading.
    Process vfs = sim(state, {"esxcli", "--tool", KORVELCLI_PATH, "korvel", "sriovnic", "vf", "get",
                              "-n", "vmnic2"});
    EXPECT_EQ(vfs.status, 0) << vfs.err;
    EXPECT_EQ(vfs.out.rfind(
                  "\nVF ID\t\tTrusted\t\tSpoof Check\n-----\t\t-------\t\t-----------\n0\t\t", 0),
              0u)
        << vfs.out;
    EXPECT_NE(vfs.out.find("\n1\t\t"), std::string::npos) << vfs.out;

    // With the XML formatter the tool's document is printed as it is instead of its text alone.
    // The exact comparison of stdout also shows that what --debug adds goes to stderr only.
    Process xml = sim(state, {"esxcli", "--tool", KORVELCLI_PATH, "--formatter=xml", "--debug",
                              "korvel", "fec", "get", "--vmnic=vmnic0"});
    EXPECT_EQ(xml.status, 0);
    EXPECT_EQ(xml.out, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                       "<output xmlns=\"http://www.vmware.com/Products/ESX/5.0/esxcli\">\n"
                       "<root>\n   <string>\nRequested FEC Mode: Auto-FEC FEC Mode: RS-FEC\n"
                       "</string>\n</root>\n</output>\n");
    // The debug line shows the command as it is run, each word in single quotes, with
    // --vmnic=vmnic0 already turned into -n vmnic0. KORVELCLI_PATH is joined to the text around it
    // by the compiler, so it has to be a string literal.
    EXPECT_NE(xml.err.find("korvel-sim: running '" KORVELCLI_PATH
                           "' 'esxcli' 'korvel.fec.get' '-n' 'vmnic0'\n"),
              std::string::npos)
        << xml.err;
}

} // namespace
} // namespace simtest
