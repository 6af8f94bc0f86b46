/*
 * Turns one-byte module codes into display text, and the identifier byte also into the memory
 * layout that the module is read through. Identifiers have a row table of their own, because one
 * code yields two names and a layout; connectors, encodings and extended compliance go through a
 * shared linear search with a fallback text per table. The encoding lookup first picks its table
 * by memory map family. Extended compliance can also be sent to a sink as a finished fact, or to a
 * printer through a temporary sink. The tables are constant and the lookups keep no state, so they
 * can be called in any order.
 */
#include "module/code_tables.h"

namespace {

// SFF-8024 identifiers: the text the SFF-8472 and SFF-8636 decoders give, the text of the
// newer codes only the CMIS decoder names, and the memory layout the module is read through
// (plain SFP-DD, 0x1A, has a management interface of its own).
struct IdentifierRow {
    // The search key. Keep it unique, since the search stops at the first match.
    uint8_t code;
    // A null here says nothing about the layout: such a row can still be read as a CMIS module.
    const char *text;     // null: "Unknown"
    const char *cmisText; // null: as `text`
    // Decides how the module's memory is interpreted, independently of the names, so changing it
    // affects more than display.
    ModuleLayout layout;
};

// The codes run without a gap from 0x01 to 0x25, but rows are found by code, not by position, as
// index 0 holds 0x01. From 0x1F on `text` is null and `cmisText` is set: 0x1F is "Unknown" to the
// general lookup, has its SFP-DD name in the CMIS lookup, and has layout kCmis in both cases. A
// similar name does not imply a similar layout: 0x0B is an SFP form without SFF-8472 and stays
// kUnknown, while 0x03 is kSfp.
constexpr IdentifierRow kIdentifiers[] = {
    {0x01, "GBIC", nullptr, ModuleLayout::kUnknown},
    {0x02, "Module/connector soldered to motherboard (using SFF-8472)", nullptr,
     ModuleLayout::kSfp},
    {0x03, "SFP/SFP+/SFP28 and later", nullptr, ModuleLayout::kSfp},
    {0x04, "300 pin XBI", nullptr, ModuleLayout::kUnknown},
    {0x05, "XENPAK", nullptr, ModuleLayout::kUnknown},
    {0x06, "XFP", nullptr, ModuleLayout::kUnknown},
    {0x07, "XFF", nullptr, ModuleLayout::kUnknown},
    {0x08, "XFP-E", nullptr, ModuleLayout::kUnknown},
    {0x09, "XPAK", nullptr, ModuleLayout::kUnknown},
    {0x0A, "X2", nullptr, ModuleLayout::kUnknown},
    {0x0B, "DWDM-SFP/SFP+ (not using SFF-8472)", nullptr, ModuleLayout::kUnknown},
    {0x0C, "QSFP (INF-8438)", nullptr, ModuleLayout::kQsfp},
    {0x0D, "QSFP+ or later with SFF-8636 or SFF-8436 management interface", nullptr,
     ModuleLayout::kQsfp},
    {0x0E, "CXP or later", nullptr, ModuleLayout::kUnknown},
    {0x0F, "Shielded Mini Multilane HD 4X", nullptr, ModuleLayout::kUnknown},
    {0x10, "Shielded Mini Multilane HD 8X", nullptr, ModuleLayout::kUnknown},
    {0x11, "QSFP28 or later with SFF-8636 management interface", nullptr, ModuleLayout::kQsfp},
    {0x12, "CXP2 (aka CXP28) or later", nullptr, ModuleLayout::kUnknown},
    {0x13, "CDFP (Style 1/Style2)", nullptr, ModuleLayout::kUnknown},
    {0x14, "Shielded Mini Multilane HD 4X Fanout Cable", nullptr, ModuleLayout::kUnknown},
    {0x15, "Shielded Mini Multilane HD 8X Fanout Cable", nullptr, ModuleLayout::kUnknown},
    {0x16, "CDFP (Style 3)", nullptr, ModuleLayout::kUnknown},
    {0x17, "microQSFP", nullptr, ModuleLayout::kUnknown},
    {0x18, "QSFP-DD Double Density 8X Pluggable Transceiver (INF-8628)", nullptr,
     ModuleLayout::kCmis},
    {0x19, "OSFP 8X Pluggable Transceiver", nullptr, ModuleLayout::kCmis},
    {0x1A, "SFP-DD Double Density 2X Pluggable Transceiver", nullptr, ModuleLayout::kUnknown},
    {0x1B, "DSFP Dual Small Form Factor Pluggable Transceiver", nullptr, ModuleLayout::kCmis},
    {0x1C, "x4 MiniLink/OcuLink", nullptr, ModuleLayout::kUnknown},
    {0x1D, "x8 MiniLink", nullptr, ModuleLayout::kUnknown},
    {0x1E, "QSFP+ or later with Common Management Interface Specification (CMIS)", nullptr,
     ModuleLayout::kCmis},
    {0x1F, nullptr, "SFP-DD Double Density 2X Pluggable Transceiver with CMIS",
     ModuleLayout::kCmis},
    {0x20, nullptr, "SFP+ and later with CMIS", ModuleLayout::kCmis},
    {0x21, nullptr, "OSFP-XD with CMIS", ModuleLayout::kCmis},
    {0x22, nullptr, "OIF-ELSFP with CMIS", ModuleLayout::kCmis},
    {0x23, nullptr, "CDFP (x4 PCIe) with CMIS", ModuleLayout::kCmis},
    {0x24, nullptr, "CDFP (x8 PCIe) with CMIS", ModuleLayout::kCmis},
    {0x25, nullptr, "CDFP (x16 PCIe) with CMIS", ModuleLayout::kCmis},
};

// One list serves all callers, with no choice by family. Codes 0x0E to 0x1F have no row, nor has
// 0x00, and these read as "Unknown".
constexpr CodeText kConnectors[] = {
    {0x01, "SC (Subscriber Connector)"},
    {0x02, "Fibre Channel Style 1 copper connector"},
    {0x03, "Fibre Channel Style 2 copper connector"},
    {0x04, "BNC/TNC (Bayonet/Threaded Neill-Concelman)"},
    {0x05, "Fibre Channel coax headers"},
    {0x06, "Fiber Jack"},
    {0x07, "LC (Lucent Connector)"},
    {0x08, "MT-RJ (Mechanical Transfer - Registered Jack)"},
    {0x09, "MU (Multiple Optical)"},
    {0x0A, "LSG"},
    {0x0B, "Optical Pigtail"},
    {0x0C, "MPO 1x12 (Multifiber Parallel Optic)"},
    {0x0D, "MPO 2x16"},
    {0x20, "HSSDC II (High Speed Serial Data Connector)"},
    {0x21, "Copper pigtail"},
    {0x22, "RJ45 (Registered Jack)"},
    {0x23, "No separable connector"},
    {0x24, "MXC 2x16"},
    {0x25, "CS optical connector"},
    {0x26, "SN (previously Mini CS) optical connector"},
    {0x27, "MPO 2x12"},
    {0x28, "MPO 1x16"},
};

// Differs from the QSFP list below only in codes 0x04 to 0x06, so a mix-up of the two would go
// unnoticed on most values.
constexpr CodeText kSfpEncodings[] = {
    {0x01, "8B/10B"},          {0x02, "4B/5B"},   {0x03, "R"},         {0x04, "Manchester"},
    {0x05, "SONET Scrambled"}, {0x06, "64B/66B"}, {0x07, "256B/257B"}, {0x08, "PAM4"},
};

// The same encodings with three codes moved: 0x05 is "64B/66B" here but "SONET Scrambled" in the
// SFP list, and 0x06 is "Manchester" here but "64B/66B" there. The lists therefore cannot be
// merged.
constexpr CodeText kQsfpEncodings[] = {
    {0x01, "8B/10B"},  {0x02, "4B/5B"},      {0x03, "R"},         {0x04, "SONET Scrambled"},
    {0x05, "64B/66B"}, {0x06, "Manchester"}, {0x07, "256B/257B"}, {0x08, "PAM4"},
};

// Each text carries the "Extended: " prefix itself, as nothing adds it later; a new row needs it
// too. Some codes share a text, such as 0x01 with 0x18 and 0x30 with 0x32, so a name cannot be
// turned back into its code. Where a text spans two source lines, the adjacent literals join into
// one string, and the space at the end of the first part keeps the words separate.
constexpr CodeText kExtendedCompliance[] = {
    {0x01, "Extended: 100G AOC or 25GAUI C2M AOC"},
    {0x02, "Extended: 100GBASE-SR4 or 25GBASE-SR"},
    {0x03, "Extended: 100GBASE-LR4 or 25GBASE-LR"},
    {0x04, "Extended: 100GBASE-ER4 or 25GBASE-ER"},
    {0x05, "Extended: 100GBASE-SR10"},
    {0x06, "Extended: 100G CWDM4"},
    {0x07, "Extended: 100G PSM4 Parallel SMF"},
    {0x08, "Extended: 100G ACC or 25GAUI C2M ACC"},
    {0x0B, "Extended: 100GBASE-CR4, 25GBASE-CR CA-25G-L or 50GBASE-CR2 with RS (Clause91) FEC"},
    {0x0C, "Extended: 25GBASE-CR CA-25G-S or 50GBASE-CR2 with BASE-R (Clause 74 Fire code) FEC"},
    {0x0D, "Extended: 25GBASE-CR CA-25G-N or 50GBASE-CR2 with no FEC"},
    {0x0E, "Extended: 10 Mb/s Single Pair Ethernet (802.3cg, Clause 146/147, 1000 m copper)"},
    {0x10, "Extended: 40GBASE-ER4"},
    {0x11, "Extended: 4 x 10GBASE-SR"},
    {0x12, "Extended: 40G PSM4 Parallel SMF"},
    {0x13, "Extended: G959.1 profile P1I1-2D1 (10709 MBd, 2km, 1310 nm SM)"},
    {0x14, "Extended: G959.1 profile P1S1-2D2 (10709 MBd, 40km, 1550 nm SM)"},
    {0x15, "Extended: G959.1 profile P1L1-2D2 (10709 MBd, 80km, 1550 nm SM)"},
    {0x16, "Extended: 10GBASE-T with SFI electrical interface"},
    {0x17, "Extended: 100G CLR4"},
    {0x18, "Extended: 100G AOC or 25GAUI C2M AOC"},
    {0x19, "Extended: 100G ACC or 25GAUI C2M ACC"},
    {0x1A, "Extended: 100GE-DWDM2 (DWDM transceiver using 2 wavelengths on a 1550 nm DWDM "
           "grid with a reach up to 80 km)"},
    {0x1B, "Extended: 100G 1550nm WDM (4 wavelengths)"},
    {0x1C, "Extended: 10GBASE-T Short Reach (30 meters)"},
    {0x1D, "Extended: 5GBASE-T"},
    {0x1E, "Extended: 2.5GBASE-T"},
    {0x1F, "Extended: 40G SWDM4"},
    {0x20, "Extended: 100G SWDM4"},
    {0x21, "Extended: 100G PAM4 BiDi"},
    {0x22, "Extended: 4WDM-10 MSA (10km version of 100G CWDM4 with same RS(528,514) FEC in "
           "host system)"},
    {0x23, "Extended: 4WDM-20 MSA (20km version of 100GBASE-LR4 with RS(528,514) FEC in host "
           "system)"},
    {0x24, "Extended: 4WDM-40 MSA (40km reach with APD receiver and RS(528,514) FEC in host "
           "system)"},
    {0x25, "Extended: 100GBASE-DR (Clause 140), CAUI-4 (no FEC)"},
    {0x26, "Extended: 100G-FR or 100GBASE-FR1 (Clause 140), CAUI-4 (no FEC)"},
    {0x27, "Extended: 100G-LR or 100GBASE-LR1 (Clause 140), CAUI-4 (no FEC)"},
    {0x28, "Extended: 100GBASE-SR (P802.3db, Clause 167), CAUI-4 (no FEC)"},
    {0x29, "Extended: 100GBASE-SR, 200GBASE-SR2 or 400GBASE-SR4 (P802.3db, Clause 167)"},
    {0x2A, "Extended: 100GBASE-FR1 (P802.3cu, Clause 140)"},
    {0x2B, "Extended: 100GBASE-LR1 (P802.3cu, Clause 140)"},
    {0x2C, "Extended: 100G-LR1-20 MSA, CAUI-4 (no FEC)"},
    {0x2D, "Extended: 100G-ER1-30 MSA, CAUI-4 (no FEC)"},
    {0x2E, "Extended: 100G-ER1-40 MSA, CAUI-4 (no FEC)"},
    {0x2F, "Extended: 100G-LR1-20 MSA"},
    {0x30, "Extended: Active Copper Cable with 50GAUI, 100GAUI-2 or 200GAUI-4 C2M"},
    {0x31, "Extended: Active Optical Cable with 50GAUI, 100GAUI-2 or 200GAUI-4 C2M"},
    {0x32, "Extended: Active Copper Cable with 50GAUI, 100GAUI-2 or 200GAUI-4 C2M"},
    {0x33, "Extended: Active Optical Cable with 50GAUI, 100GAUI-2 or 200GAUI-4 C2M"},
    {0x34, "Extended: 100G-ER1-30 MSA"},
    {0x35, "Extended: 100G-ER1-40 MSA"},
    {0x36, "Extended: 100GBASE-VR, 200GBASE-VR2 or 400GBASE-VR4 (P802.3db, Clause 167)"},
    {0x37, "Extended: 10GBASE-BR (Clause 158)"},
    {0x38, "Extended: 25GBASE-BR (Clause 159)"},
    {0x39, "Extended: 50GBASE-BR (Clause 160)"},
    {0x3A, "Extended: 100GBASE-VR (P802.3db, Clause 167), CAUI-4 (no FEC)"},
    {0x3F, "Extended: 100GBASE-CR1, 200GBASE-CR2 or 400GBASE-CR4 (P802.3ck, Clause 162)"},
    {0x40, "Extended: 50GBASE-CR, 100GBASE-CR2, or 200GBASE-CR4"},
    {0x41, "Extended: 50GBASE-SR, 100GBASE-SR2, or 200GBASE-SR4"},
    {0x42, "Extended: 50GBASE-FR or 200GBASE-DR4"},
    {0x43, "Extended: 200GBASE-FR4"},
    {0x44, "Extended: 200G 1550 nm PSM4"},
    {0x45, "Extended: 50GBASE-LR"},
    {0x46, "Extended: 200GBASE-LR4"},
    {0x47, "Extended: 400GBASE-DR4 (802.3, Clause 124), 100GAUI-1 C2M (Annex 120G)"},
    {0x48, "Extended: 400GBASE-FR4 (802.3cu, Clause 151)"},
    {0x49, "Extended: 400GBASE-LR4-6 (802.3cu, Clause 151)"},
    {0x4A, "Extended: 50GBASE-ER (IEEE 802.3cn, Clause 139)"},
    {0x4B, "Extended: 400G-LR4-10 "},
    {0x4C, "Extended: 400GBASE-ZR (802.3cw, Clause 156)"},
    {0x7F, "Extended: 256GFC-SW4 (FC-PI-7P"},
    {0x80, "Extended: 64GFC (FC-PI-7)"},
    {0x81, "Extended: 128GFC (FC-PI-8)"},
};

// The tables are built at compile time from the arrays above and pair them with the text for a
// miss, so the arrays have to be declared first.
constexpr CodeTable kConnectorTable = korvel_MakeCodeTable(kConnectors, "Unknown");
// Both encoding tables answer "Unspecified" for a miss, which covers 0x00 as well as codes above
// 0x08.
constexpr CodeTable kSfpEncodingTable = korvel_MakeCodeTable(kSfpEncodings, "Unspecified");
constexpr CodeTable kQsfpEncodingTable = korvel_MakeCodeTable(kQsfpEncodings, "Unspecified");
// The fallback repeats the prefix of the rows, so 0x00 gives "Extended: Unknown" and the output
// keeps one form whether or not the code is listed.
constexpr CodeTable kExtendedComplianceTable =
    korvel_MakeCodeTable(kExtendedCompliance, "Extended: Unknown");

} // namespace

// Compares row by row, so rows need no order and may have gaps; if a code were listed twice, the
// first row would win. A table with a count of zero goes straight to the fallback. The pointer
// comes from the table itself, so it lasts as long as the table's strings do and the caller does
// not own it.
const char *korvel_LookupCode(const CodeTable &table, uint8_t code) {
    for (size_t i = 0; i < table.count; ++i) {
        if (table.rows[i].code == code) {
            return table.rows[i].text;
        }
    }
    // A miss is not reported as an error: the caller gets ordinary text and cannot tell it from a
    // match except by its wording.
    return table.fallback;
}

namespace {

// The common search behind the three identifier lookups. It returns the whole row, or null for an
// unlisted code such as 0x00 or 0x26, and each caller supplies its own default. The row is in
// constant static storage, so the pointer stays valid.
const IdentifierRow *korvel_IdentifierRow(uint8_t code) {
    for (const IdentifierRow &row : kIdentifiers) {
        if (row.code == code) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace

const char *korvel_GetIdentifierName(uint8_t code) {
    const IdentifierRow *row = korvel_IdentifierRow(code);
    // The row is tested before its text, since either can be null: 0x26 has no row, 0x20 has a row
    // without this text. Both come out as "Unknown".
    return row != nullptr && row->text != nullptr ? row->text : "Unknown";
}

// Prefers the CMIS text and otherwise falls back to the general name, which repeats the search.
// 0x20 gives "SFP+ and later with CMIS", 0x18 takes the general QSFP-DD name, and 0x26 ends as
// "Unknown" through the second call.
const char *korvel_GetCmisIdentifierName(uint8_t code) {
    const IdentifierRow *row = korvel_IdentifierRow(code);
    return row != nullptr && row->cmisText != nullptr ? row->cmisText
                                                      : korvel_GetIdentifierName(code);
}

ModuleLayout korvel_GetIdentifierLayout(uint8_t code) {
    const IdentifierRow *row = korvel_IdentifierRow(code);
    // An unlisted code gets the same answer as a listed one without a supported layout, so 0x26
    // and 0x06 (XFP) both give kUnknown. A caller that must tell them apart needs the name as
    // well.
    return row != nullptr ? row->layout : ModuleLayout::kUnknown;
}

const char *korvel_GetConnectorName(uint8_t code) {
    return korvel_LookupCode(kConnectorTable, code);
}

// The family is needed because the code alone is ambiguous: 0x04 is "Manchester" for kSfp and
// "SONET Scrambled" otherwise.
const char *korvel_GetEncodingName(uint8_t code, MemoryMapFamily family) {
    return korvel_LookupCode(
        family == MemoryMapFamily::kSfp ? kSfpEncodingTable : kQsfpEncodingTable, code);
}

const char *korvel_GetExtendedComplianceName(uint8_t code) {
    return korvel_LookupCode(kExtendedComplianceTable, code);
}

// Hands over exactly one fact per call, also for an unlisted code, whose value is then "Extended:
// Unknown". The name is a string literal and outlives the call, but the FieldFact is a temporary
// that ends with the statement, so a sink that keeps the fact has to copy it.
void korvel_PrintExtendedCompliance(uint8_t code, FieldSink &sink) {
    sink.fact(FieldFact{"Transceiver Type", korvel_GetExtendedComplianceName(code),
                        "transceiver_type", FactKind::kText, 0.0, nullptr, nullptr});
}

// The same output for callers that hold a printer instead of a sink. It goes through the overload
// above, so label, key and text are set in one place.
void korvel_PrintExtendedCompliance(uint8_t code, ModulePrinter print) {
    // Lives only for this call, so nothing may keep a reference to the sink after the return.
    TextFieldSink sink(print);
    korvel_PrintExtendedCompliance(code, sink);
}
