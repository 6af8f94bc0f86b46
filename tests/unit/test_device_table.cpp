/*
 * Exercises lookup by name, the driver family check and the filling of the device table. All tests
 * share the global g_DeviceTable: the first two write its rows directly through korvel_SetRow, the
 * others fill it from the fake platform between opening and closing the channels. TextCapture
 * collects the messages, so each case also checks what is printed or that nothing is.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "capture.h"
#include "fake_platform.h"
#include "frame/device_table.h"

namespace {

const char kNotFound[] = "ERROR: Vmnic specified doesn't exist or is unsupported\n";

void korvel_SetRow(int32_t row, const char *name, uint32_t family) {
    DeviceEntry &entry = g_DeviceTable.rows[row];
    memset(&entry, 0, sizeof entry);
    // The copy stops one byte short of the field, and the memset before it has zeroed that byte,
    // so even a long name stays terminated.
    strncpy(entry.name, name, sizeof entry.name - 1);
    entry.family = family;
}

TEST(FindDevice, WholeNameCaseSensitiveFirstMatch) {
    korvel_SetRow(0, "vmnic2", kFamilySolq);
    korvel_SetRow(1, "vmnic4", kFamilySolq);
    korvel_SetRow(2, "vmnic4", kFamilyTolvn);
    // Rows 1 and 2 hold the same name and the lower one wins. The count limits the search: with a
    // count of 1, "vmnic4" in row 1 is not found. Counts of 97 and -1 find nothing, even for the
    // name in row 0.
    struct {
        const char *name;
        int32_t count;
        int32_t row;
    } cases[] = {
        {"vmnic4", 3, 1},  {"vmnic2", 3, 0},   {"VMNIC4", 3, -1},  {"vmnic40", 3, -1},
        {"vmnic", 3, -1},  {"vmnic4 ", 3, -1}, {"", 3, -1},        {nullptr, 3, -1},
        {"vmnic4", 1, -1}, {"vmnic2", 0, -1},  {"vmnic2", 97, -1}, {"vmnic2", -1, -1},
    };
    for (const auto &c : cases) {
        // A fresh capture for each case empties the text, so a message from the case before cannot
        // satisfy this one.
        TextCapture capture;
        EXPECT_EQ(korvel_FindDevice(c.count, c.name), c.row) << (c.name ? c.name : "(null)");
        EXPECT_EQ(capture.text(), c.row < 0 ? kNotFound : "") << (c.name ? c.name : "(null)");
    }
}

TEST(VerifyNicDriver, AcceptsOnlyTheNamedFamilies) {
    korvel_SetRow(0, "vmnic0", kFamilyTolvn);
    korvel_SetRow(1, "vmnic2", kFamilySolq);
    korvel_SetRow(2, "bad", 77);
    FamilySet solqOnly = korvel_FamilyBit(kFamilySolq);
    FamilySet fec = korvel_FamilyBit(kFamilyTolvn) | solqOnly | korvel_FamilyBit(kFamilyTolvnEns);
    TextCapture capture;
    EXPECT_FALSE(korvel_VerifyNicDriver(0, solqOnly));
    EXPECT_TRUE(korvel_VerifyNicDriver(1, solqOnly));
    EXPECT_TRUE(korvel_VerifyNicDriver(0, fec));
    // Family 77 is refused even with every bit of the set on, so a full set does not admit an
    // unknown family.
    EXPECT_FALSE(korvel_VerifyNicDriver(2, fec | 0xffffffffu));
    EXPECT_FALSE(korvel_VerifyNicDriver(-1, fec));
    EXPECT_FALSE(korvel_VerifyNicDriver(96, fec));
    EXPECT_EQ(capture.text(), "");
}

TEST(FillDeviceTable, NamesOfTenOrMoreCharactersKeepNine) {
    // 94 characters is the most the fake copies into a reply, so this name arrives with no
    // terminator from the fake.
    std::string longName(94, 'L');
    longName.replace(0, 3, "a&<");
    fake_SetFamily("solq_DrvMgmtToKernel", {{"vmnic1234"}, {"vmnic12345"}, {longName}});
    TextCapture capture;
    ASSERT_EQ(korvel_OpenChannels(), 0);
    EXPECT_EQ(korvel_FillDeviceTable(), 3);
    korvel_CloseChannels();
    EXPECT_STREQ(g_DeviceTable.rows[0].name, "vmnic1234");
    // Cutting to nine characters makes this name equal to the one in row 0.
    EXPECT_STREQ(g_DeviceTable.rows[1].name, "vmnic1234");
    EXPECT_STREQ(g_DeviceTable.rows[2].name, "a&<LLLLLL");
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(g_DeviceTable.rows[row].family, kFamilySolq);
    }
    // The table keeps the raw characters while the warning escapes them. The nine are counted
    // before escaping: "a&<" and six Ls are kept, and the full name shows all 91 Ls.
    std::string expected = "WARNING: vmnic12345 name was truncated to vmnic1234\n"
                           "WARNING: a&amp;&lt;" +
                           std::string(91, 'L') + " name was truncated to a&amp;&lt;LLLLLL\n";
    EXPECT_EQ(capture.text(), expected);
}

TEST(FillDeviceTable, FailedPortLeavesNoGap) {
    FakePort failing{"vmnic3"};
    failing.deviceInfoStatus = 8;
    fake_SetFamily("tolvn_DrvMgmtToKernel", {{"vmnic2"}, failing, {"vmnic4"}});
    TextCapture capture;
    ASSERT_EQ(korvel_OpenChannels(), 0);
    EXPECT_EQ(korvel_FillDeviceTable(), 2);
    korvel_CloseChannels();
    EXPECT_STREQ(g_DeviceTable.rows[0].name, "vmnic2");
    EXPECT_STREQ(g_DeviceTable.rows[1].name, "vmnic4");
    // The failed port takes no row, but the ids do not shift: the third port sits in row 1 and
    // keeps device id 3, so a row number cannot stand in for an id.
    EXPECT_EQ(g_DeviceTable.rows[1].deviceId[0], 3);
    EXPECT_EQ(capture.text(), "ERROR: Unable to get/set info from the driver, Status: 8,\n");
}

} // namespace
