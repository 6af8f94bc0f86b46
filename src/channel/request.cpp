/*
 * Gives four static byte arrays bounds-checked, little-endian access. A caller clears or sets
 * fields in one of the shared buffers, the management call uses that same storage for request and
 * reply, and the getters then read the answer in place. Sending clears nothing, so a field the
 * caller does not set goes out with its old content.
 */
#include "channel/request.h"

#include <string.h>

namespace {
// Zero at process start; each exchange leaves its reply behind for the next request.
uint8_t s_portStorage[kPortRequestSize];
uint8_t s_deviceInfoStorage[kDeviceInfoRequestSize];
uint8_t s_queryStorage[kQueryRequestSize];
uint8_t s_bulkStorage[kBulkRequestSize];
} // namespace

// The constexpr constructor and the static arrays make these constant-initialized, so static
// constructors elsewhere can already use them.
RequestBuffer PortRequest(s_portStorage, kPortRequestSize, kPortCallback);
RequestBuffer DeviceInfoRequest(s_deviceInfoStorage, kDeviceInfoRequestSize, kDeviceInfoCallback);
RequestBuffer QueryRequest(s_queryStorage, kQueryRequestSize, kQueryCallback);
RequestBuffer BulkRequest(s_bulkStorage, kBulkRequestSize, kBulkCallback);

void RequestBuffer::clear() {
    memset(bytes_, 0, size_);
}

// A range that runs past the end clears nothing at all, not even the part that fits.
void RequestBuffer::clearRange(uint32_t offset, uint32_t length) {
    if (fits(offset, length)) {
        memset(bytes_ + offset, 0, length);
    }
}

// Out-of-range offsets are programming errors; they read as zero and write nothing
// rather than touching memory outside the buffer.
uint8_t RequestBuffer::u8(uint32_t offset) const {
    return fits(offset, 1) ? bytes_[offset] : 0;
}

uint16_t RequestBuffer::u16(uint32_t offset) const {
    if (!fits(offset, 2)) {
        return 0;
    }
    return static_cast<uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
}

uint32_t RequestBuffer::u32(uint32_t offset) const {
    if (!fits(offset, 4)) {
        return 0;
    }
    // Each byte is widened before its shift; as a promoted int, 0x80 << 24 would reach the sign
    // bit.
    return static_cast<uint32_t>(bytes_[offset]) | static_cast<uint32_t>(bytes_[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes_[offset + 2]) << 16 |
           static_cast<uint32_t>(bytes_[offset + 3]) << 24;
}

void RequestBuffer::setU8(uint32_t offset, uint8_t value) {
    if (fits(offset, 1)) {
        bytes_[offset] = value;
    }
}

void RequestBuffer::setU16(uint32_t offset, uint16_t value) {
    if (fits(offset, 2)) {
        bytes_[offset] = static_cast<uint8_t>(value);
        bytes_[offset + 1] = static_cast<uint8_t>(value >> 8);
    }
}

void RequestBuffer::setU32(uint32_t offset, uint32_t value) {
    if (fits(offset, 4)) {
        for (uint32_t i = 0; i < 4; ++i) {
            bytes_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
        }
    }
}

size_t RequestBuffer::text(uint32_t offset, uint32_t width, char *out, size_t outSize) const {
    if (outSize == 0) {
        return 0;
    }
    size_t length = 0;
    if (fits(offset, width)) {
        const uint8_t *field = bytes_ + offset;
        // One byte of out is kept for the NUL: with width 12 and outSize 8, at most 7 characters
        // are copied.
        while (length < width && length + 1 < outSize && field[length] != 0) {
            ++length;
        }
        memcpy(out, field, length);
    }
    // A field outside the buffer gives the empty string, since length is still 0.
    out[length] = '\0';
    return length;
}
