#include <gtest/gtest.h>

#include <string>

#include "capture.h"
#include "channel/status.h"

namespace {

struct FoldCase {
    int32_t platform;
    int32_t driver;
    bool print;
    int32_t result;
    std::string text;
};

void PrintTo(const FoldCase &c, std::ostream *os) {
    *os << "platform " << c.platform << " driver " << c.driver << " print " << c.print;
}

class StatusFold : public ::testing::TestWithParam<FoldCase> {};

TEST_P(StatusFold, ResultAndMessage) {
    const FoldCase &c = GetParam();
    TextCapture capture;
    EXPECT_EQ(korvel_CheckStatus(c.platform, c.driver, c.print), c.result);
    EXPECT_EQ(capture.text(), c.text);
}

const char kTps[] =
    "Setting link privilege is not supported while the Total Port Shutdown feature is enabled.\n";

INSTANTIATE_TEST_SUITE_P(
    Table, StatusFold,
    ::testing::Values(
        FoldCase{0, 0, true, 0, ""}, FoldCase{0, 0, false, 0, ""},
        FoldCase{-1, 16, true, -1, "ERROR: Unable to get/set info from the kernel, Status: -1.\n"},
        FoldCase{195887105, 0, false, 195887105,
                 "ERROR: Unable to get/set info from the kernel, Status: 195887105.\n"},
        FoldCase{0, 16, false, 16, ""}, FoldCase{0, 512, false, 512, ""},
        FoldCase{0, 1, true, 1, "ERROR: Unable to get/set info from the driver, Status: 1,\n"},
        FoldCase{0, 2, true, 2, "ERROR: Unable to get/set info from the driver, Status: 2,\n"},
        FoldCase{0, 4, true, 4, ""}, FoldCase{0, 2048, true, 2048, ""},
        FoldCase{0, 16, true, 16, "ERROR: Device is not supported!\n"},
        FoldCase{0, 256, true, 256, kTps},
        FoldCase{0, 4096, true, 4096, "ERROR: Reset in progress.\n"},
        FoldCase{0, 64, true, 64, "ERROR: Unable to get/set info from the driver, Status: 64,\n"},
        FoldCase{0, 128, true, 128,
                 "ERROR: Unable to get/set info from the driver, Status: 128,\n"},
        FoldCase{0, -7, true, -7, "ERROR: Unable to get/set info from the driver, Status: -7,\n"},
        FoldCase{0, 6, true, 6, "ERROR: Unable to get/set info from the driver, Status: 6,\n"}));

} // namespace
