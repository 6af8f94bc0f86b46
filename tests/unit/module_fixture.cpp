/*
 * Builds module images and turns what the decoders print into strings a test can compare. The
 * image helpers write through at(), so an offset past the end throws instead of overwriting other
 * memory. Each decode clears the shared s_printed, hands korvel_TestPrint to the decoder as its
 * print function and returns a copy of the collected text, which korvel_TestValues then searches
 * by label.
 */
#include "module_fixture.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <sstream>

#include "module/qsfp_decoder.h"
#include "module/sfp_decoder.h"

namespace {

std::string s_printed;

void korvel_TestPrint(const char *format, ...) __attribute__((format(printf, 1, 2)));
void korvel_TestPrint(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring vsnprintf uses up args, so the writing pass needs a copy taken before it.
    va_copy(again, args);
    int length = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // The extra byte holds the terminator vsnprintf writes, and pop_back drops it again. A
    // negative length from a failed format counts as 0, so nothing is appended.
    std::string text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
    vsnprintf(&text[0], text.size(), format, again);
    va_end(again);
    text.pop_back();
    s_printed += text;
}

} // namespace

Image korvel_TestImage(const Patches &patches, size_t size) {
    Image image(size, 0);
    for (const auto &p : patches) {
        image.at(p.first) = p.second;
    }
    return image;
}

void korvel_TestPut(Image &image, size_t offset, const std::string &text) {
    for (size_t i = 0; i < text.size(); ++i) {
        image.at(offset + i) = static_cast<uint8_t>(text[i]);
    }
}

void korvel_TestPut16(Image &image, size_t offset, unsigned value) {
    image.at(offset) = static_cast<uint8_t>(value >> 8);
    image.at(offset + 1) = static_cast<uint8_t>(value);
}

void korvel_TestPutFloat(Image &image, size_t offset, float value) {
    uint32_t bits;
    // Taking the bits as an integer and splitting them by shifts gives the same byte order on any
    // host: 1.0f has the bits 0x3F800000 and is stored as 3F 80 00 00.
    memcpy(&bits, &value, sizeof bits);
    korvel_TestPut16(image, offset, bits >> 16);
    korvel_TestPut16(image, offset + 2, bits & 0xFFFF);
}

std::string korvel_TestDecodeSfp(const Image &image) {
    s_printed.clear();
    korvel_DecodeSfpModule(image.data(), korvel_TestPrint);
    return s_printed;
}

std::string korvel_TestDecodeQsfp(const Image &image) {
    s_printed.clear();
    korvel_DecodeQsfpModule(image.data(), korvel_TestPrint);
    return s_printed;
}

std::string korvel_TestField(const std::string &label, const std::string &value) {
    std::string padded = label;
    // A label longer than 35 characters is kept whole, since resize would cut it.
    if (padded.size() < 35) {
        padded.resize(35, ' ');
    }
    return "\t" + padded + ": " + value + "\n";
}

std::vector<std::string> korvel_TestLines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> korvel_TestValues(const std::string &text, const std::string &label) {
    std::vector<std::string> values;
    const std::string head = korvel_TestField(label, "");
    // Drops only the newline, so the prefix still has the padding and the colon. That keeps
    // "Application 1" from also matching the line of "Application 1 lanes".
    const std::string prefix = head.substr(0, head.size() - 1);
    for (const std::string &line : korvel_TestLines(text)) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            values.push_back(line.substr(prefix.size()));
        }
    }
    return values;
}

void PrintTo(const FieldCase &c, std::ostream *os) {
    *os << c.name;
}

std::string korvel_TestCaseName(const ::testing::TestParamInfo<FieldCase> &info) {
    return info.param.name;
}
