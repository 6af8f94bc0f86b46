/*
 * The static C++ runtime's thread hooks. Before 2.34 pthread_once lived in libpthread, which
 * the host build does not load, so it is made here; __libc_single_threaded (2.32) is answered
 * "no", which only costs the runtime atomic reference counts. __pthread_key_create (2.34),
 * which the runtime refers to weakly to learn whether a thread library is loaded, is wrapped
 * and defined nowhere: the reference stays null, and the runtime works single-threaded, as in
 * a program without libpthread before 2.34.
 */
#include <pthread.h>
#include <sched.h>

char __wrap___libc_single_threaded = 0;

enum { korvel_kOnceNew = 0, korvel_kOnceRunning = 1, korvel_kOnceDone = 2 };

int __wrap_pthread_once(pthread_once_t *control, void (*routine)(void)) {
    for (;;) {
        int state = __atomic_load_n(control, __ATOMIC_ACQUIRE);
        if (state == korvel_kOnceDone) {
            return 0;
        }
        if (state == korvel_kOnceNew &&
            __atomic_compare_exchange_n(control, &state, korvel_kOnceRunning, 0, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE)) {
            routine();
            __atomic_store_n(control, korvel_kOnceDone, __ATOMIC_RELEASE);
            return 0;
        }
        sched_yield(); /* another thread runs the routine */
    }
}
