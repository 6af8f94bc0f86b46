// Runs a program with folders of our own at fixed host paths (the package store, the dump
// folder), in a private mount namespace, so the machine's real folders are never read or
// written. Nothing is created on the real file systems: a fresh root is assembled in memory
// from binds of the real top-level entries, with the top-level folders of the targets
// replaced by empty ones.
#ifndef KORVEL_SIM_HOSTFS_HOSTROOT_H
#define KORVEL_SIM_HOSTFS_HOSTROOT_H

#include <string>
#include <vector>

namespace ksim {

struct HostPath {
    std::string target;       // absolute path as the program sees it, e.g. "/scratch/core"
    std::string source;       // folder bound there; empty: a fresh tmpfs
    std::string tmpfsOptions; // for a fresh tmpfs, e.g. "size=8k"
};

// Enters a new mount namespace (and a user namespace when not root) and changes the root of
// this process to the assembled one; the working folder is kept. Meant for a child between
// fork and exec. Returns false with `error` set when the kernel or the rights do not allow it;
// the process may then be half way and should exit.
bool enterHostPaths(const std::vector<HostPath> &paths, std::string &error);

// Whether enterHostPaths can work here, probed in a child process; `why` says what is missing.
bool hostPathsAvailable(std::string &why);

} // namespace ksim

#endif
