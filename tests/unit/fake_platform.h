// An in-process stand-in for the management calls: one family of ports whose port
// information replies the test sets byte for byte.
#ifndef KORVEL_TESTS_UNIT_FAKE_PLATFORM_H
#define KORVEL_TESTS_UNIT_FAKE_PLATFORM_H

#include <stdint.h>

#include <string>
#include <vector>

struct FakePort {
    std::string nameField; // bytes written at offset 10 of the port information reply
    int32_t deviceInfoStatus = 0;
    int32_t portInfoStatus = 0;
};

// Only the named family opens; the others fail with status 1.
void fake_SetFamily(const std::string &signatureName, const std::vector<FakePort> &ports);

#endif
