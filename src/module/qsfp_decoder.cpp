/*
 * Turns the memory image of a QSFP module into labelled fields and hands them to a FieldSink, in
 * the order the lines are to appear. Constant arrays pair bits and codes with their texts, small
 * helpers walk them, and the decoder calls these helpers between its own single-byte fields. Byte
 * 147 steers the flow, because a copper cable gives bytes 145, 146 and 186 to 189 another meaning
 * than an optical module does. Nothing is kept between calls. The overload for a raw pointer wraps
 * it as an image, adds a text sink and joins the same path.
 */
#include "module/qsfp_decoder.h"

#include "module/code_tables.h"
#include "module/diagnostics.h"
#include "module/module_fields.h"

namespace {

// SFF-8636 byte addresses: 0-127 the lower page, 128-255 upper page 00h.
constexpr size_t kRevisionCompliance = 1;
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
// The name fits an optical module. On a copper cable this byte is the attenuation at 25.78 GHz,
// and byte 146 below is the length of the assembly.
constexpr size_t kLengthOm1 = 145;
constexpr size_t kLengthOm4 = 146;
// Optical modules hold two big-endian words here, the wavelength at 186 and its tolerance at 188.
// Copper cables hold four separate one-byte attenuations at 186, 187, 188 and 189.
constexpr size_t kWavelength = 186;
constexpr size_t kWavelengthTolerance = 188;
constexpr size_t kMaxCaseTemperature = 190;
constexpr size_t kExtendedCompliance = 192;
constexpr size_t kOptions = 193;
// The highest offset read here, and so the reason kQsfpDecodedBytes is 223. A field added beyond
// it needs that constant raised too.
constexpr size_t kMaxRate = 222;

// SFF-8636 puts the vendor name at 148, the OUI at 165, the part number at 168, a two-byte
// revision at 184, the serial number at 196 and the date code at 212. The revision has to stop at
// 185, since the wavelength starts at 186.
constexpr VendorBlock kVendor = {148, 165, 168, 184, 2, 196, 212, true};

// Byte 140 counts in hundreds and so ends at 254 * 100 = 25400. This value is no rate but the sign
// to take byte 222 instead.
constexpr uint8_t kRateFromMaxByte = 0xFF;
// Compared with the high nibble of byte 147, so it must stay equal to the index of the first
// copper text in kTransmitterTechnologies, which is 10.
constexpr uint8_t kFirstCopperTechnology = 0x0A;

enum class ComplianceRow {
    kBit,      // one line with the row's text
    kExtended, // the extended compliance line of byte 192, at this place in the walk
};

// One compliance bit of bytes 131 to 138, printed when set.
struct ComplianceBit {
    ComplianceRow kind;
    uint8_t byte;
    uint8_t mask;
    // Not read for a kExtended row, whose line is made from byte 192.
    const char *text;
};

// The order of the rows is the order of the printed lines. A set bit that has no row, such as byte
// 135 bit 2, adds no line of its own.
constexpr ComplianceBit kComplianceBits[] = {
    {ComplianceRow::kBit, 131, 0x01, "10/40G/100G Ethernet: 40G Active Cable (XLPPI)"},
    {ComplianceRow::kBit, 131, 0x02, "10/40G/100G Ethernet: 40GBASE-LR4"},
    {ComplianceRow::kBit, 131, 0x04, "10/40G/100G Ethernet: 40GBASE-SR4"},
    {ComplianceRow::kBit, 131, 0x08, "10/40G/100G Ethernet: 40GBASE-CR4"},
    {ComplianceRow::kBit, 131, 0x10, "10/40G/100G Ethernet: 10GBASE-SR"},
    {ComplianceRow::kBit, 131, 0x20, "10/40G/100G Ethernet: 10GBASE-LR"},
    {ComplianceRow::kBit, 131, 0x40, "10/40G/100G Ethernet: 10GBASE-LRM"},
    {ComplianceRow::kExtended, 131, 0x80, ""},
    {ComplianceRow::kBit, 132, 0x01, "SONET: OC 48 short reach"},
    {ComplianceRow::kBit, 132, 0x02, "SONET: OC 48, intermediate reach"},
    {ComplianceRow::kBit, 132, 0x04, "SONET: OC 48, long reach"},
    {ComplianceRow::kBit, 133, 0x10, "SAS/SATA: SAS 3.0 Gbps"},
    {ComplianceRow::kBit, 133, 0x20, "SAS/SATA: SAS 6.0 Gbps"},
    {ComplianceRow::kBit, 133, 0x40, "SAS/SATA: SAS 12.0 Gbps"},
    {ComplianceRow::kBit, 133, 0x80, "SAS/SATA: SAS 24.0 Gbps"},
    {ComplianceRow::kBit, 134, 0x01, "Gigabit Ethernet: 1000BASE-SX"},
    {ComplianceRow::kBit, 134, 0x02, "Gigabit Ethernet: 1000BASE-LX"},
    {ComplianceRow::kBit, 134, 0x04, "Gigabit Ethernet: 1000BASE-CX"},
    {ComplianceRow::kBit, 134, 0x08, "Gigabit Ethernet: 1000BASE-T"},
    {ComplianceRow::kBit, 135, 0x01, "FC: Electrical inter-enclosure (EL)"},
    {ComplianceRow::kBit, 135, 0x02, "FC: Longwave laser (LC)"},
    {ComplianceRow::kBit, 135, 0x08, "FC: Medium (M)"},
    {ComplianceRow::kBit, 135, 0x10, "FC: Long distance (L)"},
    {ComplianceRow::kBit, 135, 0x20, "FC: Intermediate distance (I)"},
    {ComplianceRow::kBit, 135, 0x40, "FC: Short distance (S)"},
    {ComplianceRow::kBit, 135, 0x80, "FC: Very long distance (V)"},
    {ComplianceRow::kBit, 136, 0x10, "FC: Longwave Laser (LL)"},
    {ComplianceRow::kBit, 136, 0x20, "FC: Shortwave laser w OFC (SL)"},
    {ComplianceRow::kBit, 136, 0x40, "FC: Shortwave laser w/o OFC (SN)"},
    {ComplianceRow::kBit, 136, 0x80, "FC: Electrical intra-enclosure"},
    {ComplianceRow::kBit, 137, 0x01, "FC: Single Mode (SM)"},
    {ComplianceRow::kBit, 137, 0x02, "FC: Multi-mode 50 um (OM3)"},
    {ComplianceRow::kBit, 137, 0x04, "FC: Multi-mode 50 um (M5)"},
    {ComplianceRow::kBit, 137, 0x08, "FC: Multi-mode 62.5 um (M6)"},
    {ComplianceRow::kBit, 137, 0x10, "FC: Video Coax (TV)"},
    {ComplianceRow::kBit, 137, 0x20, "FC: Miniature Coax (MI)"},
    {ComplianceRow::kBit, 137, 0x40, "FC: Shielded Twisted Pair (TP)"},
    {ComplianceRow::kBit, 137, 0x80, "FC: Twin Axial Pair (TW)"},
    {ComplianceRow::kBit, 138, 0x01, "FC: 100 MBps"},
    {ComplianceRow::kExtended, 138, 0x02, ""},
    {ComplianceRow::kBit, 138, 0x04, "FC: 200 MBps"},
    {ComplianceRow::kBit, 138, 0x08, "FC: 3200 MBps (per channel)"},
    {ComplianceRow::kBit, 138, 0x10, "FC: 400 MBps"},
    {ComplianceRow::kBit, 138, 0x20, "FC: 1600 MBps (per channel)"},
    {ComplianceRow::kBit, 138, 0x40, "FC: 800 MBps"},
    {ComplianceRow::kBit, 138, 0x80, "FC: 1200 MBps (per channel)"},
};

// Byte 129 bits 7-6 (power classes 1 to 4) and bits 1-0 (classes 5 to 7).
constexpr const char *kLowPowerClasses[] = {
    "1.5W max. Power consumption",
    "2.0W max. Power consumption",
    "2.5W max. Power consumption",
    "3.5W max. Power consumption",
};
// Entry 0 is what a module of classes 1 to 4 selects. Its line is printed all the same, so such a
// module shows its wattage from the table above and then "Unknown" from this one.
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

// Byte 147 bits 7-4; codes from 0x0A up are copper cables.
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
// The revisions go through a code lookup, not an array index, because byte 1 can hold values far
// beyond the last row.
constexpr CodeTable kRevisionTable = korvel_MakeCodeTable(kRevisions, "Reserved");

// One line of a bit of a byte: the text for set, the text for clear.
struct BitDescription {
    size_t byte;
    uint8_t mask;
    const char *label;
    // Several rows may share one key: the extended identifier lines all use the same one, so a
    // sink gets that key more than once per module.
    const char *key;
    const char *set;
    const char *clear;
};

// Tx comes before Rx because the decoder prints the rows in array order.
constexpr BitDescription kCdrBits[] = {
    {kExtIdentifier, 0x08, "Extended identifier description", "extended_identifier_description",
     "CDR present in Tx", "No CDR in Tx"},
    {kExtIdentifier, 0x04, "Extended identifier description", "extended_identifier_description",
     "CDR present in Rx", "No CDR in Rx"},
};
// Kept apart from kCdrBits because its line comes later, after the text for power classes 5 to 7,
// and its bit is in the lower page and not in byte 129.
constexpr BitDescription kHighPowerEnable = {kPowerControl,
                                             0x04,
                                             "Extended identifier description",
                                             "extended_identifier_description",
                                             "High Power Class (> 3.5 W) enabled",
                                             "High Power Class (> 3.5 W) not enabled"};
// These are low bits of the byte whose high nibble is the transmitter technology, so one read of
// byte 147 can feed both without overlap.
constexpr BitDescription kDeviceTechnologyBits[] = {
    {kQsfpDeviceTechnology, 0x01, "Device Technology", "device_technology", "Transmitter tunable",
     "Transmitter not tunable"},
    {kQsfpDeviceTechnology, 0x02, "Device Technology", "device_technology", "APD detector",
     "Pin detector"},
    {kQsfpDeviceTechnology, 0x04, "Device Technology", "device_technology", "Cooled transmitter",
     "Uncooled transmitter device"},
};

// A line is printed for a clear bit too, unlike the compliance bits, where a clear bit is passed
// over in silence.
void korvel_PrintBit(const ModuleImage &image, const BitDescription &bit, const FieldWriter &out) {
    out.text(bit.label, bit.key, (image.u8(bit.byte) & bit.mask) != 0 ? bit.set : bit.clear);
}

// Walks the table once and prints what is set. With byte 131 = 0x84 the walk gives the 40GBASE-SR4
// line for bit 2 and then, for bit 7, the extended compliance line of byte 192.
void korvel_PrintQsfpCompliance(const ModuleImage &image, const FieldWriter &out) {
    for (const ComplianceBit &bit : kComplianceBits) {
        if ((image.u8(bit.byte) & bit.mask) == 0) {
            continue;
        }
        // This helper takes the sink itself, not the writer, so the line goes straight to the same
        // output and keeps its place among the others.
        if (bit.kind == ComplianceRow::kExtended) {
            korvel_PrintExtendedCompliance(image.u8(kExtendedCompliance), out.sink());
        } else {
            out.text("Transceiver Type", "transceiver_type", bit.text);
        }
    }
}

// Reads bytes 186 to 189 in one of two ways. The caller passes `copper` in, so that this choice
// and the one for bytes 145 and 146 rest on the same test.
void korvel_PrintWavelength(const ModuleImage &image, bool copper, const FieldWriter &out) {
    if (copper) {
        out.number("Attenuation at 2.5GHz", "copper_attenuation_2_5ghz_db", "dB",
                   image.u8(kWavelength), "%udB", image.u8(kWavelength));
        out.number("Attenuation at 5.0GHz", "copper_attenuation_5ghz_db", "dB",
                   image.u8(kWavelength + 1), "%udB", image.u8(kWavelength + 1));
        out.number("Attenuation at 7.0GHz", "copper_attenuation_7ghz_db", "dB",
                   image.u8(kWavelengthTolerance), "%udB", image.u8(kWavelengthTolerance));
        out.number("Attenuation at 12.9GHz", "copper_attenuation_12_9ghz_db", "dB",
                   image.u8(kWavelengthTolerance + 1), "%udB", image.u8(kWavelengthTolerance + 1));
        // Without this return a cable's attenuation bytes would also be printed as a wavelength
        // and a tolerance.
        return;
    }
    // The word counts in 1/20 nm: 0x4268 is 17000, which gives 850.00nm. The tolerance below
    // counts in 1/200 nm, so 2000 gives 10.000nm.
    out.number("Laser wavelength", "wavelength_nm", "nm", image.be16(kWavelength) / 20.0, "%.2fnm",
               image.be16(kWavelength) / 20.0);
    out.number("Laser tolerance", "wavelength_tolerance_nm", "nm",
               image.be16(kWavelengthTolerance) / 200.0, "%.3fnm",
               image.be16(kWavelengthTolerance) / 200.0);
}

} // namespace

// Shifts the low flag bits out before comparing: 0xA8 gives 10 and is copper, 0x9F gives 9 and is
// not. The diagnostics decoder calls this as well and shows no lanes for a copper cable, so a
// change here alters both outputs.
bool korvel_IsQsfpCopperCable(const ModuleImage &image) {
    return (image.u8(kQsfpDeviceTechnology) >> 4) >= kFirstCopperTechnology;
}

void korvel_DecodeQsfpModule(const ModuleImage &image, FieldSink &sink) {
    // Has to come before the first read, since everything below takes its bytes from the image.
    if (image.bytes == nullptr) {
        sink.missingInput();
        return;
    }
    // Working space for the writer, declared first so that it exists for as long as the writer
    // does.
    char scratch[kScratchSize];
    const FieldWriter out(sink, scratch);

    out.code("Identifier", "identifier", image.u8(kIdentifier),
             korvel_GetIdentifierName(image.u8(kIdentifier)));
    const uint8_t extIdentifier = image.u8(kExtIdentifier);
    out.textf("Ext. Identifier", "extended_identifier", "0x%02x", extIdentifier);
    // Two shifts' worth of example: 0xCE has 3 in bits 7-6 and selects "3.5W", bits 3 and 2 report
    // a CDR in Tx and Rx, and 2 in bits 1-0 selects "4.5W" further down. The shift of an 8-bit
    // value leaves 0 to 3, which the four entries cover.
    out.text("Extended identifier description", "extended_identifier_description",
             kLowPowerClasses[extIdentifier >> 6]);
    for (const BitDescription &bit : kCdrBits) {
        korvel_PrintBit(image, bit, out);
    }
    out.text("Extended identifier description", "extended_identifier_description",
             kHighPowerClasses[extIdentifier & 0x03]);
    korvel_PrintBit(image, kHighPowerEnable, out);
    out.code("Connector", "connector", image.u8(kConnector),
             korvel_GetConnectorName(image.u8(kConnector)));
    korvel_PrintTransceiverCodes(image, kComplianceFirst, out);
    korvel_PrintQsfpCompliance(image, out);
    out.code("Encoding", "encoding", image.u8(kEncoding),
             korvel_GetEncodingName(image.u8(kEncoding), MemoryMapFamily::kQsfp));
    const uint8_t nominal = image.u8(kNominalRate);
    // A byte 140 of 103 gives 10300. When it is 0xFF, byte 222 counts in steps of 250, so 103
    // there gives 25750.
    out.format("Bitrate, nominal", "%uMBb",
               nominal == kRateFromMaxByte ? image.u8(kMaxRate) * 250u : nominal * 100u);
    // The code handed over is the whole byte, while the text depends on bits 1-0 alone. The mask
    // also keeps the index within the four entries.
    out.code("Ext. Rate Select Compliance", "rate_select_compliance", image.u8(kRateSelect),
             kRateSelectVersions[image.u8(kRateSelect) & 0x03]);
    out.number("Length (SMF,km)", "length_smf_km", "km", image.u8(kLengthSmfKm), "%ukm",
               image.u8(kLengthSmfKm));
    // OM3 counts in steps of 2 m, so 50 is 100m; OM2 below is in whole metres.
    out.number("Length (OM3 50um)", "length_om3_m", "m", image.u8(kLengthOm3) * 2u, "%um",
               image.u8(kLengthOm3) * 2u);
    out.number("Length (OM2 50um)", "length_om2_m", "m", image.u8(kLengthOm2), "%um",
               image.u8(kLengthOm2));

    const uint8_t technology = image.u8(kQsfpDeviceTechnology);
    const bool copper = korvel_IsQsfpCopperCable(image);
    if (copper) {
        // Zero means that no figure was given, so it must not come out as a loss of 0 dB.
        if (image.u8(kLengthOm1) == 0) {
            out.text("Cu Cable Attenuation (25.78GHz)", "copper_attenuation_25_78ghz_db",
                     "unavailable");
        } else {
            out.number("Cu Cable Attenuation (25.78GHz)", "copper_attenuation_25_78ghz_db", "dB",
                       image.u8(kLengthOm1), "%udB", image.u8(kLengthOm1));
        }
        // 0xFF stands for a length beyond the range of the byte, hence the text in place of a
        // number; 254 is still printed as 254m.
        if (image.u8(kLengthOm4) == 0xFF) {
            out.text("Length (cable assembly)", "length_cable_assembly_m", ">254m");
        } else {
            out.number("Length (cable assembly)", "length_cable_assembly_m", "m",
                       image.u8(kLengthOm4), "%um", image.u8(kLengthOm4));
        }
    } else {
        out.number("Length (OM1)", "length_om1_m", "m", image.u8(kLengthOm1), "%um",
                   image.u8(kLengthOm1));
        // Doubled like OM3, while the same byte on a copper cable is taken as it is: 75 is 150m of
        // OM4 fibre but a 75m cable.
        out.number("Length (OM4)", "length_om4_m", "m", image.u8(kLengthOm4) * 2u, "%um",
                   image.u8(kLengthOm4) * 2u);
    }
    for (const BitDescription &bit : kDeviceTechnologyBits) {
        korvel_PrintBit(image, bit, out);
    }
    // The shift gives 0 to 15 and the table has 16 entries, so each nibble has a text. The code
    // beside it is the full byte, flag bits included.
    out.code("Transmitter Technology", "transmitter_technology", technology,
             kTransmitterTechnologies[technology >> 4]);

    korvel_PrintVendor(image, kVendor, out);
    korvel_PrintWavelength(image, copper, out);
    out.textf("Options", "options", "0x%02x 0x%02x 0x%02x", image.u8(kOptions),
              image.u8(kOptions + 1), image.u8(kOptions + 2));
    const uint8_t caseTemperature = image.u8(kMaxCaseTemperature);
    // SFF-8636 lets a module leave this byte at 0 to mean the usual limit of 70 C, so the limit is
    // printed and not the raw zero.
    if (caseTemperature == 0) {
        out.number("Max case temp.", "max_case_temperature_c", "C", 70, "70C");
    } else {
        out.number("Max case temp.", "max_case_temperature_c", "C", caseTemperature, "%uC",
                   caseTemperature);
    }
    // The second half of the vendor data, from the same kVendor block. It is a call of its own so
    // that wavelength, options and case temperature can stand between the two halves.
    korvel_PrintVendorSerial(image, kVendor, out);
    out.code("Revision Compliance", "revision_compliance", image.u8(kRevisionCompliance),
             korvel_LookupCode(kRevisionTable, image.u8(kRevisionCompliance)));
    // A two's complement value in 1/256 degrees.
    const double temperature = korvel_TemperatureC(image.s16(kQsfpTemperature));
    out.number("Module temperature", "temperature_c", "C", temperature, "%.2fC", temperature);
    // Read as unsigned, where the temperature is signed. The diagnostics use the same offsets and
    // conversions, so both outputs show the same reading for one image.
    const double voltage = korvel_VoltageV(image.be16(kQsfpSupplyVoltage));
    out.number("Module voltage", "supply_voltage_v", "V", voltage, "%.3fV", voltage);
}

// A pointer brings no length, so the caller answers for the 223 bytes assumed here. A null pointer
// is passed on and ends in the missing-input line.
void korvel_DecodeQsfpModule(const uint8_t *image, ModulePrinter print) {
    TextFieldSink sink(print);
    korvel_DecodeQsfpModule(ModuleImage{image, kQsfpDecodedBytes}, sink);
}
