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
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

// The state's own folder may lead through links (a home folder elsewhere); what is checked is
// the folder it ends in. Levels are made 0755, whatever the umask, so that no folder this makes
// is writable by others.
void makeFolders(const std::string &folder) {
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string level = slash == std::string::npos ? folder : folder.substr(0, slash);
        if (!level.empty() && mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) {
            throw StateError(errnoText("cannot create the folder " + level, errno));
        }
        if (slash == std::string::npos) {
            return;
        }
    }
}

// A folder that is there: a folder, and no other user can put a name into it.
void checkStateFolder(const std::string &folder) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            return; // made, and checked again, when the lock is taken
        }
        throw StateError(errnoText("cannot look at the folder " + folder, errno));
    }
    if (!S_ISDIR(st.st_mode)) {
        throw StateError(folder + " is not a folder; keep the host state in a folder of your own");
    }
    if ((st.st_mode & S_IWOTH) != 0) {
        throw StateError("the folder " + folder +
                         " is writable by every user, who could put a link where the simulated "
                         "host makes its files; keep the host state in a folder of your own");
    }
    if (st.st_uid != geteuid() && st.st_uid != 0) {
        throw StateError("the folder " + folder + " belongs to another user (uid " +
                         std::to_string(st.st_uid) +
                         "); keep the host state in a folder of your own");
    }
}

void makeFolder(const std::string &path) {
    makeFolders(folderOf(path));
    checkStateFolder(folderOf(path));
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

// Swaps the new file in for a regular file under `path`. An exchange, like a rename over the
// file, leaves a whole host under the name at every moment, and on ext4 it does not start the
// write-back of the new file that a rename replacing a file does (a third of a setter's time).
// False when there is no regular file to swap with or the file system cannot exchange: then a
// rename. By its number, as the C library's wrapper is newer than the host build allows.
bool exchangeFiles(const std::string &temp, const std::string &path) {
    constexpr unsigned kRenameExchange = 1u << 1; // RENAME_EXCHANGE
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           syscall(SYS_renameat2, AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(),
                   kRenameExchange) == 0;
}

void writeAll(int fd, const std::string &text, const std::string &name) {
    if (const int err = writeFully(fd, text.data(), text.size())) {
        throw StateError(errnoText("cannot write " + name, err));
    }
}

} // namespace

int writeFully(int fd, const void *data, size_t size) {
    const auto *bytes = static_cast<const uint8_t *>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : ENOSPC;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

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
    // Not through a link, and never a FIFO or device put in its place.
    fd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        throw StateError(errnoText("cannot open the lock file " + lockPath, errno));
    }
    struct stat st;
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd_);
        fd_ = -1;
        throw StateError("the lock file " + lockPath + " is not a regular file");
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

std::string checkedStatePath(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        throw StateError(path +
                         " is a symbolic link; the simulated host writes nothing through a link. "
                         "Give the path of the state file itself, in a folder of your own");
    }
    checkStateFolder(folderOf(path));
    return path;
}

void makeHostFolder(const std::string &statePath, const std::string &folder) {
    const std::string base = folderOf(statePath);
    if (folder.compare(0, base.size() + 1, base + "/") != 0) {
        throw StateError(folder + " is not beside the host state " + statePath);
    }
    makeFolder(statePath);
    std::string level = base;
    size_t from = base.size() + 1;
    while (from < folder.size()) {
        size_t slash = folder.find('/', from);
        if (slash == std::string::npos) {
            slash = folder.size();
        }
        level = folder.substr(0, slash);
        from = slash + 1;
        struct stat st;
        if (lstat(level.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                throw StateError(errnoText(level, errno));
            }
            if (mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) {
                throw StateError(errnoText("cannot create the folder " + level, errno));
            }
            if (lstat(level.c_str(), &st) != 0) {
                throw StateError(errnoText(level, errno));
            }
        }
        // The folder asked for goes unnamed: the caller names it.
        const std::string where = level == folder ? "" : level + ": ";
        if (S_ISLNK(st.st_mode)) {
            throw StateError(where + "a symbolic link is in its place, and the simulated host "
                                     "writes only into folders of its own");
        }
        if (!S_ISDIR(st.st_mode)) {
            throw StateError(where + "something other than a folder is in its place");
        }
    }
}

std::string readRegularFile(const std::string &path, size_t maxSize, bool *tooBig,
                            bool followLink) {
    if (tooBig != nullptr) {
        *tooBig = false;
    }
    int fd = open(path.c_str(),
                  O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (followLink ? 0 : O_NOFOLLOW));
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
    std::string content = readRegularFile(path, kMaxStateSize, nullptr, false);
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
    // What the loader refuses is never written: the next run could not read it back.
    std::string text;
    try {
        text = hostToJson(host, true);
    } catch (const StateError &e) {
        throw StateError(std::string("the host would not load again (") + oneLine(e.what()) +
                         "); not saved");
    }
    if (text.size() > kMaxStateSize) {
        throw StateError("the host would take " + std::to_string(text.size()) +
                         " bytes, more than the " + std::to_string(kMaxStateSize) +
                         " a state file may hold; not saved");
    }
    makeFolder(path);
    std::string temp = folderOf(path) + "/" + tempPrefix(path) + "XXXXXX";
    int fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0) {
        throw StateError(errnoText("cannot create a file in " + folderOf(path), errno));
    }
    try {
        // No fsync: the rename alone keeps a killed run from leaving half a host, and a
        // simulated host need not outlive a power cut. The flush cost a setter more than
        // everything else it does.
        writeAll(fd, text, temp);
        if (fchmod(fd, 0644) != 0) {
            throw StateError(errnoText("cannot write " + temp, errno));
        }
        if (close(fd) != 0) {
            fd = -1;
            throw StateError(errnoText("cannot write " + temp, errno));
        }
        fd = -1;
        if (exchangeFiles(temp, path)) {
            unlink(temp.c_str()); // the old host, now under the temporary name
        } else if (rename(temp.c_str(), path.c_str()) != 0) {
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
