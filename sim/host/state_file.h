// The one file that holds the simulated host, its lock, and how it is read and replaced.
#ifndef KORVEL_SIM_HOST_STATE_FILE_H
#define KORVEL_SIM_HOST_STATE_FILE_H

#include "host/host.h"

#include <string>

namespace ksim {

// KORVEL_SIMHOST when set and not empty, else $XDG_STATE_HOME/korvel-simhost/host.json
// (an absolute XDG_STATE_HOME only), else ~/.local/state/korvel-simhost/host.json.
// Throws StateError when there is no home folder to fall back on.
std::string defaultStatePath();

// Exclusive lock on "<state>.lock" beside the state file: every save renames a new file over
// the state, so a lock on the state file itself would stay on the replaced inode. Creates the
// folder when missing and blocks until the lock is free.
class StateLock {
  public:
    explicit StateLock(const std::string &statePath);
    ~StateLock();
    StateLock(const StateLock &) = delete;
    StateLock &operator=(const StateLock &) = delete;

  private:
    int fd_ = -1;
};

// The host's own package store of a family ("tolvn" or "solq") and its dump folder, beside the
// state file: "<state without .json>.store/<family>" and "<state without .json>.dumps".
// korvel-sim esxcli binds them where the tool looks on a real host.
std::string packageStoreFolder(const std::string &statePath, const std::string &family);
std::string dumpFolder(const std::string &statePath);

bool stateExists(const std::string &path);

// With the lock held: reads the host, or writes the demo host first when there is no file.
// Throws StateError naming the file and what is wrong with it.
Host loadOrCreateHost(const std::string &path);
Host loadHost(const std::string &path);

// With the lock held: writes a temporary file in the same folder and renames it over the state,
// so a reader or a run that dies midway sees either the old state or the new one, whole.
void saveHost(const std::string &path, const Host &host);

} // namespace ksim

#endif
