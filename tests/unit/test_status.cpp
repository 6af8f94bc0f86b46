/*
 * Checks how a platform status and a driver status become one result, a printed message and a
 * one-sentence reason. The parameterised suite passes a row of its table to korvel_CheckStatus and
 * compares the return value and the captured text; the plain test has korvel_DescribeStatus fill a
 * buffer and expects nothing printed. Strings are compared whole, down to the newline, so a
 * reworded message needs its rows changed too.
 */
#include <gtest/gtest.h>

#include <string>

#include "capture.h"
#include "frame/check_status.h"

namespace {

struct FoldCase {
    int32_t platform;
    int32_t driver;
    bool print;
    int32_t result;
    std::string text;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FoldCase; without it a failing row would be shown as raw bytes.
void PrintTo(const FoldCase &c, std::ostream *os) {
    *os << "platform " << c.platform << " driver " << c.driver << " print " << c.print;
}

class StatusFold : public ::testing::TestWithParam<FoldCase> {};

TEST_P(StatusFold, ResultAndMessage) {
    const FoldCase &c = GetParam();
    // Set up before the call, so that what the call prints lands in it.
    TextCapture capture;
    EXPECT_EQ(korvel_CheckStatus(c.platform, c.driver, c.print), c.result);
    EXPECT_EQ(capture.text(), c.text);
}

const char kTps[] =
    "Setting link privilege is not supported while the Total Port Shutdown feature is enabled.\n";

// A platform status other than 0 decides alone: -1 with driver 16 gives -1 and the kernel message,
// not the one for 16. Driver 4 and 2048 print nothing even with print on, but their codes still
// come back. 6 is not treated as 4 and gets the general message.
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

// The same outcome as one sentence for a Reason field: the message without "ERROR: " and with
// one stop, or the code for a refusal that prints nothing; nothing is printed meanwhile.
TEST(StatusReason, OneSentencePerOutcome) {
    // The printed driver message ends in a comma, as in "Status: 1,"; the reason ends in a stop
    // instead, as in "Status: 8.".
    const struct {
        int32_t platform;
        int32_t driver;
        const char *reason;
    } cases[] = {
        {-1, 16, "Unable to get/set info from the kernel, Status: -1."},
        {0, 8, "Unable to get/set info from the driver, Status: 8."},
        {0, 256,
         "Setting link privilege is not supported while the Total Port Shutdown feature "
         "is enabled."},
        {0, 4096, "Reset in progress."},
        {0, 16, "Device is not supported!."},
        {0, 2048, "The driver answered status 2048."},
        {0, 4, "The driver answered status 4."},
    };
    for (const auto &c : cases) {
        // A new capture per row, so that text printed for one pair cannot be blamed on the next.
        TextCapture capture;
        char reason[256];
        korvel_DescribeStatus(c.platform, c.driver, reason, sizeof reason);
        EXPECT_STREQ(reason, c.reason) << c.platform << " " << c.driver;
        EXPECT_EQ(capture.text(), "");
    }
}

} // namespace
