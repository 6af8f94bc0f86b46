// What one request costs the simulated host: it works on the host in place, not on a copy of
// it, so a host with many ports answers as fast as a small one.
#include "simhost_test.h"

#include <gtest/gtest.h>

#include <atomic>

// Counts every allocation of the process, the simulated host's library included, while on
// (alloc_counter.cpp; kept apart so that no call site sees both its new and its delete).
extern std::atomic<bool> g_countAllocations;
extern std::atomic<long> g_allocations;

namespace simtest {
namespace {

TEST(RequestCost, NoCopyOfTheHostPerRequest) {
    TempState state;
    state.editDemo([](Json &j) { TempState::addSolqPorts(j, 200); });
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
