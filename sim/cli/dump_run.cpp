#include "cli/dump_run.h"

#include "state/state_file.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ksim {

namespace {

const std::string kDumpSuffix = "-dump.bin";

std::set<std::string> namesIn(const std::string &folder) {
    std::set<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
        while (const dirent *e = readdir(dir)) {
            names.insert(e->d_name);
        }
        closedir(dir);
    }
    return names;
}

// The name the tool gives a dump of `port` stored at `when`: "vmnic2_20240105093007-dump.bin".
std::string dumpName(const std::string &port, time_t when) {
    struct tm local;
    char stamp[32] = "";
    if (localtime_r(&when, &local) != nullptr) {
        std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    }
    return port + "_" + stamp + kDumpSuffix;
}

bool endsWith(const std::string &text, const std::string &tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// One byte of the lock file per port name; two names on one byte only take turns needlessly.
off_t lockByteOf(const std::string &port) {
    uint32_t h = 2166136261u;
    for (unsigned char c : port) {
        h = (h ^ c) * 16777619u;
    }
    return static_cast<off_t>(h & 0x7fffffff);
}

void waitForNextSecond(time_t now) {
    // A little more than a second at most, whatever the clock does.
    const struct timespec step = {0, 20 * 1000 * 1000};
    for (int i = 0; i < 60 && std::time(nullptr) == now; ++i) {
        nanosleep(&step, nullptr);
    }
}

} // namespace

std::string dumpPortOf(const std::vector<std::string> &args) {
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string &w = args[i];
        if (w == "--") {
            break;
        }
        if (w.size() < 2 || w[0] != '-' || w[1] == '-') {
            continue;
        }
        for (size_t k = 1; k < w.size(); ++k) {
            if (w[k] == 'n') {
                if (k + 1 < w.size()) {
                    return w.substr(k + 1);
                }
                return i + 1 < args.size() ? args[i + 1] : "";
            }
            if (w[k] == 'c') {
                break; // the rest of the word, or the next one, is its value
            }
        }
    }
    return "";
}

DumpTurn::DumpTurn(const std::string &statePath, const std::vector<std::string> &args)
    : folder_(dumpFolder(statePath)), port_(dumpPortOf(args)) {
    const std::string lockPath = folder_ + ".lock";
    fd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    struct stat st;
    if (fd_ >= 0 && (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd_);
        fd_ = -1;
    }
    if (fd_ < 0) {
        // Without the lock the dump still runs; only the naming may then be unsure.
        before_ = namesIn(folder_);
        return;
    }
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = lockByteOf(port_);
    range.l_len = 1;
    while (fcntl(fd_, F_OFD_SETLKW, &range) != 0 && errno == EINTR) {
    }
    before_ = namesIn(folder_);
    // The dump this turn follows may have been named with this second: then the tool would
    // wait for the next one, holding the host's lock.
    const time_t now = std::time(nullptr);
    if (!port_.empty() && (before_.count(dumpName(port_, now)) != 0 ||
                           before_.count(dumpName(port_, now) + ".partial") != 0)) {
        waitForNextSecond(now);
    }
}

DumpTurn::~DumpTurn() {
    if (fd_ >= 0) {
        close(fd_); // releases the turn
    }
}

std::string DumpTurn::written() const {
    std::string found;
    for (const std::string &name : namesIn(folder_)) {
        if (before_.count(name) != 0 || !endsWith(name, kDumpSuffix) ||
            (!port_.empty() && name.compare(0, port_.size() + 1, port_ + "_") != 0)) {
            continue;
        }
        if (!found.empty()) {
            return ""; // more than one: another writer than these turns, and no telling which
        }
        found = name;
    }
    return found;
}

} // namespace ksim
