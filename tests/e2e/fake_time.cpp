// Preloaded by the dump tests in front of the C library: time() answers KORVEL_FAKE_TIME
// (seconds since the epoch) when it is set, so that the name of a dump file is known before
// the run, and any moment can be tried, also one local time cannot express. The clock stands
// still at that moment, unless KORVEL_FAKE_TIME_RUNS is set: then it goes on from there at
// the pace of the real clock, from the first call of the run.
#include <cstdlib>
#include <ctime>

namespace {

long long elapsedSeconds() {
    static timespec start{};
    static bool started = false;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (!started) {
        start = now;
        started = true;
    }
    long long ns = (now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec);
    return ns / 1000000000LL;
}

} // namespace

extern "C" time_t time(time_t *out) {
    const char *fixed = std::getenv("KORVEL_FAKE_TIME");
    time_t now;
    if (fixed != nullptr) {
        now = static_cast<time_t>(std::strtoll(fixed, nullptr, 10));
        if (std::getenv("KORVEL_FAKE_TIME_RUNS") != nullptr) {
            now += static_cast<time_t>(elapsedSeconds());
        }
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
