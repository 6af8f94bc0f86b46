// An SFP's A2h page on its own, as it reaches support (the page that holds the diagnostics):
// how 256 bytes of it are told from an A0h page, and the image the diagnostics decoder reads
// it in.
#ifndef KORVEL_TOOLS_SFF_A2H_PAGE_H
#define KORVEL_TOOLS_SFF_A2H_PAGE_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

constexpr size_t kSfpPageSize = 256;

// What is taken for granted about a page without its A0h page.
extern const char kA2hAssumptions[];

// Whether 256 bytes from offset 0 are an A2h page rather than an A0h page (or a QSFP or CMIS
// lower page with upper page 00h): neither byte 0 nor byte 128 (page 00h's identifier) names
// a module layout, the bytes are not all zero, bytes 20 to 35 are no vendor name (A0h text),
// and the A2h check code (byte 95) holds, or the A0h one (byte 63) does not.
bool korvel_IsA2hPage(const std::vector<uint8_t> &bytes);

// The page behind a stand-in A0h page that says what kA2hAssumptions says: monitoring
// implemented, internally calibrated, average received power, alarm and warning flags.
// `size` may be short of a whole page; the image is then as short.
std::vector<uint8_t> korvel_A2hImage(const uint8_t *page, size_t size);

#endif
