// The files the suites share: the real module images, kept beside the repository (in
// ../shared/eeprom), and their golden outputs (in tests/golden).
#ifndef KORVEL_TESTS_SUPPORT_FIXTURE_FILES_H
#define KORVEL_TESTS_SUPPORT_FIXTURE_FILES_H

#include <stdint.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

const char *korvel_FixtureImageDir();
// The file of the image `name` (its name without ".bin").
std::string korvel_FixtureImagePath(const std::string &name);
// The image's bytes, or none when the file is not there.
std::vector<uint8_t> korvel_FixtureImage(const std::string &name);
// The golden file `file` (an image's name and a suffix such as ".txt"), or "" when it is not
// there.
std::string korvel_FixtureGolden(const std::string &file);
// The keys of a JSON form that scripts already read (layout, length, fields, diagnostics), in
// that order, as the ".json" goldens hold them.
std::string korvel_FixtureJsonHead(const std::string &json);
// Whether a missing image fails the test rather than skips it: under CI, which sets
// KORVEL_REQUIRE_ALL=1, the images must be there.
bool korvel_FixturesRequired();

// A real module image that is not there: the test is skipped saying why, or fails under CI.
#define KORVEL_SKIP_MISSING_IMAGE(name)                                                            \
    do {                                                                                           \
        if (korvel_FixturesRequired()) {                                                           \
            FAIL() << "no module image " << (name) << " in " << korvel_FixtureImageDir()           \
                   << " under CI";                                                                 \
        }                                                                                          \
        GTEST_SKIP() << "no module image " << (name) << " in " << korvel_FixtureImageDir();        \
    } while (0)

#endif
