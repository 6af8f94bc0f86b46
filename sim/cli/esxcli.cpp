// esxcli: runs korvelcli the way the host's esxcli does and shows what an administrator sees,
// the text of the document's string element.
#include "cli/cli.h"

#include "cli/dump_run.h"
#include "cli/esxcli_format.h"
#include "cli/plugin_descriptor.h"
#include "frame/command_catalogue.h"
#include "hostfs/hostroot.h"
#include "state/state_file.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace ksim {

namespace {

// What esxcli puts in argv[1]; the tool never looks at it.
constexpr const char *kPlaceholder = "esxcli";
// Exit status when the tool's output is no esxcli document.
constexpr int kBadDocumentStatus = 125;

std::string folderOfSelf() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        throw UsageError("cannot find korvel-sim's own folder; give the tool with --tool");
    }
    std::string self(path, static_cast<size_t>(n));
    return self.substr(0, self.rfind('/'));
}

std::string absolutePath(const std::string &path) {
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        throw UsageError(std::string("cannot read the current folder: ") + std::strerror(errno));
    }
    return std::string(cwd) + "/" + path;
}

// Where the tool reads packages and writes dumps on a real host; bound here to the simulated
// host's own folders so that a demo never touches the machine's /store or /scratch. Each is
// needed only by the commands that the command catalogue says use it: a folder that cannot
// be made (a file where host.dumps should be) is reported by those commands alone, and the
// others run with an empty folder in its place.
struct FixedFolder {
    std::string target;
    HostFolder kind;
    const DriverFamilyRow *store; // whose package store it is; null: the dump folder
};

// The package store of every family that holds packages, then the dump folder.
std::vector<FixedFolder> fixedFolders() {
    std::vector<FixedFolder> folders;
    for (const DriverFamilyRow &family : kDriverFamilies) {
        if (family.store.directory != nullptr) {
            std::string target = family.store.directory;
            target.pop_back(); // the trailing slash
            folders.push_back({target, HostFolder::kPackageStore, &family});
        }
    }
    folders.push_back({"/scratch/core", HostFolder::kDumpFolder, nullptr});
    return folders;
}

// The host folder a command of the tool uses; none for a name the tool does not know.
HostFolder folderOf(const std::string &command) {
    const CommandRow *row = korvel_FindCatalogueCommand(command.c_str());
    return row != nullptr ? row->folder : HostFolder::kNone;
}

// The folder made when it is missing; "" when it is there or made, else why it cannot be. A
// folder linked elsewhere is one it cannot be: a bind would write through the link.
std::string makeFolder(const std::string &state, const std::string &path) {
    try {
        makeHostFolder(state, path);
    } catch (const std::exception &e) {
        return e.what();
    }
    return "";
}

std::vector<HostPath> hostFolders(const std::string &command, const std::string &state) {
    std::vector<HostPath> paths;
    for (const FixedFolder &f : fixedFolders()) {
        const std::string source =
            f.store != nullptr ? packageStoreFolder(state, f.store->driver) : dumpFolder(state);
        const std::string problem = makeFolder(state, source);
        if (problem.empty()) {
            paths.push_back({f.target, source, ""});
        } else if (folderOf(command) == f.kind) {
            throw UsageError("esxcli: " + command + " needs the simulated host's folder " + source +
                             " (bound at " + f.target + "), which cannot be made: " + problem);
        } else {
            paths.push_back({f.target, "", "size=4k,mode=0755"});
        }
    }
    return paths;
}

// The folders when this machine can bind them; an empty list when it cannot and the command
// does not need them.
std::vector<HostPath> foldersForCommand(const std::string &command, const std::string &state) {
    std::string why;
    if (hostPathsAvailable(why)) {
        return hostFolders(command, state);
    }
    if (folderOf(command) != HostFolder::kNone) {
        throw UsageError("esxcli: " + command +
                         " uses /store/vorka and /scratch/core, which korvel-sim binds to "
                         "the simulated host's own folders in a private mount namespace; "
                         "that is not possible here (" +
                         why +
                         "). Run korvel-sim as root, or allow unprivileged user "
                         "namespaces.");
    }
    return {};
}

struct Run {
    std::string output;
    int waitStatus = 0;
};

void readAll(int fd, std::string &into) {
    char chunk[65536];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        into.append(chunk, static_cast<size_t>(n));
    }
}

// argv[0] the tool, then argv[1], argv[2] the command and its options, untouched;
// KORVEL_SIMHOST names the host state. Standard error is the tool's own.
Run runTool(const std::string &tool, const std::string &argv1, const std::vector<std::string> &args,
            const std::string &state, const std::vector<HostPath> &folders) {
    std::vector<std::string> words{tool, argv1};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words) {
        argv.push_back(&w[0]);
    }
    argv.push_back(nullptr);

    int out[2];
    int execError[2]; // closed by a successful exec; carries errno when exec fails
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(execError, O_CLOEXEC) != 0) {
        throw UsageError(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        throw UsageError(std::string("cannot start the tool: ") + std::strerror(errno));
    }
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        setenv("KORVEL_SIMHOST", state.c_str(), 1);
        std::string error;
        if (!folders.empty() && !enterHostPaths(folders, error)) {
            std::fprintf(stderr, "korvel-sim: %s\n", error.c_str());
            _exit(126);
        }
        execv(tool.c_str(), argv.data());
        int err = errno;
        ssize_t ignored = write(execError[1], &err, sizeof err);
        (void)ignored;
        _exit(127);
    }
    close(out[1]);
    close(execError[1]);
    Run run;
    readAll(out[0], run.output);
    close(out[0]);
    int err = 0;
    const bool execFailed = read(execError[0], &err, sizeof err) == sizeof err;
    close(execError[0]);
    while (waitpid(pid, &run.waitStatus, 0) < 0 && errno == EINTR) {
    }
    if (execFailed && err == E2BIG) {
        throw UsageError("esxcli: the command line is longer than this system lets a program "
                         "be started with; the tool was not run");
    }
    if (execFailed) {
        throw UsageError("cannot run " + tool + ": " + std::strerror(err) +
                         " (build korvelcli, or give it with --tool)");
    }
    return run;
}

void showRaw(const std::string &output) {
    std::fprintf(stderr, "---- raw output (%zu bytes) ----\n", output.size());
    std::fwrite(output.data(), 1, output.size(), stderr);
    if (!output.empty() && output.back() != '\n') {
        std::fputc('\n', stderr);
    }
    std::fprintf(stderr, "---- end of raw output ----\n");
}

// What korvel-sim esxcli was asked, besides the esxcli words.
struct EsxcliOptions {
    std::string tool;
    std::string descriptor;
    std::string formatter; // empty: the command's own (the text, or its table)
    bool raw = false;
    bool debug = false;
};

// Exit status of an esxcli usage error: the tool is not run.
constexpr int kUsageStatus = 1;

std::string spaced(const std::string &dotted) {
    std::string out = dotted;
    for (char &c : out) {
        if (c == '.') {
            c = ' ';
        }
    }
    return out;
}

std::string lastName(const std::string &dotted) {
    const size_t dot = dotted.rfind('.');
    return dot == std::string::npos ? dotted : dotted.substr(dot + 1);
}

std::string parent(const std::string &dotted) {
    const size_t dot = dotted.rfind('.');
    return dot == std::string::npos ? "" : dotted.substr(0, dot);
}

void printRow(std::FILE *out, const std::string &name, const std::string &description) {
    if (name.size() < 22) {
        std::fprintf(out, "  %-22s%s\n", name.c_str(), description.c_str());
    } else {
        std::fprintf(out, "  %s\n  %-22s%s\n", name.c_str(), "", description.c_str());
    }
}

// What esxcli prints for a namespace: the namespaces and commands right below it.
void printNamespaceUsage(std::FILE *out, const PluginDescriptor &d, const std::string &path) {
    std::fprintf(out, "Usage: esxcli %s%s{cmd} [cmd options]\n", spaced(path).c_str(),
                 path.empty() ? "" : " ");
    bool header = false;
    for (const PluginNamespace &n : d.namespaces) {
        if (parent(n.path) == path) {
            if (!header) {
                std::fprintf(out, "\nAvailable Namespaces:\n");
                header = true;
            }
            printRow(out, lastName(n.path), n.description);
        }
    }
    header = false;
    for (const PluginCommand &c : d.commands) {
        if (parent(c.path) == path) {
            if (!header) {
                std::fprintf(out, "\nAvailable Commands:\n");
                header = true;
            }
            printRow(out, lastName(c.path), c.description);
        }
    }
}

std::string optionName(const PluginParameter &p) {
    return (p.shortName != '\0' ? std::string("-") + p.shortName + "|" : std::string()) + "--" +
           p.name;
}

void printCommandUsage(std::FILE *out, const PluginCommand &c) {
    std::fprintf(out, "Usage: esxcli %s [cmd options]\n\nDescription:\n", spaced(c.path).c_str());
    printRow(out, lastName(c.path), c.description);
    std::fprintf(out, "\nCmd options:\n");
    for (const PluginParameter &p : c.parameters) {
        printRow(out, optionName(p) + (p.flag ? "" : "=<str>"),
                 p.description + (p.required ? " (required)" : ""));
    }
}

// An esxcli usage error: the message, then the usage of what was reached.
struct EsxcliError {
    std::string message;
    const PluginCommand *command = nullptr;
    std::string namespacePath;
};

int reportUsageError(const PluginDescriptor &d, const EsxcliError &e) {
    std::fprintf(stderr, "Error: %s\n", e.message.c_str());
    if (e.command != nullptr) {
        printCommandUsage(stderr, *e.command);
    } else {
        printNamespaceUsage(stderr, d, e.namespacePath);
    }
    return kUsageStatus;
}

// The parameters of the words after the command, in esxcli's grammar: -x VALUE,
// --name VALUE or --name=VALUE; a flag takes no value. Sets `help` for --help.
GivenParameters parseParameters(const PluginCommand &c, const std::vector<std::string> &words,
                                size_t at, bool &help) {
    GivenParameters given;
    for (; at < words.size(); ++at) {
        const std::string &w = words[at];
        if (w == "--help" || w == "-?") {
            help = true;
            return given;
        }
        // The end of the options: a command takes no other words.
        if (w == "--") {
            if (at + 1 < words.size()) {
                throw EsxcliError{"Unexpected argument '" + words[at + 1] + "'", &c, ""};
            }
            break;
        }
        const PluginParameter *p = nullptr;
        bool inlineValue = false;
        std::string value;
        if (w.size() > 2 && w.compare(0, 2, "--") == 0) {
            const size_t equals = w.find('=');
            p = c.byName(w.substr(2, equals == std::string::npos ? std::string::npos : equals - 2));
            if (equals != std::string::npos) {
                inlineValue = true;
                value = w.substr(equals + 1);
            }
        } else if (w.size() >= 2 && w[0] == '-' && w[1] != '-' && (w.size() == 2 || w[2] == '=')) {
            p = c.byShortName(w[1]);
            if (w.size() > 2) {
                inlineValue = true;
                value = w.substr(3);
            }
        } else {
            throw EsxcliError{"Unexpected argument '" + w + "'", &c, ""};
        }
        if (p == nullptr) {
            const std::string shown = w.substr(0, w.find('='));
            throw EsxcliError{"Invalid option " + shown, &c, ""};
        }
        if (given.count(p->name) != 0) {
            throw EsxcliError{"Option " + optionName(*p) + " is given more than once", &c, ""};
        }
        if (p->flag) {
            if (inlineValue) {
                throw EsxcliError{"Option " + optionName(*p) + " is a flag and takes no value", &c,
                                  ""};
            }
        } else if (!inlineValue) {
            if (at + 1 >= words.size()) {
                throw EsxcliError{"Missing value for option " + optionName(*p), &c, ""};
            }
            value = words[++at];
        }
        given[p->name] = value;
    }
    for (const PluginParameter &p : c.parameters) {
        if (p.required && given.count(p.name) == 0) {
            throw EsxcliError{"Missing required parameter " + optionName(p), &c, ""};
        }
    }
    return given;
}

// Single-quoted for a shell, so that --debug shows a line that can be pasted.
std::string quoted(const std::string &word) {
    std::string out = "'";
    for (char ch : word) {
        out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    }
    return out + "'";
}

// Runs the tool with exactly these words after argv[0] and shows its document.
int runAndShow(const std::string &state, const EsxcliOptions &options,
               const std::vector<std::string> &words, const PluginCommand *plugin = nullptr) {
    const std::string tool = options.tool.empty() ? folderOfSelf() + "/korvelcli" : options.tool;
    const std::string statePath = absolutePath(state);
    const std::string command = words.size() >= 2 ? words[1] : "";
    const std::vector<std::string> args(words.begin() + 1, words.end());
    if (options.debug) {
        std::string line = quoted(tool);
        for (const std::string &w : words) {
            line += " " + quoted(w);
        }
        std::fprintf(stderr, "korvel-sim: running %s\n", line.c_str());
    }
    const std::vector<HostPath> folders = foldersForCommand(command, statePath);
    const bool dump = folderOf(command) == HostFolder::kDumpFolder && !folders.empty();
    const std::unique_ptr<DumpTurn> turn =
        dump ? std::make_unique<DumpTurn>(statePath, args) : nullptr;
    const Run run = runTool(tool, words[0], args, statePath, folders);
    if (WIFSIGNALED(run.waitStatus)) {
        const int sig = WTERMSIG(run.waitStatus);
        std::fprintf(stderr, "korvel-sim: %s was killed by signal %d (%s)\n", tool.c_str(), sig,
                     strsignal(sig));
        showRaw(run.output);
        return 128 + sig;
    }
    const int status = WEXITSTATUS(run.waitStatus);
    const StructuredDocument structured = parseStructuredDocument(run.output);
    if (structured.structured) {
        const PluginOutput *declared = plugin != nullptr ? &plugin->output : nullptr;
        const std::string problem = !structured.problem.empty() ? structured.problem
                                    : declared != nullptr
                                        ? checkAgainstOutput(structured, *declared)
                                        : "";
        if (!problem.empty()) {
            std::fprintf(stderr,
                         "korvel-sim: %s printed no esxcli document of its output-spec "
                         "(%s); its exit status was %d\n",
                         tool.c_str(), problem.c_str(), status);
            showRaw(run.output);
            return kBadDocumentStatus;
        }
        showStructures(stdout, structured, declared, options.formatter);
        std::fflush(stdout);
        return status;
    }
    const StructuredDocument &doc = structured;
    if (!doc.stringProblem.empty()) {
        std::fprintf(stderr,
                     "korvel-sim: %s printed no well-formed esxcli document (%s); its exit "
                     "status was %d\n",
                     tool.c_str(), doc.stringProblem.c_str(), status);
        showRaw(run.output);
        return kBadDocumentStatus;
    }
    // The line feed right after <string> ends the envelope's own line; the tool's text
    // starts behind it.
    const size_t from = !doc.text.empty() && doc.text[0] == '\n' ? 1 : 0;
    showString(stdout, doc.text.substr(from), options.formatter);
    std::fflush(stdout);
    if (dump && status == 0) {
        // The tool names only the folder; the simulated host knows the file.
        const std::string name = turn->written();
        if (!name.empty()) {
            std::fprintf(stderr, "korvel-sim: the dump is %s/%s\n", dumpFolder(statePath).c_str(),
                         name.c_str());
        }
    }
    return status;
}

int runEsxcli(const std::string &state, const EsxcliOptions &options,
              const std::vector<std::string> &args) {
    if (!knownFormatter(options.formatter, options.debug)) {
        throw UsageError("esxcli: --formatter " + options.formatter +
                         " (known: xml, csv, keyvalue; with --debug also json, table, simple)");
    }
    if (options.raw) {
        const bool marked = !args.empty() && args[0] == "--";
        const std::vector<std::string> raw(args.begin() + (marked ? 1 : 0), args.end());
        if (raw.empty() || raw[0].empty() || (!marked && raw[0][0] == '-')) {
            throw UsageError("esxcli --raw: give the tool's command name, for example "
                             "korvel.fec.list, then its options");
        }
        std::vector<std::string> words{kPlaceholder};
        words.insert(words.end(), raw.begin(), raw.end());
        return runAndShow(state, options, words);
    }
    const std::string descriptorPath =
        options.descriptor.empty() ? folderOfSelf() + "/korvel.xml" : options.descriptor;
    const PluginDescriptor d = loadPluginDescriptor(descriptorPath);
    try {
        // Namespaces, then the command: words up to the first option.
        std::string path;
        const PluginCommand *command = nullptr;
        size_t at = 0;
        // As in esxcli, "--" ends esxcli's own options: only namespace words follow.
        const bool marked = !args.empty() && args[0] == "--";
        if (marked) {
            ++at;
        }
        for (; at < args.size() && command == nullptr; ++at) {
            const std::string &w = args[at];
            if (!marked && (w == "--help" || w == "-?")) {
                printNamespaceUsage(stdout, d, path);
                return 0;
            }
            if (!marked && !w.empty() && w[0] == '-') {
                throw EsxcliError{path.empty() ? "Invalid option " + w +
                                                     " (esxcli's own options go "
                                                     "before the namespace)"
                                               : "Missing command in namespace " + spaced(path),
                                  nullptr, path};
            }
            const std::string next = path.empty() ? w : path + "." + w;
            if (d.findNamespace(next) != nullptr) {
                path = next;
            } else if (d.findCommand(next) != nullptr && !path.empty()) {
                command = d.findCommand(next);
            } else {
                std::string message = "Unknown command or namespace " + spaced(next);
                if (w.find('.') != std::string::npos) {
                    message += " (esxcli takes the words apart, \"" + spaced(w) +
                               "\"; the dotted name reaches the tool with --raw)";
                }
                throw EsxcliError{message, nullptr, path};
            }
        }
        if (command == nullptr) {
            printNamespaceUsage(stdout, d, path);
            return 0;
        }
        bool help = false;
        const GivenParameters given = parseParameters(*command, args, at, help);
        if (help) {
            printCommandUsage(stdout, *command);
            return 0;
        }
        std::vector<std::string> words = expandExecute(*command, given);
        if (words.size() < 2) {
            throw UsageError("the execute line of " + command->path + " in " + descriptorPath +
                             " names no program and argument");
        }
        // The host's path of the tool is replaced by the tool of this simulated host.
        words.erase(words.begin());
        return runAndShow(state, options, words, command);
    } catch (const EsxcliError &e) {
        return reportUsageError(d, e);
    }
}

} // namespace

void addEsxcliCommand(CLI::App &app, Context &ctx) {
    auto options = std::make_shared<EsxcliOptions>();
    auto *esxcli = app.add_subcommand(
        "esxcli", "Run a command as esxcli does on a host: esxcli korvel fec get -n vmnic0. Reads "
                  "the plugin descriptor, runs korvelcli with the words its execute line gives, "
                  "prints the text of its document and exits with its exit status (125 when the "
                  "output is no well-formed document, 1 for a usage error)");
    esxcli->prefix_command();
    esxcli->fallthrough(false);
    esxcli->add_option("--state", ctx.stateOption, "Host state file, as before the subcommand");
    esxcli->add_option("--tool", options->tool,
                       "korvelcli to run (default: the korvelcli beside korvel-sim)");
    esxcli->add_option("--descriptor", options->descriptor,
                       "esxcli plugin descriptor (default: korvel.xml beside korvel-sim)");
    esxcli->add_option("--formatter", options->formatter,
                       "Left out: the text, or a structured command's table. xml (esxcli's own "
                       "document), csv, keyvalue, as esxcli writes a string or a list; with "
                       "--debug also json, table and simple");
    esxcli->add_flag("--debug", options->debug, "Also show the command line that is run");
    esxcli->add_flag("--raw", options->raw,
                     "Give the tool's own command line: COMMAND [OPTIONS...], for example "
                     "--raw korvel.fec.get -n vmnic0 (for tests that need an exact argv)");
    esxcli->footer("esxcli's options go before the namespaces, the command's options after it:\n"
                   "  korvel-sim esxcli korvel fec set -n vmnic4 -m RS-FEC\n"
                   "  korvel-sim esxcli korvel fec get --vmnic=vmnic4\n"
                   "  korvel-sim esxcli korvel                 # the namespaces and commands\n"
                   "  korvel-sim esxcli korvel fec set --help  # the command's options\n");
    // The words after esxcli's options reach the walk as they are. A "--" before them would
    // end the parse here, so it is taken, with what follows, by a hidden positional that only
    // accepts words once a "--" has been seen.
    auto afterMark = std::make_shared<std::vector<std::string>>();
    esxcli->validate_positionals();
    esxcli->add_option("words", *afterMark)
        ->group("")
        ->check(
            [esxcli](const std::string &) {
                const std::vector<std::string> seen = esxcli->remaining();
                return std::find(seen.begin(), seen.end(), "--") != seen.end()
                           ? std::string()
                           : std::string("not after --");
            },
            "");
    esxcli->callback([&ctx, options, esxcli, afterMark] {
        std::vector<std::string> args = esxcli->remaining();
        if (!afterMark->empty()) {
            args = {"--"};
            args.insert(args.end(), afterMark->begin(), afterMark->end());
        }
        ctx.action = [&ctx, options, args] { return runEsxcli(ctx.statePath(), *options, args); };
    });
}

} // namespace ksim
