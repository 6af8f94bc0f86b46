// Preloaded into korvelcli: counts the heap allocations made by the program's own code (the
// caller's return address lies in the executable itself), leaving aside those of the C and
// C++ libraries and of the platform library. A new block (malloc, calloc, realloc of null,
// strdup, strndup, new) is an allocation; realloc of a block it has is a reallocation.
// Writes "allocations N reallocations N bytes N frees N" to the file named by
// KORVEL_ALLOC_REPORT when the process ends.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
}

namespace {

uintptr_t g_textStart;
uintptr_t g_textEnd;
unsigned long g_allocations;
unsigned long g_reallocations;
unsigned long g_bytes;
unsigned long g_frees;

int findExecutable(dl_phdr_info *info, size_t, void *) {
    // The first object is the executable itself.
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X) != 0) {
            g_textStart = info->dlpi_addr + ph.p_vaddr;
            g_textEnd = g_textStart + ph.p_memsz;
        }
    }
    return 1;
}

__attribute__((constructor)) void start() {
    dl_iterate_phdr(findExecutable, nullptr);
}

bool own(const void *caller) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(caller);
    return at >= g_textStart && at < g_textEnd;
}

void count(const void *caller, size_t bytes) {
    if (own(caller)) {
        ++g_allocations;
        g_bytes += bytes;
    }
}

void release(const void *caller, void *p) {
    if (p != nullptr && own(caller)) {
        ++g_frees;
    }
    __libc_free(p);
}

__attribute__((destructor)) void report() {
    const char *path = getenv("KORVEL_ALLOC_REPORT");
    if (path == nullptr) {
        return;
    }
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    char line[128];
    int n = snprintf(line, sizeof line, "allocations %lu reallocations %lu bytes %lu frees %lu\n",
                     g_allocations, g_reallocations, g_bytes, g_frees);
    if (n > 0) {
        ssize_t ignored = write(fd, line, static_cast<size_t>(n));
        (void)ignored;
    }
    close(fd);
}

} // namespace

extern "C" {

void *malloc(size_t size) {
    count(__builtin_return_address(0), size);
    return __libc_malloc(size);
}

void *calloc(size_t n, size_t size) {
    count(__builtin_return_address(0), n * size);
    return __libc_calloc(n, size);
}

void *realloc(void *p, size_t size) {
    const void *caller = __builtin_return_address(0);
    if (p == nullptr) {
        count(caller, size);
    } else if (own(caller)) {
        ++g_reallocations;
        g_bytes += size;
    }
    return __libc_realloc(p, size);
}

char *strdup(const char *text) {
    const size_t size = strlen(text) + 1;
    count(__builtin_return_address(0), size);
    char *copy = static_cast<char *>(__libc_malloc(size));
    if (copy != nullptr) {
        memcpy(copy, text, size);
    }
    return copy;
}

char *strndup(const char *text, size_t most) {
    const size_t size = strnlen(text, most) + 1;
    count(__builtin_return_address(0), size);
    char *copy = static_cast<char *>(__libc_malloc(size));
    if (copy != nullptr) {
        memcpy(copy, text, size - 1);
        copy[size - 1] = '\0';
    }
    return copy;
}

void free(void *p) {
    release(__builtin_return_address(0), p);
}

} // extern "C"

// The tool's own code reaches these directly; count them as its allocations too.
void *operator new(size_t size) {
    count(__builtin_return_address(0), size);
    void *p = __libc_malloc(size);
    if (p == nullptr) {
        abort();
    }
    return p;
}
void *operator new[](size_t size) {
    count(__builtin_return_address(0), size);
    void *p = __libc_malloc(size);
    if (p == nullptr) {
        abort();
    }
    return p;
}
void operator delete(void *p) noexcept {
    release(__builtin_return_address(0), p);
}
void operator delete[](void *p) noexcept {
    release(__builtin_return_address(0), p);
}
void operator delete(void *p, size_t) noexcept {
    release(__builtin_return_address(0), p);
}
void operator delete[](void *p, size_t) noexcept {
    release(__builtin_return_address(0), p);
}
