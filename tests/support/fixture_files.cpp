/*
 * Finds and reads test images and golden outputs in two directories fixed at compile time. Both
 * kinds go through one binary reader, where a missing file gives the same empty result as an empty
 * one.
 */
#include "fixture_files.h"

#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

namespace {

std::string korvel_FixtureRead(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

const char *korvel_FixtureImageDir() {
    return KORVEL_EEPROM_DIR;
}

std::string korvel_FixtureImagePath(const std::string &name) {
    return std::string(KORVEL_EEPROM_DIR) + "/" + name + ".bin";
}

std::vector<uint8_t> korvel_FixtureImage(const std::string &name) {
    const std::string bytes = korvel_FixtureRead(korvel_FixtureImagePath(name));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::string korvel_FixtureGolden(const std::string &file) {
    return korvel_FixtureRead(std::string(KORVEL_GOLDEN_DIR) + "/" + file);
}

std::string korvel_FixtureJsonHead(const std::string &json) {
    nlohmann::ordered_json form = nlohmann::ordered_json::parse(json);
    // ordered_json keeps keys as inserted; the plain json type would sort them and put diagnostics
    // first.
    nlohmann::ordered_json head;
    for (const char *key : {"layout", "length", "fields", "diagnostics"}) {
        head[key] = form[key];
    }
    return head.dump() + "\n";
}

bool korvel_FixturesRequired() {
    const char *all = getenv("KORVEL_REQUIRE_ALL");
    // CI counts with whatever value it has, even an empty one, while KORVEL_REQUIRE_ALL must be
    // exactly "1".
    return getenv("CI") != nullptr || (all != nullptr && strcmp(all, "1") == 0);
}
