/*
 * The program's start routine at the C library's first x86-64 version.
 *
 * Since 2.34 the start files pass no initialiser and the C library runs the program's init
 * array itself; the old routine runs only the initialiser it is handed, so it gets one that
 * does what the old start files did. Without it no static constructor of the program would
 * run on an older C library, silently.
 */
#include <stddef.h>

typedef int (*korvel_MainFunction)(int, char **, char **);
typedef void (*korvel_InitFunction)(int, char **, char **);

int korvel_OldStartMain(korvel_MainFunction main, int argc, char **argv, korvel_InitFunction init,
                        void (*fini)(void), void (*rtldFini)(void), void *stackEnd);
__asm__(".symver korvel_OldStartMain, __libc_start_main@GLIBC_2.2.5");

/* Bounds of the program's init array, set by the linker. */
extern korvel_InitFunction __init_array_start[] __attribute__((visibility("hidden")));
extern korvel_InitFunction __init_array_end[] __attribute__((visibility("hidden")));
/* The program's DT_INIT routine, from the C library's start files. */
extern void _init(void);

static void korvel_RunInitArray(int argc, char **argv, char **envp) {
    _init();
    const size_t count = (size_t)(__init_array_end - __init_array_start);
    for (size_t i = 0; i < count; ++i) {
        __init_array_start[i](argc, argv, envp);
    }
}

int __wrap___libc_start_main(korvel_MainFunction main, int argc, char **argv,
                             korvel_InitFunction init, void (*fini)(void), void (*rtldFini)(void),
                             void *stackEnd) {
    /* Both are null from the current start files; the init array is run here instead, and
     * the loader runs the program's fini array at exit. */
    (void)init;
    (void)fini;
    return korvel_OldStartMain(main, argc, argv, korvel_RunInitArray, NULL, rtldFini, stackEnd);
}
