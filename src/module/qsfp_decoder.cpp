#include "module/qsfp_decoder.h"

#include "module/code_tables.h"

namespace {

// SFF-8636 byte addresses: 0-127 the lower page, 128-255 upper page 00h.
constexpr size_t kRevisionCompliance = 1;
constexpr size_t kTemperature = 22;
constexpr size_t kSupplyVoltage = 26;
constexpr size_t kPowerControl = 93;
constexpr size_t kIdentifier = 128;
constexpr size_t kExtIdentifier = 129;
constexpr size_t kConnector = 130;
constexpr size_t kComplianceFirst = 131;
constexpr size_t kEncoding = 139;
constexpr size_t kNominalRate = 140;
constexpr size_t kRateSelect = 141;
constexpr size_t kLengthSmfKm = 142;
constexpr size_t kLengthOm3 = 143;
constexpr size_t kLengthOm2 = 144;
constexpr size_t kLengthOm1 = 145;
constexpr size_t kLengthOm4 = 146;
constexpr size_t kDeviceTechnology = 147;
constexpr size_t kVendorName = 148;
constexpr size_t kVendorOui = 165;
constexpr size_t kVendorPn = 168;
constexpr size_t kVendorRev = 184;
constexpr size_t kWavelength = 186;
constexpr size_t kWavelengthTolerance = 188;
constexpr size_t kMaxCaseTemperature = 190;
constexpr size_t kExtendedCompliance = 192;
constexpr size_t kOptions = 193;
constexpr size_t kVendorSn = 196;
constexpr size_t kDateCode = 212;
constexpr size_t kMaxRate = 222;

constexpr uint8_t kRateFromMaxByte = 0xFF;
constexpr uint8_t kFirstCopperTechnology = 10;

// One compliance bit of bytes 131 to 138; a row without text prints the extended
// compliance line of byte 192 at its place.
struct ComplianceBit {
    uint8_t byte;
    uint8_t mask;
    const char *text;
};

constexpr ComplianceBit kComplianceBits[] = {
    {131, 0x01, "10/40G/100G Ethernet: 40G Active Cable (XLPPI)"},
    {131, 0x02, "10/40G/100G Ethernet: 40GBASE-LR4"},
    {131, 0x04, "10/40G/100G Ethernet: 40GBASE-SR4"},
    {131, 0x08, "10/40G/100G Ethernet: 40GBASE-CR4"},
    {131, 0x10, "10/40G/100G Ethernet: 10GBASE-SR"},
    {131, 0x20, "10/40G/100G Ethernet: 10GBASE-LR"},
    {131, 0x40, "10/40G/100G Ethernet: 10GBASE-LRM"},
    {131, 0x80, nullptr},
    {132, 0x01, "SONET: OC 48 short reach"},
    {132, 0x02, "SONET: OC 48, intermediate reach"},
    {132, 0x04, "SONET: OC 48, long reach"},
    {133, 0x10, "SAS/SATA: SAS 3.0 Gbps"},
    {133, 0x20, "SAS/SATA: SAS 6.0 Gbps"},
    {133, 0x40, "SAS/SATA: SAS 12.0 Gbps"},
    {133, 0x80, "SAS/SATA: SAS 24.0 Gbps"},
    {134, 0x01, "Gigabit Ethernet: 1000BASE-SX"},
    {134, 0x02, "Gigabit Ethernet: 1000BASE-LX"},
    {134, 0x04, "Gigabit Ethernet: 1000BASE-CX"},
    {134, 0x08, "Gigabit Ethernet: 1000BASE-T"},
    {135, 0x01, "FC: Electrical inter-enclosure (EL)"},
    {135, 0x02, "FC: Longwave laser (LC)"},
    {135, 0x08, "FC: Medium (M)"},
    {135, 0x10, "FC: Long distance (L)"},
    {135, 0x20, "FC: Intermediate distance (I)"},
    {135, 0x40, "FC: Short distance (S)"},
    {135, 0x80, "FC: Very long distance (V)"},
    {136, 0x10, "FC: Longwave Laser (LL)"},
    {136, 0x20, "FC: Shortwave laser w OFC (SL)"},
    {136, 0x40, "FC: Shortwave laser w/o OFC (SN)"},
    {136, 0x80, "FC: Electrical intra-enclosure"},
    {137, 0x01, "FC: Single Mode (SM)"},
    {137, 0x02, "FC: Multi-mode 50 um (OM3)"},
    {137, 0x04, "FC: Multi-mode 50 um (M5)"},
    {137, 0x08, "FC: Multi-mode 62.5 um (M6)"},
    {137, 0x10, "FC: Video Coax (TV)"},
    {137, 0x20, "FC: Miniature Coax (MI)"},
    {137, 0x40, "FC: Shielded Twisted Pair (TP)"},
    {137, 0x80, "FC: Twin Axial Pair (TW)"},
    {138, 0x01, "FC: 100 MBps"},
    {138, 0x02, nullptr},
    {138, 0x04, "FC: 200 MBps"},
    {138, 0x08, "FC: 3200 MBps (per channel)"},
    {138, 0x10, "FC: 400 MBps"},
    {138, 0x20, "FC: 1600 MBps (per channel)"},
    {138, 0x40, "FC: 800 MBps"},
    {138, 0x80, "FC: 1200 MBps (per channel)"},
};

// Byte 129 bits 7-6 (power classes 1 to 4) and bits 1-0 (classes 5 to 7).
constexpr const char *kLowPowerClasses[] = {
    "1.5W max. Power consumption",
    "2.0W max. Power consumption",
    "2.5W max. Power consumption",
    "3.5W max. Power consumption",
};
constexpr const char *kHighPowerClasses[] = {
    "Unknown",
    "4.0W max. Power consumption",
    "4.5W max. Power consumption",
    "5.0W max. Power consumption",
};

// Byte 141 bits 1-0.
constexpr const char *kRateSelectVersions[] = {
    "Unknown",
    "Rate Select Version 1",
    "Rate Select Version 2",
    "Unknown",
};

// Byte 147 bits 7-4; codes from kFirstCopperTechnology up are copper cables.
constexpr const char *kTransmitterTechnologies[] = {
    "850 nm VCSEL",
    "1310 nm VCSEL",
    "1550 nm VCSEL",
    "1310 nm FP",
    "1310 nm DFB",
    "1550 nm DFBL",
    "1310 nm EML",
    "1550 nm EML",
    "Other / Undefined",
    "1490 nm DFB",
    "Copper cable unequalized",
    "Copper cable passive equalized",
    "Copper cable, near and far end limiting active equalizers",
    "Copper cable, far end limiting active equalizers",
    "Copper cable, near end limiting active equalizers",
    "Copper cable, linear active equalizers",
};

// Byte 1: the SFF-8636 revision the module claims.
constexpr CodeText kRevisions[] = {
    {0x00, "Revision not specified"},
    {0x01, "SFF-8436 Rev 4.8 or earlier"},
    {0x02, "SFF-8436 Rev 4.8 or earlier, with bytes 186-189 as in SFF-8636"},
    {0x03, "SFF-8636 Rev 1.3 or earlier"},
    {0x04, "SFF-8636 Rev 1.4"},
    {0x05, "SFF-8636 Rev 1.5"},
    {0x06, "SFF-8636 Rev 2.0"},
    {0x07, "SFF-8636 Rev 2.5, 2.6 and 2.7"},
    {0x08, "SFF-8636 Rev 2.8, 2.9 and 2.10"},
};
constexpr CodeTable kRevisionTable = korvel_MakeCodeTable(kRevisions, "Reserved");

// One line of a bit of a byte: the text for set, the text for clear.
struct BitDescription {
    size_t byte;
    uint8_t mask;
    const char *label;
    const char *set;
    const char *clear;
};

constexpr BitDescription kCdrBits[] = {
    {kExtIdentifier, 0x08, "Extended identifier description", "CDR present in Tx", "No CDR in Tx"},
    {kExtIdentifier, 0x04, "Extended identifier description", "CDR present in Rx", "No CDR in Rx"},
};
constexpr BitDescription kHighPowerEnable = {kPowerControl, 0x04, "Extended identifier description",
                                             "High Power Class (> 3.5 W) enabled",
                                             "High Power Class (> 3.5 W) not enabled"};
constexpr BitDescription kDeviceTechnologyBits[] = {
    {kDeviceTechnology, 0x01, "Device Technology", "Transmitter tunable",
     "Transmitter not tunable"},
    {kDeviceTechnology, 0x02, "Device Technology", "APD detector", "Pin detector"},
    {kDeviceTechnology, 0x04, "Device Technology", "Cooled transmitter",
     "Uncooled transmitter device"},
};

unsigned korvel_BigEndian16(const uint8_t *image, size_t at) {
    return static_cast<unsigned>(image[at]) << 8 | image[at + 1];
}

void korvel_PrintBit(const uint8_t *image, const BitDescription &bit, const FieldWriter &out) {
    out.text(bit.label, (image[bit.byte] & bit.mask) != 0 ? bit.set : bit.clear);
}

void korvel_PrintQsfpCompliance(const uint8_t *image, const FieldWriter &out) {
    for (const ComplianceBit &bit : kComplianceBits) {
        if ((image[bit.byte] & bit.mask) == 0) {
            continue;
        }
        if (bit.text == nullptr) {
            korvel_PrintExtendedCompliance(image[kExtendedCompliance], out.printer());
        } else {
            out.text("Transceiver Type", bit.text);
        }
    }
}

void korvel_PrintWavelength(const uint8_t *image, bool copper, const FieldWriter &out) {
    if (copper) {
        out.format("Attenuation at 2.5GHz", "%udB", image[kWavelength]);
        out.format("Attenuation at 5.0GHz", "%udB", image[kWavelength + 1]);
        out.format("Attenuation at 7.0GHz", "%udB", image[kWavelengthTolerance]);
        out.format("Attenuation at 12.9GHz", "%udB", image[kWavelengthTolerance + 1]);
        return;
    }
    out.format("Laser wavelength", "%.2fnm", korvel_BigEndian16(image, kWavelength) / 20.0);
    out.format("Laser tolerance", "%.3fnm",
               korvel_BigEndian16(image, kWavelengthTolerance) / 200.0);
}

} // namespace

void korvel_DecodeQsfpModule(const uint8_t *image, ModulePrinter print) {
    if (image == nullptr) {
        korvel_PrintMissingInput(print);
        return;
    }
    char scratch[kScratchSize];
    const FieldWriter out(print, scratch);

    out.code("Identifier", image[kIdentifier], korvel_GetIdentifierName(image[kIdentifier]));
    const uint8_t extIdentifier = image[kExtIdentifier];
    out.format("Ext. Identifier", "0x%02x", extIdentifier);
    out.text("Extended identifier description", kLowPowerClasses[extIdentifier >> 6]);
    for (const BitDescription &bit : kCdrBits) {
        korvel_PrintBit(image, bit, out);
    }
    out.text("Extended identifier description", kHighPowerClasses[extIdentifier & 0x03]);
    korvel_PrintBit(image, kHighPowerEnable, out);
    out.code("Connector", image[kConnector], korvel_GetConnectorName(image[kConnector]));
    const uint8_t *codes = image + kComplianceFirst;
    out.format("Transceiver codes", "0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x",
               codes[0], codes[1], codes[2], codes[3], codes[4], codes[5], codes[6], codes[7]);
    korvel_PrintQsfpCompliance(image, out);
    out.code("Encoding", image[kEncoding],
             korvel_GetEncodingName(image[kEncoding], MemoryMapFamily::kQsfp));
    const uint8_t nominal = image[kNominalRate];
    out.format("Bitrate, nominal", "%uMBb",
               nominal == kRateFromMaxByte ? image[kMaxRate] * 250u : nominal * 100u);
    out.code("Ext. Rate Select Compliance", image[kRateSelect],
             kRateSelectVersions[image[kRateSelect] & 0x03]);
    out.format("Length (SMF,km)", "%ukm", image[kLengthSmfKm]);
    out.format("Length (OM3 50um)", "%um", image[kLengthOm3] * 2u);
    out.format("Length (OM2 50um)", "%um", image[kLengthOm2]);

    const uint8_t technology = image[kDeviceTechnology];
    const bool copper = (technology >> 4) >= kFirstCopperTechnology;
    if (copper) {
        if (image[kLengthOm1] == 0) {
            out.text("Cu Cable Attenuation (25.78GHz)", "unavailable");
        } else {
            out.format("Cu Cable Attenuation (25.78GHz)", "%udB", image[kLengthOm1]);
        }
        if (image[kLengthOm4] == 0xFF) {
            out.text("Length (cable assembly)", ">254m");
        } else {
            out.format("Length (cable assembly)", "%um", image[kLengthOm4]);
        }
    } else {
        out.format("Length (OM1)", "%um", image[kLengthOm1]);
        out.format("Length (OM4)", "%um", image[kLengthOm4] * 2u);
    }
    for (const BitDescription &bit : kDeviceTechnologyBits) {
        korvel_PrintBit(image, bit, out);
    }
    out.code("Transmitter Technology", technology, kTransmitterTechnologies[technology >> 4]);

    out.textField("Vendor name", image + kVendorName, 16);
    out.format("Vendor OUI", "%02x:%02x:%02x", image[kVendorOui], image[kVendorOui + 1],
               image[kVendorOui + 2]);
    out.textField("Vendor PN", image + kVendorPn, 16);
    out.textField("Vendor rev", image + kVendorRev, 2);
    korvel_PrintWavelength(image, copper, out);
    out.format("Options", "0x%02x 0x%02x 0x%02x", image[kOptions], image[kOptions + 1],
               image[kOptions + 2]);
    const uint8_t caseTemperature = image[kMaxCaseTemperature];
    if (caseTemperature == 0) {
        out.text("Max case temp.", "70C");
    } else {
        out.format("Max case temp.", "%uC", caseTemperature);
    }
    out.textField("Vendor SN", image + kVendorSn, 16);
    out.textField("Date code", image + kDateCode, 8);
    out.code("Revision Compliance", image[kRevisionCompliance],
             korvel_LookupCode(kRevisionTable, image[kRevisionCompliance]));
    // A two's complement value in 1/256 degrees.
    int temperature = static_cast<int>(korvel_BigEndian16(image, kTemperature));
    if (temperature >= 0x8000) {
        temperature -= 0x10000;
    }
    out.format("Module temperature", "%.2fC", temperature * 0.00390625);
    out.format("Module voltage", "%.3fV", korvel_BigEndian16(image, kSupplyVoltage) / 10000.0);
}
