// Module memory images built byte by byte for the decoder tests, and what the decoders
// print for them.
#ifndef KORVEL_TESTS_UNIT_MODULE_FIXTURE_H
#define KORVEL_TESTS_UNIT_MODULE_FIXTURE_H

#include <stddef.h>
#include <stdint.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

using Image = std::vector<uint8_t>;
// Bytes to write into an image: {offset, value}.
using Patches = std::vector<std::pair<size_t, uint8_t>>;

// A zero image of `size` bytes with the patches written.
Image korvel_TestImage(const Patches &patches, size_t size = 640);
// `text` written at `offset`, without a terminating zero.
void korvel_TestPut(Image &image, size_t offset, const std::string &text);
// A 16-bit word, most significant byte first, as module memory holds its readings.
void korvel_TestPut16(Image &image, size_t offset, unsigned value);
// An IEEE single-precision float in four bytes, most significant first (external calibration).
void korvel_TestPutFloat(Image &image, size_t offset, float value);

// The lines the decoders print for an image, as plain text.
std::string korvel_TestDecodeSfp(const Image &image);
std::string korvel_TestDecodeQsfp(const Image &image);

// One field line as the decoders print it.
std::string korvel_TestField(const std::string &label, const std::string &value);
// The values of every line with `label`, in printing order.
std::vector<std::string> korvel_TestValues(const std::string &text, const std::string &label);
std::vector<std::string> korvel_TestLines(const std::string &text);

// One decoded field of an image: the values of every line with the label, in order.
struct FieldCase {
    const char *name;
    Patches patches;
    const char *label;
    std::vector<std::string> values;
};
void PrintTo(const FieldCase &c, std::ostream *os);
std::string korvel_TestCaseName(const ::testing::TestParamInfo<FieldCase> &info);

#endif
