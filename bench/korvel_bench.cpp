// korvel-bench: the cost of every command on the simulated demo host. For each command it
// interleaves runs of the whole korvelcli process with runs of a baseline process that only
// prints the envelope (same platform library), and reports the medians, their ratio, the
// heap allocations of the tool's own code and the peak memory, with the machine's load average
// before and after.
//   korvel-bench [--runs N]
#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "state/state_file.h"
#include "hostfs/hostroot.h"

namespace {

// The label is printed as the first column of the table. The list of alternatives must not be
// empty, because main takes its first and last entries and picks one by the run number modulo its
// size.
struct Bench {
    const char *label;
    // The command line after argv[1]; runs take the alternatives in turn, so that a setting
    // changes on every run rather than being refused as already set.
    std::vector<std::vector<std::string>> alternatives;
    // Run, untimed, before each timed run: puts back what the command undoes.
    std::vector<std::string> setup = {};
};

// A typical host: the demo host after `korvel-sim init`, plus one profile file in the store.
const std::vector<Bench> kBenches = {
    {"fec.get", {{"korvel.fec.get", "-n", "vmnic2"}}},
    {"fec.set",
     {{"korvel.fec.set", "-n", "vmnic2", "-m", "RS-FEC"},
      {"korvel.fec.set", "-n", "vmnic2", "-m", "Auto-FEC"}}},
    {"fec.list", {{"korvel.fec.list"}}},
    {"fec.AllowNoFECModulesInAuto.on", {{"korvel.fec.AllowNoFECModulesInAuto.on", "-n", "vmnic2"}}},
    {"fec.AllowNoFECModulesInAuto.off",
     {{"korvel.fec.AllowNoFECModulesInAuto.off", "-n", "vmnic2"}}},
    {"admin.link.set",
     {{"korvel.admin.link.set", "-n", "vmnic0", "-p", "disable"},
      {"korvel.admin.link.set", "-n", "vmnic0", "-p", "enable"}}},
    {"admin.link.get", {{"korvel.admin.link.get", "-n", "vmnic0"}}},
    {"admin.link.list", {{"korvel.admin.link.list"}}},
    {"module.read", {{"korvel.module.read", "-n", "vmnic0"}}},
    {"rss.get", {{"korvel.rss.get", "-n", "vmnic0"}}},
    {"sriovnic.vf.set",
     {{"korvel.sriovnic.vf.set", "-n", "vmnic2", "-v", "1", "-t", "true", "-s", "false"},
      {"korvel.sriovnic.vf.set", "-n", "vmnic2", "-v", "1", "-t", "false", "-s", "true"}}},
    {"sriovnic.vf.get", {{"korvel.sriovnic.vf.get", "-n", "vmnic2"}}},
    {"misc.vmdqlb",
     {{"korvel.misc.vmdqlb", "-n", "vmnic0", "-e", "true"},
      {"korvel.misc.vmdqlb", "-n", "vmnic0", "-e", "false"}}},
    {"qinq.tpid.set",
     {{"korvel.qinq.tpid.set", "-n", "vmnic2", "-s", "88a8"},
      {"korvel.qinq.tpid.set", "-n", "vmnic2", "-s", "8100"}}},
    {"qinq.tpid.get", {{"korvel.qinq.tpid.get", "-n", "vmnic2"}}},
    {"pxq.load (tolvn profile)",
     {{"korvel.pxq.load", "-n", "vmnic0", "-p", "bench.pkg"}},
     {"korvel.pxq.rollback", "-n", "vmnic0"}},
    {"pxq.rollback (tolvn profile)",
     {{"korvel.pxq.rollback", "-n", "vmnic0"}},
     {"korvel.pxq.load", "-n", "vmnic0", "-p", "bench.pkg"}},
    {"pxq.list", {{"korvel.pxq.list"}}},
    {"debug.fw.dump", {{"korvel.debug.fw.dump", "-n", "vmnic2", "-c", "SW,LINK"}}},
};

struct Paths {
    std::string folder; // of this program: korvelcli and the others are built beside it
    // Full paths, because execv does not search PATH.
    std::string tool, baseline, sim, allocCounter;
};

// Reads the link /proc/self/exe, so the sibling programs are found whatever the current directory
// is. Ends the process with status 1 when the link cannot be read.
Paths findPaths() {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        fprintf(stderr, "korvel-bench: cannot find its own folder\n");
        exit(1);
    }
    // readlink writes no terminating null; the size passed to it leaves one byte free for this
    // one.
    self[n] = '\0';
    Paths p;
    p.folder = std::filesystem::path(self).parent_path();
    p.tool = p.folder + "/korvelcli";
    p.baseline = p.folder + "/korvel-bench-baseline";
    p.sim = p.folder + "/korvel-sim";
    p.allocCounter = p.folder + "/libkorvel-alloc-counter.so";
    return p;
}

struct RunResult {
    double ms = 0;
    long maxRssKiB = 0;
    int status = -1;
};

// Runs argv[0] as a child process, with env added to the inherited environment, and waits for it
// to end. Only the child sees the added variables, so an LD_PRELOAD entry acts on the program
// started and not on the benchmark itself.
RunResult runOnce(const std::vector<std::string> &argv, const std::vector<std::string> &env) {
    // execv wants pointers to writable characters, so args points into this copy, which must not
    // change once the pointers are taken. All of it is built before the clock starts and stays out
    // of the measured time.
    std::vector<std::string> words = argv;
    std::vector<char *> args;
    for (std::string &w : words) {
        args.push_back(&w[0]);
    }
    args.push_back(nullptr);
    timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = fork();
    if (pid == 0) {
        // The child's output is dropped so that it cannot mix with the table, and its standard
        // input is at end of file from the start. Standard error is left as it is, for messages.
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDIN_FILENO);
        for (const std::string &e : env) {
            // putenv keeps the pointer instead of copying the string, which is fine here because
            // env lives until execv hands the strings to the new program.
            putenv(const_cast<char *>(e.c_str()));
        }
        execv(args[0], args.data());
        // Reached only when execv fails. _exit leaves alone the exit handlers and stdio buffers
        // that the child inherited from the parent.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child, whereas getrusage over all children would report
    // the largest peak memory seen so far.
    wait4(pid, &status, 0, &usage);
    clock_gettime(CLOCK_MONOTONIC, &end);
    RunResult r;
    // The nanosecond difference may be negative and still adds up: from 5 s 900000000 ns to 6 s
    // 100000000 ns is 1000 - 800 = 200 ms.
    r.ms = (end.tv_sec - start.tv_sec) * 1e3 + (end.tv_nsec - start.tv_nsec) / 1e6;
    r.maxRssKiB = usage.ru_maxrss;
    // A child killed by a signal gets 128 plus the signal number, such as 139 for signal 11, so it
    // cannot pass for a success with status 0.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// Sorts its own copy, so the caller's order is kept. An even count gives the upper of the two
// middle values: 1, 2, 3, 4 gives v[2], which is 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Keeps the dump files of one run from piling up for the next. The error code passed to both calls
// keeps a folder that cannot be opened, or an entry that cannot be removed, from throwing.
void removeDumps(const std::string &folder) {
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(folder, ec)) {
        std::filesystem::remove(entry.path(), ec);
    }
}

// Gives an empty string when the file cannot be opened.
std::string readAll(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The first three fields of /proc/loadavg: the figures depend on what else the machine runs.
std::string loadAverage() {
    std::istringstream fields(readAll("/proc/loadavg"));
    std::string one, five, fifteen;
    fields >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

} // namespace

int main(int argc, char **argv) {
    int runs = 31;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            // Zero, a negative number or a word without digits becomes 1, so each median has at
            // least one sample. The increment steps over the value just read.
            runs = std::max(1, atoi(argv[++i]));
        } else {
            fprintf(stderr, "usage: korvel-bench [--runs N]\n");
            return 2;
        }
    }
    const Paths paths = findPaths();
    char dirTemplate[] = "/tmp/korvel-bench.XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr) {
        perror("korvel-bench: mkdtemp");
        return 1;
    }
    const std::string dir = dirTemplate;
    const std::string state = dir + "/host.json";
    // The package is made only once init has succeeded. Its name, bench.pkg, is the one that the
    // two pxq rows of kBenches pass with -p.
    if (runOnce({paths.sim, "--state", state, "init"}, {}).status != 0 ||
        runOnce({paths.sim, "--state", state, "package", "make", "bench.pkg", "--family", "tolvn",
                 "--name", "Bench profile", "--version", "1.0.0.0", "--track", "0x80000099",
                 "--size", "65536"},
                {})
                .status != 0) {
        fprintf(stderr, "korvel-bench: korvel-sim could not make the host\n");
        return 1;
    }
    std::vector<ksim::HostPath> folders = {
        {"/store/vorka/tolvn/pxq", ksim::packageStoreFolder(state, "tolvn"), ""},
        {"/store/vorka/solq/pxq", ksim::packageStoreFolder(state, "solq"), ""},
        {"/scratch/core", ksim::dumpFolder(state), ""},
    };
    // The source folders are created before enterHostPaths is given them.
    for (const ksim::HostPath &f : folders) {
        std::filesystem::create_directories(f.source);
    }
    std::string error;
    if (!ksim::enterHostPaths(folders, error)) {
        fprintf(stderr, "korvel-bench: %s\n", error.c_str());
        return 1;
    }
    const std::vector<std::string> env = {"KORVEL_SIMHOST=" + state};
    const std::string report = dir + "/allocations";
    // Used for the one counted run of each command; the timed runs get env alone, so the counter's
    // own cost stays out of the milliseconds.
    std::vector<std::string> allocEnv = env;
    allocEnv.push_back("LD_PRELOAD=" + paths.allocCounter);
    allocEnv.push_back("KORVEL_ALLOC_REPORT=" + report);

    printf("Load average at the start: %s\n\n", loadAverage().c_str());
    printf("| command | korvelcli ms | baseline ms | ratio | heap allocations of the tool | peak "
           "RSS KiB |\n|---|---:|---:|---:|---:|---:|\n");
    for (const Bench &b : kBenches) {
        // Puts the program and the word esxcli before the arguments, giving for example "korvelcli
        // esxcli korvel.fec.get -n vmnic2" with the full path of the program.
        auto toolLine = [&paths](const std::vector<std::string> &args) {
            std::vector<std::string> argv = {paths.tool, "esxcli"};
            argv.insert(argv.end(), args.begin(), args.end());
            return argv;
        };
        const std::vector<std::string> baseArgv = {paths.baseline};
        std::vector<double> tool, base;
        long peak = 0;
        const std::vector<std::string> firstArgv = toolLine(b.alternatives[0]);
        int failures = 0;
        for (int i = 0; i < runs; ++i) {
            const std::vector<std::string> toolArgv =
                toolLine(b.alternatives[static_cast<size_t>(i) % b.alternatives.size()]);
            // Runs once for each pair, before whichever process goes first, and its result is
            // dropped.
            if (!b.setup.empty()) {
                runOnce(toolLine(b.setup), env);
            } else if (i == 0) {
                // Warm the caches and the state file with the run that would come before.
                runOnce(toolLine(b.alternatives.back()), env);
            }
            // Alternate which goes first, so a drift of the machine hits both alike.
            const bool toolFirst = i % 2 == 0;
            RunResult first = runOnce(toolFirst ? toolArgv : baseArgv, env);
            RunResult second = runOnce(toolFirst ? baseArgv : toolArgv, env);
            // Maps the order of running back to tool and baseline: in run 1 the baseline goes
            // first, so t is the second result. Mixing them up would turn the ratio upside down.
            const RunResult &t = toolFirst ? first : second;
            const RunResult &s = toolFirst ? second : first;
            failures += t.status != 0;
            tool.push_back(t.ms);
            base.push_back(s.ms);
            // The memory column is the largest peak of the tool over the timed runs, not a median.
            peak = std::max(peak, t.maxRssKiB);
            removeDumps(ksim::dumpFolder(state));
        }
        // The counted run needs the same starting point as the timed ones.
        if (!b.setup.empty()) {
            runOnce(toolLine(b.setup), env);
        }
        runOnce(firstArgv, allocEnv);
        removeDumps(ksim::dumpFolder(state));
        // Zeros stand when the report cannot be read, since sscanf then stores nothing.
        unsigned long allocations = 0, reallocations = 0, bytes = 0, frees = 0;
        // This format must stay in step with the line that bench/alloc_counter.cpp writes.
        sscanf(readAll(report).c_str(), "allocations %lu reallocations %lu bytes %lu frees %lu",
               &allocations, &reallocations, &bytes, &frees);
        const double tm = median(tool), bm = median(base);
        // The ratio is taken between the two medians, so 6.00 ms over 2.00 ms prints 3.00; a
        // baseline median of 0 prints 0 instead of dividing by it.
        printf("| %s | %.2f | %.2f | %.2f | %lu + %lu reallocations (%lu bytes) | %ld |\n", b.label,
               tm, bm, bm > 0 ? tm / bm : 0, allocations, reallocations, bytes, peak);
        // Reallocations are left out of the balance, because resizing an existing block counts
        // neither as an allocation nor as a free. The message goes to standard error and leaves
        // the table on standard output intact.
        if (allocations != frees || failures != 0) {
            fprintf(stderr, "korvel-bench: %s: %lu allocations, %lu frees, %d failed runs\n",
                    b.label, allocations, frees, failures);
        }
    }
    printf("\nLoad average at the end: %s\n", loadAverage().c_str());
    std::filesystem::remove_all(dir);
    return 0;
}
