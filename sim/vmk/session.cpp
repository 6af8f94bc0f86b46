/*
 * Holds the process-wide session in one global pointer and reports its failures on stderr. Opening
 * takes the lock first, then loads the host together with its text; a failed save rebuilds the
 * host from that text. Nothing here guards the pointer against other threads: the entry points in
 * vmk_mgmt.cpp hold g_mutex around session calls.
 */
#include "vmk/session.h"

#include "state/host_json.h"

#include <cstdio>
#include <set>

namespace ksim {

namespace {

// Plain pointer, constant-initialised: loading the library runs no code.
Session *g_session = nullptr;

} // namespace

void reportOnce(const std::string &message) noexcept {
    try {
        static std::set<std::string> reported;
        if (!reported.insert(message).second) {
            return;
        }
    } catch (...) {
        // Out of memory: say it again rather than not at all.
    }
    std::fprintf(stderr, "korvel-simhost: %s\n", message.c_str());
    std::fflush(stderr);
}

void reportOnce(const char *prefix, const char *detail) noexcept {
    try {
        reportOnce(std::string(prefix) + detail);
    } catch (...) {
        // Joining the two parts can run out of memory, so this prints them without allocating.
        std::fprintf(stderr, "korvel-simhost: %s%s\n", prefix, detail);
    }
}

const Channel *Session::find(uintptr_t handle) const {
    for (const Channel &c : channels) {
        if (c.handle == handle) {
            return &c;
        }
    }
    return nullptr;
}

namespace {

// The host as it was last saved, with what this process counts beside the file.
Host lastSaved(const Session &session) {
    Host host = hostFromJson(session.saved);
    for (size_t i = 0; i < host.ports.size() && i < session.host.ports.size(); ++i) {
        host.ports[i].dump.reads = session.host.ports[i].dump.reads;
    }
    return host;
}

void endSession() {
    delete g_session;
    g_session = nullptr;
}

} // namespace

bool Session::save() {
    try {
        // When the save throws, the assignment never happens, so the old text is still there for
        // lastSaved to parse.
        saved = saveHostIfChanged(path, host, saved);
        return true;
    } catch (const std::exception &e) {
        reportOnce(std::string("cannot save the host state: ") + e.what());
    }
    try {
        host = lastSaved(*this);
    } catch (const std::exception &e) {
        // Cannot happen: the text was loaded or written by this process. Stop using it.
        reportOnce(std::string("cannot restore the host state: ") + e.what());
        usable = false;
    }
    return false;
}

Session *openSession(int family) {
    const uint32_t bit = 1u << family;
    std::string path;
    try {
        path = checkedStatePath(defaultStatePath());
    } catch (const std::exception &e) {
        reportOnce(e.what());
        return nullptr;
    }
    // If families 0 and 1 both failed to open, the mask is 3 with no channel left; trying 0 again
    // finds its bit set and reloads the host.
    if (g_session != nullptr && g_session->channels.empty() &&
        (g_session->path != path || (g_session->triedFamilies & bit) != 0)) {
        // The old lock must go first: flock through a second descriptor would wait forever on the
        // one this process still holds.
        endSession();
    }
    if (g_session != nullptr) {
        g_session->triedFamilies |= bit;
        return g_session;
    }
    try {
        auto session = std::make_unique<Session>();
        session->path = path;
        session->triedFamilies = bit;
        session->lock = std::make_unique<StateLock>(path);
        // Published before loading, so after a failed load the run's other families find this
        // unusable session instead of loading and reporting again.
        g_session = session.release();
    } catch (const std::exception &e) {
        reportOnce(std::string("cannot use the host state: ") + e.what());
        return nullptr;
    }
    try {
        g_session->host = loadOrCreateHost(path, nullptr, &g_session->saved);
        g_session->usable = true;
    } catch (const std::exception &e) {
        reportOnce(std::string("cannot use the host state: ") + e.what() +
                   "; repair the file, or replace it with a new host: korvel-sim --state " + path +
                   " init --force");
    }
    return g_session;
}

Session *currentSession() {
    return g_session;
}

void closeSessionIfIdle() {
    if (g_session != nullptr && g_session->channels.empty()) {
        endSession();
    }
}

} // namespace ksim
