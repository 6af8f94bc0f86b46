// A module memory image with its length, read through small typed accessors: a read that
// does not fit inside the length yields zero and never touches a byte beyond it.
#ifndef KORVEL_MODULE_MODULE_IMAGE_H
#define KORVEL_MODULE_MODULE_IMAGE_H

#include <stddef.h>
#include <stdint.h>

struct ModuleImage {
    const uint8_t *bytes;
    size_t length;

    // Whether `count` bytes from `at` lie inside the image.
    bool has(size_t at, size_t count = 1) const {
        return bytes != nullptr && at <= length && count <= length - at;
    }
    uint8_t u8(size_t at) const { return has(at) ? bytes[at] : 0; }
    uint16_t be16(size_t at) const {
        return has(at, 2) ? static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]) : 0;
    }
    // Two's complement, big-endian.
    int16_t s16(size_t at) const {
        const uint16_t raw = be16(at);
        return static_cast<int16_t>(raw >= 0x8000 ? static_cast<int>(raw) - 0x10000 : raw);
    }
    uint32_t be32(size_t at) const {
        return has(at, 4) ? static_cast<uint32_t>(be16(at)) << 16 | be16(at + 2) : 0;
    }
    // The bytes from `at` to the end, or an empty image.
    ModuleImage from(size_t at) const {
        return has(at, 0) ? ModuleImage{bytes + at, length - at} : ModuleImage{nullptr, 0};
    }
};

#endif
