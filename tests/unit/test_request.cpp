/*
 * Checks that RequestBuffer, laid over storage the test owns, puts fields at exact byte offsets in
 * little-endian order, ignores accesses past its size and copies text within bounds.
 */
#include <gtest/gtest.h>

#include <string.h>

#include "channel/request.h"

namespace {

TEST(RequestBuffer, FieldsAreLittleEndianAtTheirOffsets) {
    uint8_t storage[108] = {};
    RequestBuffer buffer(storage, sizeof storage, 16);
    buffer.setSubCommand(0x04030201);
    buffer.setU16(4, 0xbeef);
    buffer.setU8(12, 0x7f);
    EXPECT_EQ(storage[0], 0x01);
    EXPECT_EQ(storage[3], 0x04);
    EXPECT_EQ(storage[4], 0xef);
    EXPECT_EQ(storage[5], 0xbe);
    EXPECT_EQ(storage[12], 0x7f);
    storage[104] = 0x00;
    storage[105] = 0x10;
    EXPECT_EQ(buffer.driverStatus(), 4096);
    memset(storage + 104, 0xff, 4);
    EXPECT_EQ(buffer.driverStatus(), -1);
    EXPECT_EQ(buffer.u32(0), 0x04030201u);
}

TEST(RequestBuffer, OutOfRangeAccessTouchesNothing) {
    uint8_t storage[16 + 8];
    memset(storage, 0xaa, sizeof storage);
    RequestBuffer buffer(storage, 16, 16);
    // Each access here ends at byte 17 of a 16-byte buffer (13+4, 15+2, 16+1, 10+7), so testing
    // only the start offset would let three of them through.
    buffer.setU32(13, 0);
    buffer.setU16(15, 0);
    buffer.setU8(16, 0);
    buffer.clearRange(10, 7);
    EXPECT_EQ(buffer.u32(13), 0u);
    for (uint8_t byte : storage) {
        EXPECT_EQ(byte, 0xaa);
    }
    buffer.clearRange(12, 4);
    // The status is the last four bytes, here 12 to 15, just cleared.
    EXPECT_EQ(buffer.driverStatus(), 0);
    EXPECT_EQ(storage[11], 0xaa);
    EXPECT_EQ(storage[16], 0xaa);
}

TEST(RequestBuffer, TextStopsAtFieldWidthOrNul) {
    uint8_t storage[108];
    memset(storage, 'x', sizeof storage);
    RequestBuffer buffer(storage, sizeof storage, 16);
    char out[95];
    EXPECT_EQ(buffer.text(10, 94, out, sizeof out), 94u);
    EXPECT_EQ(strlen(out), 94u);
    // The NUL at 15 ends the field that starts at 10 after five characters.
    storage[15] = 0;
    EXPECT_EQ(buffer.text(10, 94, out, sizeof out), 5u);
    EXPECT_STREQ(out, "xxxxx");
    char small[4];
    EXPECT_EQ(buffer.text(10, 94, small, sizeof small), 3u);
    EXPECT_STREQ(small, "xxx");
    // 100 + 94 passes the 108 bytes, so the result is an empty string.
    EXPECT_EQ(buffer.text(100, 94, out, sizeof out), 0u);
    EXPECT_STREQ(out, "");
}

} // namespace
