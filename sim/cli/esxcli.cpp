// esxcli: runs korvelcli the way the host's esxcli does and shows what an administrator sees,
// the text of the document's string element.
#include "cli/cli.h"

#include "host/state_file.h"
#include "hostroot/hostroot.h"

#include <expat.h>

#include <filesystem>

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
// host's own folders so that a demo never touches the machine's /store or /scratch.
struct FixedFolder {
    const char *target;
    const char *family; // package store of this family; nullptr: the dump folder
};
constexpr FixedFolder kFixedFolders[] = {
    {"/store/vorka/tolvn/pxq", "tolvn"},
    {"/store/vorka/solq/pxq", "solq"},
    {"/scratch/core", nullptr},
};

// Commands that read or write those folders and must not run without them.
constexpr const char *kFolderCommands[] = {"korvel.pxq.load", "korvel.debug.fw.dump"};

std::vector<HostPath> hostFolders(const std::string &state) {
    std::vector<HostPath> paths;
    for (const FixedFolder &f : kFixedFolders) {
        const std::string source =
            f.family != nullptr ? packageStoreFolder(state, f.family) : dumpFolder(state);
        std::error_code ec;
        std::filesystem::create_directories(source, ec);
        if (ec) {
            throw UsageError("cannot create the folder " + source + ": " + ec.message());
        }
        paths.push_back({f.target, source, ""});
    }
    return paths;
}

// The folders when this machine can bind them; an empty list when it cannot and the command
// does not need them.
std::vector<HostPath> foldersForCommand(const std::string &command, const std::string &state) {
    std::string why;
    if (hostPathsAvailable(why)) {
        return hostFolders(state);
    }
    for (const char *c : kFolderCommands) {
        if (command == c) {
            throw UsageError("esxcli: " + command +
                             " uses /store/vorka and /scratch/core, which korvel-sim binds to "
                             "the simulated host's own folders in a private mount namespace; "
                             "that is not possible here (" +
                             why +
                             "). Run korvel-sim as root, or allow unprivileged user "
                             "namespaces.");
        }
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

// argv[0] the tool, argv[1] the placeholder, argv[2] the command, then its options untouched;
// KORVEL_SIMHOST names the host state. Standard error is the tool's own.
Run runTool(const std::string &tool, const std::vector<std::string> &args, const std::string &state,
            const std::vector<HostPath> &folders) {
    std::vector<std::string> words{tool, kPlaceholder};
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
    if (execFailed) {
        throw UsageError("cannot run " + tool + ": " + std::strerror(err) +
                         " (build korvelcli, or give it with --tool)");
    }
    return run;
}

// The text of the one <string> element directly inside <output>, as an XML parser reads it
// (entities resolved). Empty `problem` when the document is sound.
struct Document {
    std::string text;
    std::string problem;
    int depth = 0;
    int strings = 0;
    bool inString = false;
};

void onStart(void *data, const XML_Char *name, const XML_Char ** /*attributes*/) {
    auto *doc = static_cast<Document *>(data);
    const std::string element = name;
    if (doc->depth == 0 && element != "output") {
        doc->problem = "the root element is <" + element + ">, not <output>";
    } else if (doc->depth == 1 && element == "string") {
        doc->inString = true;
        ++doc->strings;
    } else if (doc->depth >= 1 && doc->problem.empty()) {
        doc->problem = "unexpected element <" + element + ">";
    }
    ++doc->depth;
}

void onEnd(void *data, const XML_Char * /*name*/) {
    auto *doc = static_cast<Document *>(data);
    --doc->depth;
    if (doc->depth == 1) {
        doc->inString = false;
    }
}

void onText(void *data, const XML_Char *text, int length) {
    auto *doc = static_cast<Document *>(data);
    if (doc->inString) {
        doc->text.append(text, static_cast<size_t>(length));
        return;
    }
    for (int i = 0; i < length; ++i) {
        if (text[i] != '\n' && text[i] != ' ' && text[i] != '\t' && text[i] != '\r' &&
            doc->problem.empty()) {
            doc->problem = "text outside the <string> element";
        }
    }
}

Document parseDocument(const std::string &xml) {
    Document doc;
    std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate(nullptr),
                                                                   XML_ParserFree);
    if (!parser) {
        doc.problem = "cannot create an XML parser";
        return doc;
    }
    XML_SetUserData(parser.get(), &doc);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onText);
    if (XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) !=
        XML_STATUS_OK) {
        doc.problem = std::string("line ") +
                      std::to_string(XML_GetCurrentLineNumber(parser.get())) + ", column " +
                      std::to_string(XML_GetCurrentColumnNumber(parser.get()) + 1) + ": " +
                      XML_ErrorString(XML_GetErrorCode(parser.get()));
    } else if (doc.problem.empty() && doc.strings != 1) {
        doc.problem = "expected one <string> element, found " + std::to_string(doc.strings);
    }
    return doc;
}

void showRaw(const std::string &output) {
    std::fprintf(stderr, "---- raw output (%zu bytes) ----\n", output.size());
    std::fwrite(output.data(), 1, output.size(), stderr);
    if (!output.empty() && output.back() != '\n') {
        std::fputc('\n', stderr);
    }
    std::fprintf(stderr, "---- end of raw output ----\n");
}

int runEsxcli(const std::string &state, std::string tool, const std::vector<std::string> &args) {
    if (args.empty() || args[0].empty()) {
        throw UsageError("esxcli: give the command name, for example korvel.fec.list");
    }
    if (args[0][0] == '-') {
        throw UsageError("esxcli: unknown option " + args[0] +
                         " (the tool's options go after COMMAND)");
    }
    if (tool.empty()) {
        tool = folderOfSelf() + "/korvelcli";
    }
    const std::string statePath = absolutePath(state);
    const Run run = runTool(tool, args, statePath, foldersForCommand(args[0], statePath));
    if (WIFSIGNALED(run.waitStatus)) {
        const int sig = WTERMSIG(run.waitStatus);
        std::fprintf(stderr, "korvel-sim: %s was killed by signal %d (%s)\n", tool.c_str(), sig,
                     strsignal(sig));
        showRaw(run.output);
        return 128 + sig;
    }
    const int status = WEXITSTATUS(run.waitStatus);
    const Document doc = parseDocument(run.output);
    if (!doc.problem.empty()) {
        std::fprintf(stderr,
                     "korvel-sim: %s printed no well-formed esxcli document (%s); its exit "
                     "status was %d\n",
                     tool.c_str(), doc.problem.c_str(), status);
        showRaw(run.output);
        return kBadDocumentStatus;
    }
    // The line feed right after <string> ends the envelope's own line; the tool's text
    // starts behind it.
    const size_t from = !doc.text.empty() && doc.text[0] == '\n' ? 1 : 0;
    std::fwrite(doc.text.data() + from, 1, doc.text.size() - from, stdout);
    std::fflush(stdout);
    return status;
}

} // namespace

void addEsxcliCommand(CLI::App &app, Context &ctx) {
    auto tool = std::make_shared<std::string>();
    auto *esxcli = app.add_subcommand(
        "esxcli", "Run korvelcli as esxcli does: esxcli COMMAND [OPTIONS...]. Prints the text "
                  "the tool put in its document and exits with the tool's exit status (125 when "
                  "the output is no well-formed document)");
    esxcli->prefix_command();
    esxcli->fallthrough(false);
    esxcli->add_option("--state", ctx.stateOption, "Host state file, as before the subcommand");
    esxcli->add_option("--tool", *tool,
                       "korvelcli to run (default: the korvelcli beside korvel-sim)");
    esxcli->footer("Options of esxcli go before COMMAND; COMMAND and everything after it go to "
                   "the tool untouched, for example:\n"
                   "  korvel-sim esxcli korvel.fec.set -n vmnic4 -m RS-FEC\n");
    esxcli->callback([&ctx, tool, esxcli] {
        ctx.action = [&ctx, tool, args = esxcli->remaining()] {
            return runEsxcli(ctx.statePath(), *tool, args);
        };
    });
}

} // namespace ksim
