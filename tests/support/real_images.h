// The real module images kept in ../shared/eeprom (provenance in SOURCES.md there): each one's
// layout and size, and the values its source states, as the decoders print them.
#ifndef KORVEL_TESTS_SUPPORT_REAL_IMAGES_H
#define KORVEL_TESTS_SUPPORT_REAL_IMAGES_H

#include <stddef.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

enum class ImageLayout { Sfp, Qsfp, Cmis };

// A value a source states: every line of the decode with the label, in printing order.
struct StatedLines {
    const char *label;
    std::vector<std::string> values;
};

struct RealImage {
    const char *name; // the file's name without ".bin"
    int set;          // the table of SOURCES.md that lists it: 1, or 2 (live diagnostics and CMIS)
    ImageLayout layout;
    size_t size;
    size_t channels;                      // the channels its diagnostics report (0: none)
    std::vector<StatedLines> fields;      // identification fields
    std::vector<StatedLines> diagnostics; // diagnostics lines
};

void PrintTo(const RealImage &image, std::ostream *os);

// Every real image, in the order SOURCES.md lists them.
const std::vector<RealImage> &korvel_RealImages();
// The images of the layouts named, in the same order; with `set`, only that table's.
std::vector<RealImage> korvel_RealImagesOf(std::initializer_list<ImageLayout> layouts, int set = 0);

#endif
