// The process's operator new, counting while the request cost test asks it to.
#include <atomic>
#include <cstdlib>
#include <new>

std::atomic<bool> g_countAllocations{false};
std::atomic<long> g_allocations{0};

void *operator new(size_t size) {
    if (g_countAllocations.load(std::memory_order_relaxed)) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (void *p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void *p) noexcept {
    std::free(p);
}

void operator delete(void *p, size_t) noexcept {
    std::free(p);
}
