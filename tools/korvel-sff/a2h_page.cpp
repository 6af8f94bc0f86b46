#include "a2h_page.h"

#include "module/module_layouts.h"

namespace {

// A0h.
constexpr size_t kVendorName = 20;
constexpr size_t kVendorNameWidth = 16;
constexpr size_t kBaseCheckCode = 63; // over bytes 0 to 62
constexpr size_t kDiagnosticType = 92;
constexpr uint8_t kDdmImplementedAveragePower = 0x48; // internally calibrated
constexpr size_t kEnhancedOptions = 93;
constexpr uint8_t kAlarmFlagsImplemented = 0x80;
// Where a QSFP or CMIS image repeats its identifier, in upper page 00h.
constexpr size_t kUpperPageIdentifier = 128;
// A2h.
constexpr size_t kDiagnosticCheckCode = 95; // over bytes 0 to 94

// Whether the check code at `at` is the low byte of the sum of the bytes before it; a range
// of zeros, whose sum is trivially its check code, says nothing.
bool korvel_CheckCodeHolds(const std::vector<uint8_t> &bytes, size_t at) {
    unsigned sum = 0;
    bool anySet = bytes[at] != 0;
    for (size_t i = 0; i < at; ++i) {
        sum += bytes[i];
        anySet = anySet || bytes[i] != 0;
    }
    return anySet && (sum & 0xff) == bytes[at];
}

bool korvel_HasVendorName(const std::vector<uint8_t> &bytes) {
    bool nonBlank = false;
    for (size_t i = kVendorName; i < kVendorName + kVendorNameWidth; ++i) {
        if (bytes[i] < 0x20 || bytes[i] > 0x7e) {
            return false;
        }
        nonBlank = nonBlank || bytes[i] != ' ';
    }
    return nonBlank;
}

} // namespace

const char kA2hAssumptions[] =
    "an A2h page without its A0h page: monitoring assumed implemented, internally calibrated, "
    "average received power, with alarm and warning flags";

bool korvel_IsA2hPage(const std::vector<uint8_t> &bytes) {
    if (bytes.size() != kSfpPageSize || korvel_LayoutOf(bytes[0]) != ModuleLayout::kUnknown ||
        korvel_LayoutOf(bytes[kUpperPageIdentifier]) != ModuleLayout::kUnknown) {
        return false;
    }
    bool anySet = false;
    for (uint8_t b : bytes) {
        anySet = anySet || b != 0;
    }
    if (!anySet || korvel_HasVendorName(bytes)) {
        return false;
    }
    return korvel_CheckCodeHolds(bytes, kDiagnosticCheckCode) ||
           !korvel_CheckCodeHolds(bytes, kBaseCheckCode);
}

std::vector<uint8_t> korvel_A2hImage(const uint8_t *page, size_t size) {
    const size_t kept = size < kSfpPageSize ? size : kSfpPageSize;
    std::vector<uint8_t> image(kSfpPageSize + kept, 0);
    image[kDiagnosticType] = kDdmImplementedAveragePower;
    image[kEnhancedOptions] = kAlarmFlagsImplemented;
    for (size_t i = 0; i < kept; ++i) {
        image[kSfpPageSize + i] = page[i];
    }
    return image;
}
