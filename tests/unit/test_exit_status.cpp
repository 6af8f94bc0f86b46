#include <gtest/gtest.h>

#include "frame/dispatch.h"

namespace {

// Pins how a 32-bit result becomes an exit status: its low eight bits, so 300 gives 44, except
// that a nonzero multiple of 256 gives 1.
TEST(ExitStatus, LowEightBitsAndNeverAFalseSuccess) {
    struct {
        int32_t result;
        int status;
    } cases[] = {
        {0, 0},    {1, 1},    {-1, 255},    {4, 4},          {16, 16},  {128, 128},
        {256, 1},  {512, 1},  {1024, 1},    {2048, 1},       {4096, 1}, {257, 1},
        {300, 44}, {-256, 1}, {0x10000, 1}, {0x7fffff00, 1}, {-2, 254},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(korvel_ExitStatus(c.result), c.status) << c.result;
    }
}

} // namespace
