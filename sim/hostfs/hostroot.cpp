/*
 * Gives the calling process a root of its own in which chosen paths lead elsewhere. enterHostPaths
 * checks the targets and resolves the sources while the real tree is still in place, enters the
 * namespaces, and then changes the root twice: first to a scratch tmpfs, then to the root that
 * bindTopLevel and mountTargets have filled. hostPathsAvailable tries the same in a child, so that
 * the caller's own root stays as it is.
 */
#include "hostfs/hostroot.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ksim {

namespace {

constexpr const char *kOldRoot = "/.old-root";
constexpr const char *kNewRoot = "/new-root";

// Reads errno, so it has to come right after the call that failed. The constant false lets it end
// an `||` chain.
bool fail(std::string &error, const std::string &what) {
    error = what + ": " + std::strerror(errno);
    return false;
}

// The text goes out in one piece because the kernel lets an id map be written only once; a short
// write counts as failure.
bool writeFile(const char *path, const std::string &text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// Root when we are root; otherwise a user namespace in which we are root, mapped to ourselves.
bool enterNamespaces(std::string &error) {
    if (geteuid() == 0) {
        if (unshare(CLONE_NEWNS) != 0) {
            return fail(error, "cannot make a private mount namespace");
        }
        return true;
    }
    // Read before unshare: in the new user namespace the ids are unmapped until the maps are
    // written and would come back as the overflow id.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return fail(error, "cannot make a user namespace (run as root, or allow unprivileged "
                           "user namespaces: sysctl kernel.unprivileged_userns_clone=1)");
    }
    // Without privileges the kernel accepts gid_map only after setgroups is denied, so that comes
    // first. For uid 1000 the map is "0 1000 1": id 0 inside is 1000 outside, for a range of one
    // id.
    if (!writeFile("/proc/self/setgroups", "deny") ||
        !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
        !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) {
        return fail(error, "cannot map our user into the user namespace");
    }
    return true;
}

// "/scratch/core" has its second slash at 8, so 7 characters from 1 give "scratch"; "/scratch" has
// none and gives the rest. "//x" gives an empty name, which enterHostPaths refuses.
std::string topLevelName(const std::string &target) {
    const size_t end = target.find('/', 1);
    return target.substr(1, end == std::string::npos ? std::string::npos : end - 1);
}

bool makeFolders(const std::string &path, std::string &error) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at == path.size() || path[at] == '/') {
            const std::string part = path.substr(0, at);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
                return fail(error, "cannot make " + part);
            }
        }
    }
    return true;
}

// The real top-level entries, found below `oldRoot` and bound into `root`; those in `replaced`
// become empty folders.
bool bindTopLevel(const std::string &oldRoot, const std::string &root,
                  const std::set<std::string> &replaced, std::string &error) {
    DIR *dir = opendir(oldRoot.c_str());
    if (dir == nullptr) {
        return fail(error, "cannot read /");
    }
    bool ok = true;
    while (ok) {
        errno = 0;
        const dirent *entry = readdir(dir);
        if (entry == nullptr) {
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string real = oldRoot + "/" + name;
        const std::string inRoot = root + "/" + name;
        struct stat st;
        if (lstat(real.c_str(), &st) != 0) {
            continue; // gone meanwhile
        }
        // Tested before the entry's type, so even a top-level link gives way to a real folder in
        // which the target can be made.
        if (replaced.count(name) != 0) {
            ok = mkdir(inRoot.c_str(), 0755) == 0 || fail(error, "cannot make " + inRoot);
        } else if (S_ISLNK(st.st_mode)) {
            // A link is copied, not bound, because mount would follow it; the copy resolves inside
            // the new root. readlink adds no terminator, hence the spare byte.
            char link[PATH_MAX];
            const ssize_t n = readlink(real.c_str(), link, sizeof link - 1);
            if (n < 0) {
                ok = fail(error, "cannot read the link " + real);
                break;
            }
            link[n] = '\0';
            ok = symlink(link, inRoot.c_str()) == 0 || fail(error, "cannot link " + inRoot);
        } else {
            // A bind needs a mount point of the matching kind: a folder for a folder, an empty
            // file for anything else. MS_REC brings along what is mounted further down in the
            // entry.
            const bool made =
                S_ISDIR(st.st_mode)
                    ? mkdir(inRoot.c_str(), 0755) == 0
                    : close(open(inRoot.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644)) == 0;
            ok = (made || fail(error, "cannot make " + inRoot)) &&
                 (mount(real.c_str(), inRoot.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0 ||
                  fail(error, "cannot bind " + real));
        }
    }
    closedir(dir);
    return ok;
}

// Has to run after bindTopLevel, which treats a folder that already exists as a failure;
// makeFolders accepts one.
bool mountTargets(const std::string &root, const std::vector<HostPath> &paths, std::string &error) {
    for (const HostPath &p : paths) {
        const std::string at = root + p.target;
        if (!makeFolders(at, error)) {
            return false;
        }
        const int rc =
            p.source.empty()
                ? mount("tmpfs", at.c_str(), "tmpfs", 0, p.tmpfsOptions.c_str())
                : mount(p.source.c_str(), at.c_str(), nullptr, MS_BIND | MS_REC, nullptr);
        if (rc != 0) {
            return fail(error, "cannot mount " + (p.source.empty() ? "a tmpfs" : p.source) +
                                   " at " + p.target);
        }
    }
    return true;
}

} // namespace

bool enterHostPaths(const std::vector<HostPath> &paths, std::string &error) {
    std::set<std::string> replaced;
    std::vector<HostPath> resolved;
    for (const HostPath &p : paths) {
        if (p.target.size() < 2 || p.target[0] != '/' ||
            p.target.find("/..") != std::string::npos || topLevelName(p.target).empty()) {
            error = "not an absolute path below /: " + p.target;
            return false;
        }
        replaced.insert(topLevelName(p.target));
        HostPath r = p;
        if (!p.source.empty()) {
            char real[PATH_MAX];
            // Resolved now, since a relative path or an absolute link would mean something else
            // after the root changes: "store" in /work becomes /.old-root/work/store.
            if (realpath(p.source.c_str(), real) == nullptr) {
                return fail(error, "cannot find " + p.source);
            }
            r.source = std::string(kOldRoot) + real; // where it is once the old root moved
        }
        resolved.push_back(r);
    }
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        return fail(error, "cannot read the current folder");
    }
    if (!enterNamespaces(error)) {
        return false;
    }
    // Nothing done below may reach the real namespace, and nothing is created on the real
    // file systems: a tmpfs over /tmp (in this namespace only) becomes a first root, from
    // which the old tree is still reachable, and the new root is assembled inside it.
    const std::string newRoot = kNewRoot;
    // Private mounts come first: otherwise mounts could spread to the real namespace, and
    // pivot_root refuses shared ones. The first pivot moves the tmpfs from /tmp to /, so the real
    // /tmp shows again below kOldRoot and is bound like the rest.
    const bool built =
        (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ||
         fail(error, "cannot make the mounts private")) &&
        (mount("tmpfs", "/tmp", "tmpfs", 0, "mode=0755") == 0 ||
         fail(error, "cannot mount a tmpfs at /tmp")) &&
        (mkdir((std::string("/tmp") + kOldRoot).c_str(), 0700) == 0 ||
         fail(error, "cannot make the old root's mount point")) &&
        (syscall(SYS_pivot_root, "/tmp", (std::string("/tmp") + kOldRoot).c_str()) == 0 ||
         fail(error, "cannot change the root")) &&
        (chdir("/") == 0 || fail(error, "cannot enter the first root")) &&
        (mkdir(kNewRoot, 0755) == 0 || fail(error, "cannot make the new root")) &&
        (mount("tmpfs", kNewRoot, "tmpfs", 0, "mode=0755") == 0 ||
         fail(error, "cannot mount a tmpfs for the new root")) &&
        bindTopLevel(kOldRoot, newRoot, replaced, error) &&
        mountTargets(newRoot, resolved, error) &&
        (mkdir((newRoot + kOldRoot).c_str(), 0700) == 0 ||
         fail(error, "cannot make the old root's mount point")) &&
        (syscall(SYS_pivot_root, kNewRoot, (newRoot + kOldRoot).c_str()) == 0 ||
         fail(error, "cannot change the root"));
    if (!built) {
        return false;
    }
    // The first root with the old tree below it goes away.
    if (umount2(kOldRoot, MNT_DETACH) != 0) {
        return fail(error, "cannot detach the old root");
    }
    rmdir(kOldRoot);
    // The saved path is looked up again in the new root. It can be gone there, for instance below
    // a replaced folder, and then / has to do.
    if (chdir(cwd) != 0 && chdir("/") != 0) {
        return fail(error, "cannot enter a folder in the new root");
    }
    return true;
}

bool hostPathsAvailable(std::string &why) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        why = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        why = std::string("cannot fork: ") + std::strerror(errno);
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (pid == 0) {
        close(report[0]);
        std::string error;
        const bool ok = enterHostPaths({{"/scratch/korvel-probe", "", "size=4k"}}, error);
        if (!ok) {
            ssize_t ignored = write(report[1], error.data(), error.size());
            (void)ignored;
        }
        _exit(ok ? 0 : 1);
    }
    // The parent's write end must go before the read: with it open, a child that succeeds and
    // writes nothing would never bring end of file.
    close(report[1]);
    char text[512];
    ssize_t n = read(report[0], text, sizeof text);
    close(report[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return true;
    }
    why = n > 0 ? std::string(text, static_cast<size_t>(n)) : "the probe process failed";
    return false;
}

} // namespace ksim
