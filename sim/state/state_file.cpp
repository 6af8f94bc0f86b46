#include "state/state_file.h"

#include "state/demo_host.h"
#include "state/host_json.h"
#include "state/json_fields.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ksim {

namespace {

std::string errnoText(const std::string &what, int err) {
    return what + ": " + std::strerror(err);
}

std::string folderOf(const std::string &path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string &path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string tempPrefix(const std::string &path) {
    return "." + baseOf(path) + ".tmp-";
}

void makeFolder(const std::string &path) {
    std::error_code ec;
    std::filesystem::create_directories(folderOf(path), ec);
    if (ec) {
        throw StateError("cannot create the folder " + folderOf(path) + ": " + ec.message());
    }
}

// A temporary file left by a run that died before its rename. Only the lock holder writes,
// so any such file found under the lock is stale.
void removeStaleTemps(const std::string &path) {
    const std::string folder = folderOf(path);
    const std::string prefix = tempPrefix(path);
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    while (dirent *e = readdir(dir)) {
        if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) {
            unlink((folder + "/" + e->d_name).c_str());
        }
    }
    closedir(dir);
}

// A message for one stderr line: a name from the file may hold any byte.
std::string oneLine(std::string text) {
    for (char &c : text) {
        if (static_cast<unsigned char>(c) < ' ' || c == 0x7f) {
            c = '?';
        }
    }
    return text;
}

void writeAll(int fd, const std::string &text, const std::string &name) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw StateError(errnoText("cannot write " + name, n < 0 ? errno : ENOSPC));
        }
        done += static_cast<size_t>(n);
    }
}

} // namespace

std::string defaultStatePath() {
    const char *explicitPath = std::getenv("KORVEL_SIMHOST");
    if (explicitPath != nullptr && explicitPath[0] != '\0') {
        return explicitPath;
    }
    const char *xdg = std::getenv("XDG_STATE_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return std::string(xdg) + "/korvel-simhost/host.json";
    }
    const char *home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        const passwd *pw = getpwuid(getuid());
        home = pw != nullptr ? pw->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] == '\0') {
        throw StateError("no home folder to keep the host state in; set KORVEL_SIMHOST");
    }
    return std::string(home) + "/.local/state/korvel-simhost/host.json";
}

namespace {

std::string stateBase(const std::string &statePath) {
    const std::string suffix = ".json";
    if (statePath.size() > suffix.size() &&
        statePath.compare(statePath.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return statePath.substr(0, statePath.size() - suffix.size());
    }
    return statePath;
}

} // namespace

std::string packageStoreFolder(const std::string &statePath, const std::string &family) {
    return stateBase(statePath) + ".store/" + family;
}

std::string dumpFolder(const std::string &statePath) {
    return stateBase(statePath) + ".dumps";
}

StateLock::StateLock(const std::string &statePath) {
    makeFolder(statePath);
    const std::string lockPath = statePath + ".lock";
    fd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        throw StateError(errnoText("cannot open the lock file " + lockPath, errno));
    }
    while (flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            int err = errno;
            close(fd_);
            fd_ = -1;
            throw StateError(errnoText("cannot lock " + lockPath, err));
        }
    }
}

StateLock::~StateLock() {
    if (fd_ >= 0) {
        close(fd_); // closing the last descriptor releases the lock
    }
}

bool stateExists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string resolveStatePath(const std::string &path) {
    std::string current = path;
    // As many links as the kernel follows in one path.
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return current;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t n = readlink(current.c_str(), &target[0], target.size());
        if (n < 0 || static_cast<size_t>(n) >= target.size()) {
            throw StateError(
                errnoText("cannot read the link " + current, n < 0 ? errno : ENAMETOOLONG));
        }
        target.resize(static_cast<size_t>(n));
        current = target[0] == '/' ? target : folderOf(current) + "/" + target;
    }
    throw StateError(path + ": too many levels of symbolic links");
}

std::string readRegularFile(const std::string &path, size_t maxSize, bool *tooBig) {
    if (tooBig != nullptr) {
        *tooBig = false;
    }
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        throw StateError(errnoText(path, errno));
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        throw StateError(path + ": not a regular file");
    }
    if (static_cast<uint64_t>(st.st_size) > maxSize) {
        close(fd);
        if (tooBig != nullptr) {
            *tooBig = true;
            return "";
        }
        throw StateError(path + ": " + std::to_string(st.st_size) + " bytes, more than the " +
                         std::to_string(maxSize) + " this file may hold");
    }
    std::string text;
    char chunk[65536];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            int err = errno;
            close(fd);
            throw StateError(errnoText(path, err));
        }
        if (n == 0) {
            break;
        }
        if (text.size() + static_cast<size_t>(n) > maxSize) { // grown since the fstat
            close(fd);
            if (tooBig != nullptr) {
                *tooBig = true;
                return "";
            }
            throw StateError(path + ": more than the " + std::to_string(maxSize) +
                             " bytes this file may hold");
        }
        text.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return text;
}

Host loadHost(const std::string &path, std::string *text) {
    std::string content = readRegularFile(path, kMaxStateSize);
    Host host;
    try {
        host = hostFromJson(content);
    } catch (const StateError &e) {
        throw StateError(path + ": " + oneLine(e.what()));
    }
    if (text != nullptr) {
        *text = std::move(content);
    }
    return host;
}

Host loadOrCreateHost(const std::string &path, bool *created, std::string *text) {
    removeStaleTemps(path);
    if (created != nullptr) {
        *created = false;
    }
    if (!stateExists(path)) {
        Host demo = demoHost();
        std::string written = saveHost(path, demo);
        if (created != nullptr) {
            *created = true;
        }
        if (text != nullptr) {
            *text = std::move(written);
        }
        return demo;
    }
    return loadHost(path, text);
}

std::string saveHost(const std::string &path, const Host &host) {
    std::string text = hostToJson(host);
    if (text.size() > kMaxStateSize) {
        throw StateError("the host would take " + std::to_string(text.size()) +
                         " bytes, more than the " + std::to_string(kMaxStateSize) +
                         " a state file may hold; not saved");
    }
    // What the loader refuses is never written: the next run could not read it back.
    try {
        hostFromJson(text);
    } catch (const StateError &e) {
        throw StateError(std::string("the host would not load again (") + oneLine(e.what()) +
                         "); not saved");
    }
    makeFolder(path);
    std::string temp = folderOf(path) + "/" + tempPrefix(path) + "XXXXXX";
    int fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0) {
        throw StateError(errnoText("cannot create a file in " + folderOf(path), errno));
    }
    try {
        writeAll(fd, text, temp);
        if (fchmod(fd, 0644) != 0 || fsync(fd) != 0) {
            throw StateError(errnoText("cannot write " + temp, errno));
        }
        if (close(fd) != 0) {
            fd = -1;
            throw StateError(errnoText("cannot write " + temp, errno));
        }
        fd = -1;
        if (rename(temp.c_str(), path.c_str()) != 0) {
            throw StateError(errnoText("cannot replace " + path, errno));
        }
    } catch (...) {
        if (fd >= 0) {
            close(fd);
        }
        unlink(temp.c_str());
        throw;
    }
    return text;
}

} // namespace ksim
