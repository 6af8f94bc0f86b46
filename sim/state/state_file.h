// The one file that holds the simulated host, its lock, and how it is read and replaced.
#ifndef KORVEL_SIM_STATE_STATE_FILE_H
#define KORVEL_SIM_STATE_STATE_FILE_H

#include "state/host.h"

#include <cstddef>
#include <string>

namespace ksim {

// KORVEL_SIMHOST when set and not empty, else $XDG_STATE_HOME/korvel-simhost/host.json
// (an absolute XDG_STATE_HOME only), else ~/.local/state/korvel-simhost/host.json.
// Throws StateError when there is no home folder to fall back on.
std::string defaultStatePath();

// The path itself, once it is known to be safe to keep a host at: the simulated host runs as
// root, and everything it makes beside the file (lock, dump folder, package store) or writes
// into it would follow a link planted there. So a path whose last part is a symbolic link
// (dangling or not) is refused, as is a folder that is not a folder, is writable by every
// user or belongs to another user than this one or root. A folder that is not there yet is
// checked when it is made. Throws StateError saying what to give instead.
std::string checkedStatePath(const std::string &path);

// Makes `folder`, a folder of the host beside its state file ("host.dumps",
// "host.store/tolvn"), level by level below the state's own folder, and refuses a level that
// is a symbolic link or no folder: the host never writes through a link. Throws StateError,
// whose message names the level only when it is not `folder` itself.
void makeHostFolder(const std::string &statePath, const std::string &folder);

// The largest state file the simulated host reads or writes; a bigger file is refused before
// it is read.
constexpr size_t kMaxStateSize = 16u << 20;

// Writes all `size` bytes to fd, again after a signal: 0, or the errno of the write that
// failed (ENOSPC for one that wrote nothing).
int writeFully(int fd, const void *data, size_t size);

// The whole content of a regular file of at most `maxSize` bytes. Opens without blocking, so
// a FIFO or a device in its place is refused rather than waited on. Throws StateError whose
// message begins with the path. With `tooBig` given, a file bigger than `maxSize` sets it and
// returns an empty text instead. With `followLink` false, a symbolic link is refused.
std::string readRegularFile(const std::string &path, size_t maxSize, bool *tooBig = nullptr,
                            bool followLink = true);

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

// With the lock held: reads the host, or writes the demo host first when there is no file
// (`created` then tells so). Throws StateError with one line naming the file and what is
// wrong with it. `text`, when given, receives the file's content.
Host loadOrCreateHost(const std::string &path, bool *created = nullptr,
                      std::string *text = nullptr);
Host loadHost(const std::string &path, std::string *text = nullptr);

// With the lock held: writes a temporary file in the same folder and renames it over the state,
// so a reader or a run that dies midway sees either the old state or the new one, whole. A
// host the loader would refuse (too big, or a value out of its range) is not written: throws
// StateError. Returns the text written.
std::string saveHost(const std::string &path, const Host &host);

} // namespace ksim

#endif
