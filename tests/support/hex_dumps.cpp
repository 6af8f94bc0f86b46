/*
 * Both dumps walk the bytes sixteen to a row. The ethtool form counts offsets from the caller's
 * base and the xxd form from zero; empty input gives the header alone in the first and an empty
 * string in the second.
 */
#include "hex_dumps.h"

#include <cstdio>

std::string korvel_EthtoolDump(const std::vector<uint8_t> &bytes, size_t base) {
    std::string text = "Offset\t\tValues\n------\t\t------";
    char cell[32];
    for (size_t at = 0; at < bytes.size(); ++at) {
        if (at % 16 == 0) {
            std::snprintf(cell, sizeof cell, "\n0x%04zx:\t\t", base + at);
            text += cell;
        }
        std::snprintf(cell, sizeof cell, at % 16 == 15 ? "%02x" : "%02x ", bytes[at]);
        text += cell;
    }
    return text + "\n";
}

std::string korvel_XxdDump(const std::vector<uint8_t> &bytes) {
    std::string text;
    char cell[32];
    for (size_t at = 0; at < bytes.size(); at += 16) {
        std::snprintf(cell, sizeof cell, "%08zx: ", at);
        std::string hex = cell, shown;
        for (size_t i = at; i < at + 16 && i < bytes.size(); ++i) {
            std::snprintf(cell, sizeof cell, i % 2 == 1 ? "%02x " : "%02x", bytes[i]);
            hex += cell;
            shown += bytes[i] >= 0x20 && bytes[i] < 0x7f ? static_cast<char>(bytes[i]) : '.';
        }
        // A full row takes 10 characters of offset, 32 digits and 8 spaces, 50 in all. Padding to
        // 51 leaves two blanks before the text and keeps a short last row's text in the same
        // column.
        hex.resize(51, ' ');
        text += hex + shown + "\n";
    }
    return text;
}
