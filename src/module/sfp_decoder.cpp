/*
 * Turns the A0h memory page of an SFP module into labelled fields and hands them to a FieldSink,
 * in the order the lines are to appear. Constant tables hold the texts for codes and bits, and the
 * helpers walk them and print what the image selects. Byte 8 decides the middle part: a passive or
 * active cable has its length and wavelength bytes read as copper data, any other module as
 * optical data. Byte 12 likewise decides how bytes 66 and 67 are read. No state outlives a call,
 * and the raw-pointer overload ends in the same decoder.
 */
#include "module/sfp_decoder.h"

#include "module/code_tables.h"
#include "module/module_fields.h"

namespace {

// A0h byte addresses.
constexpr size_t kIdentifier = 0;
constexpr size_t kExtIdentifier = 1;
constexpr size_t kConnector = 2;
constexpr size_t kTransceiverFirst = 3;
// Serves two readers: the rate bits of a SONET reach and the two specifier bits come from this
// byte, and so do the ESCON bits 6 and 7.
constexpr size_t kSonetByte = 4;
constexpr size_t kSonetRatesByte = 5;
constexpr size_t kCableTechnology = 8;
constexpr size_t kEncoding = 11;
constexpr size_t kNominalRate = 12;
constexpr size_t kRateIdentifier = 13;
constexpr size_t kLengthSmfKm = 14;
constexpr size_t kLengthSmf = 15;
constexpr size_t kLengthOm2 = 16;
constexpr size_t kLengthOm1 = 17;
constexpr size_t kLengthOm4 = 18;
constexpr size_t kLengthOm3 = 19;
constexpr size_t kExtendedCompliance = 36;
// High byte of the wavelength in nm on an optical module. On a copper cable this one byte holds
// compliance bits instead.
constexpr size_t kWavelength = 60;
constexpr size_t kFcSpeed2 = 62;
constexpr size_t kOptions = 64;
// Either the upper bit rate margin in percent or, when byte 12 is 0xFF, the nominal rate itself in
// steps of 250.
constexpr size_t kMaxRate = 66;
constexpr size_t kMinRate = 67;

// SFF-8472 puts the vendor name at 20, the OUI at 37, the part number at 40, a four-byte revision
// at 56, the serial number at 68 and the date code at 84. The QSFP block has a revision of two
// bytes, so the widths are not interchangeable.
constexpr VendorBlock kVendor = {20, 37, 40, 56, 4, 68, 84, true};

constexpr uint8_t kPassiveCable = 0x04; // byte 8 bit 2
constexpr uint8_t kActiveCable = 0x08;  // byte 8 bit 3
constexpr uint8_t kRateFromMaxByte = 0xFF;

constexpr CodeText kExtIdentifiers[] = {
    {0x01, "GBIC is compliant with MOD_DEF 1"},
    {0x02, "GBIC is compliant with MOD_DEF 2"},
    {0x03, "GBIC is compliant with MOD_DEF 3"},
    {0x04, "GBIC/SFP function is defined by 2-wire interface ID only"},
    {0x05, "GBIC is compliant with MOD_DEF 5"},
    {0x06, "GBIC is compliant with MOD_DEF 6"},
    {0x07, "GBIC is compliant with MOD_DEF 7"},
};
constexpr CodeTable kExtIdentifierTable = korvel_MakeCodeTable(kExtIdentifiers, "Not specified");

constexpr CodeText kRateIdentifiers[] = {
    {0x01, "SFF-8079 (4/2/1G Rate_Select & AS0/AS1)"},
    {0x02, "SFF-8431 (8/4/2G Rx Rate_Select only)"},
    {0x04, "SFF-8431 (8/4/2G Tx Rate_Select only)"},
    {0x06, "SFF-8431 (8/4/2G Independent Rx & Tx Rate_select)"},
    {0x08, "FC-PI-5 (16/8/4G Rx Rate_select only)"},
    {0x0A, "FC-PI-5 (16/8/4G Independent Rx, Tx Rate_select)"},
    {0x0C, "FC-PI-6 (32/16/8G Independent Rx, Tx Rate_Select)"},
    {0x0E, "10/8G Rx and Tx Rate_Select"},
    {0x10, "FC-PI-7 (64/32/16G Independent Rx, Tx Rate Select) "},
};
// The codes have gaps (0x03 and 0x05 have no row, for instance), so they are looked up by value
// and cannot serve as an index.
constexpr CodeTable kRateIdentifierTable = korvel_MakeCodeTable(kRateIdentifiers, "Unspecified");

enum class ComplianceRow {
    kBit,        // one line when the bit is set
    kSonetReach, // the SONET reach lines of bytes 4 and 5, at this place in the walk
};

// One compliance bit, printed when set (and, where `alsoByte` is not 0, only when the bit
// `alsoMask` of that byte is set as well).
struct ComplianceBit {
    ComplianceRow kind;
    uint8_t byte;
    // Zero in the kSonetReach row, which is recognised by its kind before any mask is applied.
    uint8_t mask;
    const char *text;
    // Zero means no second condition. That works because byte 0 is the identifier, which no row
    // needs as a condition.
    uint8_t alsoByte;
    uint8_t alsoMask;
};

// Printed in row order. The SONET row stands between byte 3 and the ESCON bits because its lines
// belong there. The 64 GFC row is the one with a second condition: byte 10 bit 1 alone prints
// nothing until byte 62 bit 0 is set too.
constexpr ComplianceBit kComplianceBits[] = {
    {ComplianceRow::kBit, 3, 0x01, "Infiniband: 1X Copper Passive", 0, 0},
    {ComplianceRow::kBit, 3, 0x02, "Infiniband: 1X Copper Active", 0, 0},
    {ComplianceRow::kBit, 3, 0x04, "Infiniband: 1X LX", 0, 0},
    {ComplianceRow::kBit, 3, 0x08, "Infiniband: 1X SX", 0, 0},
    {ComplianceRow::kBit, 3, 0x10, "10G Ethernet: 10GBASE-SR", 0, 0},
    {ComplianceRow::kBit, 3, 0x20, "10G Ethernet: 10GBASE-LR", 0, 0},
    {ComplianceRow::kBit, 3, 0x40, "10G Ethernet: 10GBASE-LRM", 0, 0},
    {ComplianceRow::kBit, 3, 0x80, "10G Ethernet: 10GBASE-ER", 0, 0},
    {ComplianceRow::kSonetReach, 4, 0x00, "", 0, 0},
    {ComplianceRow::kBit, 4, 0x40, "ESCON: ESCON SMF, 1310nm Laser", 0, 0},
    {ComplianceRow::kBit, 4, 0x80, "ESCON: ESCON MMF, 1310nm LED", 0, 0},
    {ComplianceRow::kBit, 6, 0x01, "Ethernet: 1000BASE-SX", 0, 0},
    {ComplianceRow::kBit, 6, 0x02, "Ethernet: 1000BASE-LX", 0, 0},
    {ComplianceRow::kBit, 6, 0x04, "Ethernet: 1000BASE-CX", 0, 0},
    {ComplianceRow::kBit, 6, 0x08, "Ethernet: 1000BASE-T", 0, 0},
    {ComplianceRow::kBit, 6, 0x10, "Ethernet: 100BASE-LX/LX10", 0, 0},
    {ComplianceRow::kBit, 6, 0x20, "Ethernet: 100BASE-FX", 0, 0},
    {ComplianceRow::kBit, 6, 0x40, "Ethernet: BASE-PX10", 0, 0},
    {ComplianceRow::kBit, 6, 0x80, "Ethernet: BASE-PX", 0, 0},
    {ComplianceRow::kBit, 7, 0x01, "FC: Electrical inter-enclosure (EL)", 0, 0},
    {ComplianceRow::kBit, 7, 0x02, "FC: Longwave laser (LC) ", 0, 0},
    {ComplianceRow::kBit, 7, 0x04, "FC: Shortwave laser, linear Rx (SA)", 0, 0},
    {ComplianceRow::kBit, 7, 0x08, "FC: medium distance (M)", 0, 0},
    {ComplianceRow::kBit, 7, 0x10, "FC: long distance (L)", 0, 0},
    {ComplianceRow::kBit, 7, 0x20, "FC: intermediate distance (I)", 0, 0},
    {ComplianceRow::kBit, 7, 0x40, "FC: short distance (S)", 0, 0},
    {ComplianceRow::kBit, 7, 0x80, "FC: very long distance (V)", 0, 0},
    {ComplianceRow::kBit, 8, 0x04, "Passive Cable", 0, 0},
    {ComplianceRow::kBit, 8, 0x08, "Active Cable", 0, 0},
    {ComplianceRow::kBit, 8, 0x10, "FC: Longwave laser (LL)", 0, 0},
    {ComplianceRow::kBit, 8, 0x20, "FC: Shortwave laser with OFC (SL)", 0, 0},
    {ComplianceRow::kBit, 8, 0x40, "FC: Shortwave laser w/o OFC (SN)", 0, 0},
    {ComplianceRow::kBit, 8, 0x80, "FC: Electrical intra-enclosure (EL)", 0, 0},
    {ComplianceRow::kBit, 9, 0x01, "FC: Single Mode (SM)", 0, 0},
    {ComplianceRow::kBit, 9, 0x04, "FC: Multimode, 50um (M5, M5E)", 0, 0},
    {ComplianceRow::kBit, 9, 0x08, "FC: Multimode, 62.5um (M6)", 0, 0},
    {ComplianceRow::kBit, 9, 0x10, "FC: Video Coax (TV)", 0, 0},
    {ComplianceRow::kBit, 9, 0x20, "FC: Miniature Coax (MI)", 0, 0},
    {ComplianceRow::kBit, 9, 0x40, "FC: Twisted Pair (TP)", 0, 0},
    {ComplianceRow::kBit, 9, 0x80, "FC: Twin Axial Pair (TW)", 0, 0},
    {ComplianceRow::kBit, 10, 0x01, "FC: 100 MBytes/sec", 0, 0},
    {ComplianceRow::kBit, 10, 0x02, "FC: 64 GFC", kFcSpeed2, 0x01},
    {ComplianceRow::kBit, 10, 0x04, "FC: 200 MBytes/sec", 0, 0},
    {ComplianceRow::kBit, 10, 0x08, "FC: 3200 MBytes/sec", 0, 0},
    {ComplianceRow::kBit, 10, 0x10, "FC: 400 MBytes/sec", 0, 0},
    {ComplianceRow::kBit, 10, 0x20, "FC: 1600 MBytes/sec", 0, 0},
    {ComplianceRow::kBit, 10, 0x40, "FC: 800 MBytes/sec", 0, 0},
    {ComplianceRow::kBit, 10, 0x80, "FC: 1200 MBytes/sec", 0, 0},
};

// A SONET reach group is present when any of its rate bits in byte 4 or byte 5 is set.
struct SonetGroup {
    // The two masks are joined by "or": one rate bit in either byte is enough.
    uint8_t byte4Mask;
    uint8_t byte5Mask;
};
// The masks of the three groups share no bit, and none of them touches the specifier bits 0x10 and
// 0x08 of byte 4. A rate bit therefore counts for one group and is never taken for a specifier.
constexpr SonetGroup kShortReach = {0x21, 0x11};
constexpr SonetGroup kIntermediateReach = {0x02, 0x22};
constexpr SonetGroup kLongReach = {0x04, 0x44};

// The reach specifier: byte 4 bit 4 and byte 4 bit 3.
constexpr uint8_t kSpecifierBit1 = 0x10;
constexpr uint8_t kSpecifierBit2 = 0x08;

// One row per valid pair of group and specifier. A pair without a row, such as intermediate reach
// with both bits clear, prints no line.
struct SonetLine {
    const SonetGroup *group;
    bool bit1;
    bool bit2;
    const char *text;
};

// In the order the groups are tested; a group prints the one row its specifier selects.
constexpr SonetLine kSonetLines[] = {
    {&kShortReach, false, false, "SONET: SONET SR compliant"},
    {&kShortReach, true, false, "SONET: SONET SR-1 compliant"},
    {&kIntermediateReach, true, false, "SONET: SONET IR-1 compliant"},
    {&kIntermediateReach, false, true, "SONET: SONET IR-2 compliant"},
    {&kLongReach, false, true, "SONET: SONET LR-2 compliant"},
    {&kLongReach, true, false, "SONET: SONET LR-1 compliant"},
    {&kLongReach, true, true, "SONET: SONET LR-3 compliant"},
};

// A bit of byte 60 and its text. Passive and active cables have separate tables because bits 2 and
// 3 have a text for active cables only.
struct CableCompliance {
    uint8_t mask;
    const char *text;
};

// Byte 60 of a copper cable.
constexpr CableCompliance kPassiveCompliance[] = {
    {0x01, "Compliant to SFF-8431 Appendix E"},
    {0x02, "Compliant to FC-PI-4 Appendix H"},
};
constexpr CableCompliance kActiveCompliance[] = {
    {0x01, "Compliant to SFF-8431 Appendix E"},
    {0x02, "Compliant to FC-PI-4 Appendix H"},
    {0x04, "Compliant to SFF-8431 Limiting"},
    {0x08, "Compliant to FC-PI-4 Limiting"},
};

// Reads the specifier once and applies it to each group present. With byte 4 = 0x12 and byte 5 =
// 0, bit 0x02 marks intermediate reach and 0x10 sets bit1 alone, so the one line is "SONET IR-1
// compliant".
void korvel_PrintSonetReach(const ModuleImage &image, const FieldWriter &out) {
    const uint8_t byte4 = image.u8(kSonetByte);
    const uint8_t byte5 = image.u8(kSonetRatesByte);
    const bool bit1 = (byte4 & kSpecifierBit1) != 0;
    const bool bit2 = (byte4 & kSpecifierBit2) != 0;
    for (const SonetLine &line : kSonetLines) {
        const bool present =
            (byte4 & line.group->byte4Mask) != 0 || (byte5 & line.group->byte5Mask) != 0;
        // Both specifier bits must match exactly, clear ones included. Otherwise LR-3, which has
        // both set, would also print the LR-2 and LR-1 lines. A module with rates in two groups
        // can still get one line from each.
        if (present && line.bit1 == bit1 && line.bit2 == bit2) {
            out.text("Transceiver Type", "transceiver_type", line.text);
        }
    }
}

void korvel_PrintSfpCompliance(const ModuleImage &image, const FieldWriter &out) {
    for (const ComplianceBit &bit : kComplianceBits) {
        // Tested before the mask: the row's mask is 0, so the bit test below would drop it every
        // time.
        if (bit.kind == ComplianceRow::kSonetReach) {
            korvel_PrintSonetReach(image, out);
            continue;
        }
        // Decides the second condition first, so that a row without one depends on its own bit
        // alone.
        const bool also = bit.alsoByte == 0 || (image.u8(bit.alsoByte) & bit.alsoMask) != 0;
        if ((image.u8(bit.byte) & bit.mask) != 0 && also) {
            out.text("Transceiver Type", "transceiver_type", bit.text);
        }
    }
}

// N is deduced from the array, which lets the two-row passive table and the four-row active table
// share this loop. Each matching bit gives a line of its own under the same label and key, and no
// match gives no line.
template <size_t N>
void korvel_PrintCableCompliance(const CableCompliance (&rows)[N], const char *label,
                                 const char *key, uint8_t value, const FieldWriter &out) {
    for (const CableCompliance &row : rows) {
        if ((value & row.mask) != 0) {
            out.text(label, key, row.text);
        }
    }
}

// "%um" of byte times 10, or the fixed text for 0xFF: the multimode lengths.
void korvel_PrintMultimodeLength(const char *label, const char *key, uint8_t value,
                                 const FieldWriter &out) {
    // 0xFF means longer than the byte can express. The largest real value, 254, comes out as
    // 2540m, which is where the text's 2.54km comes from.
    if (value == 0xFF) {
        out.text(label, key, ">2.54km");
    } else {
        out.number(label, key, "m", value * 10u, "%um", value * 10u);
    }
}

void korvel_PrintAttenuation(const char *label, const char *key, uint8_t value,
                             const FieldWriter &out) {
    // Zero says that the cable gives no figure, so it is not printed as a loss of 0 dB.
    if (value == 0) {
        out.text(label, key, "unavailable");
    } else {
        out.number(label, key, "dB", value, "%udB", value);
    }
}

// Byte 19 of a copper cable.
void korvel_PrintCableLength(uint8_t value, const FieldWriter &out) {
    // The helper returns the scaled value and whether it is in tenths of a metre. Tenths need the
    // floating-point format, or the fraction would be lost.
    const ScaledLength length = korvel_ScaledLength(value);
    if (length.tenths) {
        out.number("Length (additional)", "length_additional_m", "m", length.value, "%fm",
                   length.value);
    } else {
        // The format takes an unsigned long, so the argument is cast to match it. The field value
        // itself is passed on without the cast.
        out.number("Length (additional)", "length_additional_m", "m", length.value, "%lum",
                   static_cast<unsigned long>(length.value));
    }
}

// Each length byte has its own unit: byte 14 counts kilometres, byte 15 steps of 100 m and the
// multimode bytes steps of 10 m. A long-reach module with 10 in byte 14 and 100 in byte 15 shows
// 10km and 10000m, the same reach twice.
void korvel_PrintOpticalLengths(const ModuleImage &image, const FieldWriter &out) {
    const uint8_t smfKm = image.u8(kLengthSmfKm);
    if (smfKm == 0xFF) {
        out.text("Length (SMF,km)", "length_smf_km", ">254km");
    } else {
        out.number("Length (SMF,km)", "length_smf_km", "km", smfKm, "%ukm", smfKm);
    }
    const uint8_t smf = image.u8(kLengthSmf);
    if (smf == 0xFF) {
        out.text("Length (SMF, m)", "length_smf_m", ">25.4km");
    } else {
        out.number("Length (SMF, m)", "length_smf_m", "m", smf * 100u, "%um", smf * 100u);
    }
    // The lines follow the order of bytes 16 to 19, which is OM2, OM1, OM4, OM3 and not the order
    // of the fibre grades.
    korvel_PrintMultimodeLength("Length (50um, OM2)", "length_om2_m", image.u8(kLengthOm2), out);
    korvel_PrintMultimodeLength("Length (62.5um, OM1)", "length_om1_m", image.u8(kLengthOm1), out);
    korvel_PrintMultimodeLength("Length (50um OM4)", "length_om4_m", image.u8(kLengthOm4), out);
    korvel_PrintMultimodeLength("Length (50um, OM3)", "length_om3_m", image.u8(kLengthOm3), out);
    // Big-endian: 0x03 and 0x52 give 3 * 256 + 82 = 850nm. The high byte is widened before the
    // shift and the shift binds tighter than the "or".
    const unsigned wavelength =
        static_cast<unsigned>(image.u8(kWavelength)) << 8 | image.u8(kWavelength + 1);
    out.number("Laser wavelength", "wavelength_nm", "nm", wavelength, "%unm", wavelength);
}

// Reads the same bytes as the optical lengths, with their copper meaning. It must run only for a
// module that byte 8 marks as a cable, or a fibre length would appear as an attenuation.
void korvel_PrintCopperCable(const ModuleImage &image, const FieldWriter &out) {
    korvel_PrintAttenuation("Cu Cable Attenuation (12.9GHz)", "copper_attenuation_12_9ghz_db",
                            image.u8(kLengthSmfKm), out);
    korvel_PrintAttenuation("Cu Cable Attenuation (25.78GHz)", "copper_attenuation_25_78ghz_db",
                            image.u8(kLengthSmf), out);
    const uint8_t minimum = image.u8(kLengthOm4);
    // Whole metres here, unlike the multimode use of the same byte: 3 is a 3m cable, and 0xFF is
    // anything beyond 254m.
    if (minimum == 0xFF) {
        out.text("Length (min)", "length_min_m", ">254m");
    } else {
        out.number("Length (min)", "length_min_m", "m", minimum, "%um", minimum);
    }
    korvel_PrintCableLength(image.u8(kLengthOm3), out);
    const uint8_t technology = image.u8(kCableTechnology);
    const uint8_t compliance = image.u8(kWavelength);
    // The two tests are independent, so a cable with both bits set gets lines from both tables.
    // Bits outside the chosen table are left out: 0x04 prints a line for an active cable and none
    // for a passive one.
    if ((technology & kPassiveCable) != 0) {
        korvel_PrintCableCompliance(kPassiveCompliance, "Passive Cu cmplnce.",
                                    "passive_copper_compliance", compliance, out);
    }
    if ((technology & kActiveCable) != 0) {
        korvel_PrintCableCompliance(kActiveCompliance, "Active Cu cmplnce.",
                                    "active_copper_compliance", compliance, out);
    }
}

} // namespace

void korvel_DecodeSfpModule(const ModuleImage &image, FieldSink &sink) {
    // Ends the decoding with one message before any byte of the image is read.
    if (image.bytes == nullptr) {
        sink.missingInput();
        return;
    }
    char scratch[kScratchSize];
    // The margin lines have a writer and working space of their own. Both writers feed the same
    // sink, so the order of the calls alone sets the order of the lines.
    char marginScratch[kScratchSize];
    const FieldWriter out(sink, scratch);
    const FieldWriter margins(sink, marginScratch);

    out.code("Identifier", "identifier", image.u8(kIdentifier),
             korvel_GetIdentifierName(image.u8(kIdentifier)));
    out.code("Ext. Identifier", "extended_identifier", image.u8(kExtIdentifier),
             korvel_LookupCode(kExtIdentifierTable, image.u8(kExtIdentifier)));
    out.code("Connector", "connector", image.u8(kConnector),
             korvel_GetConnectorName(image.u8(kConnector)));
    korvel_PrintTransceiverCodes(image, kTransceiverFirst, out);
    korvel_PrintSfpCompliance(image, out);
    // Byte 36 is handed on for each module, whereas the QSFP decoder does so only when a
    // compliance bit points to it.
    korvel_PrintExtendedCompliance(image.u8(kExtendedCompliance), sink);
    out.code("Encoding", "encoding", image.u8(kEncoding),
             korvel_GetEncodingName(image.u8(kEncoding), MemoryMapFamily::kSfp));
    // Kept in a variable because it decides twice: here the source of the rate, and near the end
    // the meaning of bytes 66 and 67.
    const bool rateFromMax = image.u8(kNominalRate) == kRateFromMaxByte;
    // With 103 in byte 12 the result is 10300. With 0xFF there and 103 in byte 66 it is 103 * 250
    // = 25750.
    const unsigned bitrate =
        rateFromMax ? image.u8(kMaxRate) * 250u : image.u8(kNominalRate) * 100u;
    out.number("Bitrate, nominal", "bitrate_nominal_mbd", "MBd", bitrate, "%uMBb", bitrate);
    out.code("Rate Identifier", "rate_identifier", image.u8(kRateIdentifier),
             korvel_LookupCode(kRateIdentifierTable, image.u8(kRateIdentifier)));

    // Either cable bit is enough for the copper reading. The two branches exclude each other
    // because they interpret the same bytes.
    if ((image.u8(kCableTechnology) & (kPassiveCable | kActiveCable)) != 0) {
        korvel_PrintCopperCable(image, out);
    } else {
        korvel_PrintOpticalLengths(image, out);
    }

    korvel_PrintVendor(image, kVendor, out);
    out.textf("Options", "options", "0x%02x 0x%02x", image.u8(kOptions), image.u8(kOptions + 1));
    // Byte 66 has already been used as the rate, so it cannot be a margin as well: the maximum is
    // shown as a fixed 0, and byte 67 becomes a range to both sides. With 0xFF in byte 12 and 2 in
    // byte 67 the lines read "0%" and "+/-2%".
    if (rateFromMax) {
        margins.number("BR margin, max", "bitrate_margin_max_percent", "%", 0, "0%%");
        margins.number("BR margin, min", "bitrate_margin_min_percent", "%", image.u8(kMinRate),
                       "+/-%u%%", image.u8(kMinRate));
    } else {
        margins.number("BR margin, max", "bitrate_margin_max_percent", "%", image.u8(kMaxRate),
                       "%u%%", image.u8(kMaxRate));
        margins.number("BR margin, min", "bitrate_margin_min_percent", "%", image.u8(kMinRate),
                       "%u%%", image.u8(kMinRate));
    }
    // Uses the block that korvel_PrintVendor was given, in a later call, so that the options and
    // margins come before the serial number.
    korvel_PrintVendorSerial(image, kVendor, out);
}

// The caller must supply at least kSfpDecodedBytes, since that figure is taken as the length
// without a way to check it. A null pointer still leads to the missing-input line.
void korvel_DecodeSfpModule(const uint8_t *image, ModulePrinter print) {
    TextFieldSink sink(print);
    korvel_DecodeSfpModule(ModuleImage{image, kSfpDecodedBytes}, sink);
}
