// The request buffer as the drivers see it: sub-command word at 0, payload, driver status word
// in the last four bytes; every field little-endian at a fixed offset.
#ifndef KORVEL_SIM_MODEL_FRAME_H
#define KORVEL_SIM_MODEL_FRAME_H

#include "korvel_wire.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace ksim {

class Frame {
  public:
    Frame(uint8_t *data, size_t size) : data_(data), size_(size) {}

    size_t size() const { return size_; }
    uint32_t subcommand() const { return le32(0); }
    void setStatus(uint32_t status) { setLe32(size_ - 4, status); }
    uint32_t status() const { return le32(size_ - 4); }

    uint8_t u8(size_t at) const { return data_[at]; }
    // The bytes from `at` on, for a field filled as a block.
    uint8_t *bytesAt(size_t at) { return data_ + at; }
    uint32_t le32(size_t at) const {
        return static_cast<uint32_t>(data_[at]) | static_cast<uint32_t>(data_[at + 1]) << 8 |
               static_cast<uint32_t>(data_[at + 2]) << 16 |
               static_cast<uint32_t>(data_[at + 3]) << 24;
    }
    void setU8(size_t at, uint8_t v) { data_[at] = v; }
    void setLe16(size_t at, uint16_t v) {
        data_[at] = static_cast<uint8_t>(v);
        data_[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    void setLe32(size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i) {
            data_[at + i] = static_cast<uint8_t>(v >> (8 * i));
        }
    }
    // No bytes may come with no pointer at all (an empty vector's data()).
    void setBytes(size_t at, const uint8_t *bytes, size_t n) {
        if (n != 0) {
            std::memcpy(data_ + at, bytes, n);
        }
    }
    // A NUL-terminated text in a field of `width` bytes: the rest of the field is zeroed and
    // the text cut to leave room for its NUL.
    void setText(size_t at, size_t width, const std::string &text) {
        std::memset(data_ + at, 0, width);
        std::memcpy(data_ + at, text.data(), text.size() < width ? text.size() : width - 1);
    }

  private:
    uint8_t *data_;
    size_t size_;
};

} // namespace ksim

#endif
