#include "vmk/session.h"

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

bool Session::save() {
    try {
        saveHost(path, host);
        return true;
    } catch (const std::exception &e) {
        reportOnce(std::string("cannot save the host state: ") + e.what());
        return false;
    }
}

Session *openSession() {
    if (g_session != nullptr) {
        return g_session;
    }
    std::string path;
    try {
        path = defaultStatePath();
        auto session = std::make_unique<Session>();
        session->path = path;
        session->lock = std::make_unique<StateLock>(path);
        session->host = loadOrCreateHost(path);
        g_session = session.release();
    } catch (const std::exception &e) {
        if (path.empty()) {
            reportOnce(e.what());
        } else {
            reportOnce(std::string("cannot use the host state: ") + e.what() +
                       "; repair the file, or replace it with a new host: korvel-sim --state " +
                       path + " init --force");
        }
    }
    return g_session;
}

Session *currentSession() {
    return g_session;
}

void closeSessionIfIdle() {
    if (g_session != nullptr && g_session->channels.empty()) {
        delete g_session;
        g_session = nullptr;
    }
}

} // namespace ksim
