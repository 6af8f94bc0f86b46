// What one request costs the simulated host: it works on the host in place, not on a copy of
// it, so a host with many ports answers as fast as a small one.
#include "simhost_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

// Counts every allocation of the process, the simulated host's library included, while on
// (alloc_counter.cpp; kept apart so that no call site sees both its new and its delete).
extern std::atomic<bool> g_countAllocations;
extern std::atomic<long> g_allocations;

namespace simtest {
namespace {

TEST(RequestCost, NoCopyOfTheHostPerRequest) {
    TempState state;
    state.editDemo([](Json &j) {
        for (int i = 0; i < 200; ++i) {
            char name[16], id[17], pci[16];
            std::snprintf(name, sizeof name, "vmnic%d", 100 + i);
            std::snprintf(id, sizeof id, "53510000%08x", i);
            std::snprintf(pci, sizeof pci, "0000:%02x:%02x.0", 0x60 + i / 32, i % 32);
            j["ports"].push_back({{"name", name},
                                  {"family", "solq"},
                                  {"device_id", id},
                                  {"pci", pci},
                                  {"mac", "02:4b:56:00:00:01"}});
        }
    });
    Channel solq("solq");
    ASSERT_EQ(solq.openStatus(), 0);
    const DeviceId vmnic2 = state.deviceId("vmnic2");
    std::vector<uint8_t> buffer(108);
    constexpr int kRequests = 50;
    g_allocations = 0;
    g_countAllocations = true;
    for (int i = 0; i < kRequests; ++i) {
        buffer.assign(buffer.size(), 0);
        buffer[0] = 4; // read the FEC modes
        vmk_MgmtUserCallbackInvokeInt(solq.handle(), 0, 16, 2, vmnic2.data(), buffer.data());
    }
    g_countAllocations = false;
    // The request buffer's own copy, and nothing that grows with the 208 ports.
    EXPECT_LE(g_allocations.load(), 2 * kRequests);
}

} // namespace
} // namespace simtest
