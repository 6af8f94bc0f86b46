/*
 * Builds the field lines that decoders share out of image bytes, at offsets the caller's
 * VendorBlock or `first` argument gives, and hands them to a FieldWriter. Nothing is kept between
 * calls; the caller sets the order of the lines.
 */
#include "module/module_fields.h"

namespace {

constexpr size_t kVendorTextWidth = 16;
constexpr size_t kDateCodeWidth = 8;
constexpr double kLengthScales[] = {0.1, 1.0, 10.0, 100.0};

} // namespace

void korvel_PrintVendor(const ModuleImage &image, const VendorBlock &b, const FieldWriter &out) {
    out.textField("Vendor name", "vendor", image, b.name, kVendorTextWidth);
    const uint8_t oui[] = {image.u8(b.oui), image.u8(b.oui + 1), image.u8(b.oui + 2)};
    // The line reads the same either way; format() only leaves out the key.
    if (b.allKeys) {
        out.textf("Vendor OUI", "vendor_oui", "%02x:%02x:%02x", oui[0], oui[1], oui[2]);
    } else {
        out.format("Vendor OUI", "%02x:%02x:%02x", oui[0], oui[1], oui[2]);
    }
    out.textField("Vendor PN", "part_number", image, b.partNumber, kVendorTextWidth);
    out.textField("Vendor rev", b.allKeys ? "revision" : nullptr, image, b.revision,
                  b.revisionWidth);
}

void korvel_PrintVendorSerial(const ModuleImage &image, const VendorBlock &b,
                              const FieldWriter &out) {
    out.textField("Vendor SN", "serial_number", image, b.serialNumber, kVendorTextWidth);
    out.textField("Date code", b.allKeys ? "date_code" : nullptr, image, b.dateCode,
                  kDateCodeWidth);
}

// The two top bits can only give 0 to 3, the indexes of kLengthScales. 0x4F gives base 15 at scale
// 1, so 15.0; 0x0F gives 1.5 with `tenths` set.
ScaledLength korvel_ScaledLength(uint8_t byte) {
    const unsigned base = byte & 0x3Fu;
    const unsigned scale = byte >> 6;
    return ScaledLength{base * kLengthScales[scale], scale == 0};
}

void korvel_PrintTransceiverCodes(const ModuleImage &image, size_t first, const FieldWriter &out) {
    out.textf("Transceiver codes", "transceiver_codes",
              "0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x", image.u8(first),
              image.u8(first + 1), image.u8(first + 2), image.u8(first + 3), image.u8(first + 4),
              image.u8(first + 5), image.u8(first + 6), image.u8(first + 7));
}
