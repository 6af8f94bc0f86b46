/*
 * The stat family at the C library's old versions: before 2.33 these were entry points that
 * take the structure's version (1 on x86-64), and every later C library still has them.
 */
#include <sys/stat.h>

enum { korvel_kStatVersion = 1 };

int korvel_OldFxstat(int version, int fd, struct stat *st);
int korvel_OldXstat(int version, const char *path, struct stat *st);
int korvel_OldLxstat(int version, const char *path, struct stat *st);
int korvel_OldFxstatat(int version, int dirfd, const char *path, struct stat *st, int flags);
/* On x86-64 the 64-bit forms take the same structure. */
__asm__(".symver korvel_OldFxstat, __fxstat@GLIBC_2.2.5");
__asm__(".symver korvel_OldXstat, __xstat@GLIBC_2.2.5");
__asm__(".symver korvel_OldLxstat, __lxstat@GLIBC_2.2.5");
__asm__(".symver korvel_OldFxstatat, __fxstatat@GLIBC_2.4");

int __wrap_fstat(int fd, struct stat *st) {
    return korvel_OldFxstat(korvel_kStatVersion, fd, st);
}

int __wrap_stat(const char *path, struct stat *st) {
    return korvel_OldXstat(korvel_kStatVersion, path, st);
}

int __wrap_lstat(const char *path, struct stat *st) {
    return korvel_OldLxstat(korvel_kStatVersion, path, st);
}

int __wrap_fstatat(int dirfd, const char *path, struct stat *st, int flags) {
    return korvel_OldFxstatat(korvel_kStatVersion, dirfd, path, st, flags);
}

int __wrap_fstat64(int fd, struct stat *st) {
    return korvel_OldFxstat(korvel_kStatVersion, fd, st);
}

int __wrap_stat64(const char *path, struct stat *st) {
    return korvel_OldXstat(korvel_kStatVersion, path, st);
}

int __wrap_lstat64(const char *path, struct stat *st) {
    return korvel_OldLxstat(korvel_kStatVersion, path, st);
}

int __wrap_fstatat64(int dirfd, const char *path, struct stat *st, int flags) {
    return korvel_OldFxstatat(korvel_kStatVersion, dirfd, path, st, flags);
}
