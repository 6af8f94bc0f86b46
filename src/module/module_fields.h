// Field lines more than one memory map decoder prints: the vendor block, a length scaled by
// its top bits, the transceiver codes line. Each decoder keeps its own order of them.
#ifndef KORVEL_MODULE_MODULE_FIELDS_H
#define KORVEL_MODULE_MODULE_FIELDS_H

#include <stddef.h>
#include <stdint.h>

#include "module/field_output.h"
#include "module/module_image.h"

// Where a layout keeps its vendor fields (image offsets). With `allKeys` every field carries
// its key; else only the vendor, part number and serial number do (the CMIS decoder's).
struct VendorBlock {
    size_t name;
    size_t oui;
    size_t partNumber;
    size_t revision;
    size_t revisionWidth;
    size_t serialNumber;
    size_t dateCode;
    bool allKeys;
};

// "Vendor name", "Vendor OUI", "Vendor PN" and "Vendor rev".
void korvel_PrintVendor(const ModuleImage &image, const VendorBlock &block, const FieldWriter &out);
// "Vendor SN" and "Date code".
void korvel_PrintVendorSerial(const ModuleImage &image, const VendorBlock &block,
                              const FieldWriter &out);

// A length byte whose bits 7-6 scale the base in bits 5-0 by 0.1, 1, 10 or 100; `tenths`
// for the one scale that gives fractions.
struct ScaledLength {
    double value;
    bool tenths;
};
ScaledLength korvel_ScaledLength(uint8_t byte);

// The eight compliance code bytes from `first`, in hex.
void korvel_PrintTransceiverCodes(const ModuleImage &image, size_t first, const FieldWriter &out);

#endif
