// The four request buffers shared by every command, and the typed accessors through
// which requests are written and replies read. All fields are little-endian.
#ifndef KORVEL_CHANNEL_REQUEST_H
#define KORVEL_CHANNEL_REQUEST_H

#include <stddef.h>
#include <stdint.h>

// Callback ids and buffer sizes of the four callbacks.
#include "korvel_wire.h"

// Every buffer: sub-command word at 0, payload from 4, driver status in the last four bytes.
constexpr uint32_t kSubCommandOffset = 0;

class RequestBuffer {
  public:
    constexpr RequestBuffer(uint8_t *storage, uint32_t size, uint64_t callbackId)
        : bytes_(storage), size_(size), callbackId_(callbackId) {}

    uint8_t *data() { return bytes_; }
    const uint8_t *data() const { return bytes_; }
    uint32_t size() const { return size_; }
    uint64_t callbackId() const { return callbackId_; }
    uint32_t statusOffset() const { return size_ - 4; }

    void clear();
    // Clears [offset, offset + length) only; the rest keeps what the last exchange left.
    void clearRange(uint32_t offset, uint32_t length);

    void setSubCommand(uint32_t subCommand) { setU32(kSubCommandOffset, subCommand); }
    int32_t driverStatus() const { return static_cast<int32_t>(u32(statusOffset())); }

    uint8_t u8(uint32_t offset) const;
    uint16_t u16(uint32_t offset) const;
    uint32_t u32(uint32_t offset) const;
    void setU8(uint32_t offset, uint8_t value);
    void setU16(uint32_t offset, uint16_t value);
    void setU32(uint32_t offset, uint32_t value);

    // Copies the NUL-terminated text of a field of `width` bytes into out (outSize bytes,
    // at least width + 1 for the whole field). Never reads past the field, whatever the
    // driver wrote there; out is always NUL-terminated. Returns the text length.
    size_t text(uint32_t offset, uint32_t width, char *out, size_t outSize) const;

  private:
    bool fits(uint32_t offset, uint32_t width) const {
        return offset <= size_ && width <= size_ - offset;
    }

    uint8_t *bytes_;
    uint32_t size_;
    uint64_t callbackId_;
};

extern RequestBuffer PortRequest;       // callback 16
extern RequestBuffer DeviceInfoRequest; // callback 17
extern RequestBuffer QueryRequest;      // callback 18
extern RequestBuffer BulkRequest;       // callback 19

#endif
