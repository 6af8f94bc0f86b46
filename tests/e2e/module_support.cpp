/*
 * Builds both ends of a module test: the scripted driver reply that goes in, and the header and
 * field text expected to come out.
 */
#include "module_support.h"

#include <algorithm>

namespace e2e {

const std::string kUnavailable = "ERROR: Module is unavailable or incompatible, requested "
                                 "information cannot be retrieved \n";
const std::string kWrongLength = "ERROR: wrong length of module's memory read\n";

std::string F(const std::string &label, const std::string &value) {
    std::string padded = label;
    // Taking the larger size keeps resize() from cutting a label over 35 characters; its colon
    // simply moves right.
    padded.resize(std::max<size_t>(35, label.size()), ' ');
    return "\t" + padded + ": " + value + "\n";
}

std::string header(const char *kind, long long length) {
    return std::string("Module inserted is ") + kind +
           "\nLength of the Module read = " + std::to_string(length) + " bytes\n";
}

// length is written as given, not taken from memory, so a test can make the two disagree.
json moduleReply(const std::string &port, uint32_t length, uint8_t kind, const Bytes &memory) {
    return {{"callback", 18},
            {"sub", 1},
            {"port", port},
            {"status", 0},
            {"writes",
             {{{"at", 4}, {"hex", hexOf(le32Bytes(length))}},
              {{"at", 8}, {"hex", hexOf({kind})}},
              {{"at", 9}, {"hex", hexOf(memory)}}}}};
}

} // namespace e2e
