// What one process holds of the simulated host while it has channels open: the host, loaded
// once under the state file's lock at the first open, and the open channels. The lock is let
// go with the last channel.
#ifndef KORVEL_SIM_VMK_SESSION_H
#define KORVEL_SIM_VMK_SESSION_H

#include "host/host.h"
#include "host/state_file.h"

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
    std::string path;
    std::unique_ptr<StateLock> lock;
    Host host;
    std::vector<Channel> channels;

    const Channel *find(uintptr_t handle) const;
    // Saves the host; on failure reports it and returns false.
    bool save();
};

// The session of this process, opened (lock taken, host loaded) when there is none. Null when
// the state cannot be used; the reason is reported on stderr.
Session *openSession();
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
