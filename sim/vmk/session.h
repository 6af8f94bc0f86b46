// What one process holds of the simulated host during a run: the host, loaded once under the
// state file's lock at the run's first open, and the open channels. The lock is held from the
// first open, whether it succeeds or not, to the last close.
#ifndef KORVEL_SIM_VMK_SESSION_H
#define KORVEL_SIM_VMK_SESSION_H

#include "state/host.h"
#include "state/state_file.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ksim {

struct Channel {
    uintptr_t handle;
    int family;
};

struct Session {
    std::string path; // the state file, never a link
    std::unique_ptr<StateLock> lock;
    Host host;
    bool usable = false; // false: the state could not be loaded; every open of the run fails
    std::string saved;   // the state as last loaded or saved: what a failed save goes back to
    uint32_t triedFamilies = 0; // bit per family whose channel this run has opened or tried
    std::vector<Channel> channels;

    const Channel *find(uintptr_t handle) const;
    // Saves the host, unless it is what was last loaded or saved. On failure reports it, puts
    // the host back as it was last saved and returns false.
    bool save();
};

// The session of the run that opens `family`'s channel. A run opens each family at most once,
// so with no channel open, an open of a family the session already tried (or of another state
// file) begins a new run: the old session ends and a new one takes the lock and loads the host.
// Null when there is no state path at all; the reason is reported on stderr. A session whose
// state cannot be used has `usable` false; that was reported once.
Session *openSession(int family);
// The current session or null, without opening one.
Session *currentSession();
// Ends the session when it has no channel left: the lock is released.
void closeSessionIfIdle();

// One line on stderr, and only once per process for the same text: the tool opens six channels
// and each would otherwise repeat it.
void reportOnce(const std::string &message) noexcept;
void reportOnce(const char *prefix, const char *detail) noexcept;

} // namespace ksim

#endif
