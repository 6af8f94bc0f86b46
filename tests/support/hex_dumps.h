// Module images as support engineers paste them: the text forms of ethtool and xxd, made
// from bytes, so that a test can feed one image to korvel-sff in every form.
#ifndef KORVEL_TESTS_SUPPORT_HEX_DUMPS_H
#define KORVEL_TESTS_SUPPORT_HEX_DUMPS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// As `ethtool -m DEV hex on` prints memory that starts at offset `base`.
std::string korvel_EthtoolDump(const std::vector<uint8_t> &bytes, size_t base = 0);
// As xxd prints a file: two-byte groups, then the bytes as text.
std::string korvel_XxdDump(const std::vector<uint8_t> &bytes);

#endif
