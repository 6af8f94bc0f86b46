// Preloaded by the dump tests in front of the C library: time() answers KORVEL_FAKE_TIME
// (seconds since the epoch) when it is set, so that the name of a dump file is known before
// the run, and any moment can be tried, also one local time cannot express.
#include <cstdlib>
#include <ctime>

extern "C" time_t time(time_t *out) {
    const char *fixed = std::getenv("KORVEL_FAKE_TIME");
    time_t now;
    if (fixed != nullptr) {
        now = static_cast<time_t>(std::strtoll(fixed, nullptr, 10));
    } else {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        now = ts.tv_sec;
    }
    if (out != nullptr) {
        *out = now;
    }
    return now;
}
