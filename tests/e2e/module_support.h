// What the tests of the two module commands share: their messages, the field line, the kind
// and length lines, and the scripted driver's reply to the module read.
#ifndef KORVEL_TESTS_E2E_MODULE_SUPPORT_H
#define KORVEL_TESTS_E2E_MODULE_SUPPORT_H

#include "harness.h"
#include "settings_harness.h"

#include <string>

namespace e2e {

extern const std::string kUnavailable;
extern const std::string kWrongLength;

// One field line: the label padded to 35 columns, then the value.
std::string F(const std::string &label, const std::string &value);
// "Module inserted is ..." and "Length of the Module read = ... bytes".
std::string header(const char *kind, long long length);
// The driver's reply to sub-command 1: length, kind byte and the memory from offset 9.
json moduleReply(const std::string &port, uint32_t length, uint8_t kind, const Bytes &memory);

} // namespace e2e

#endif
