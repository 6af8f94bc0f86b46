// The SFF-8024 and CMIS code tables of the CMIS decoder.
#include "module/cmis_tables.h"

namespace {

// Codes are the bare state value, so a caller has to mask and shift it out of any wider byte
// first: 3 gives ModuleReady, while the same state left one bit higher arrives as 6 and reads as
// "Reserved". 0 has no row and is "Reserved" too.
constexpr CodeText kModuleStates[] = {
    {1, "ModuleLowPwr"}, {2, "ModulePwrUp"}, {3, "ModuleReady"},
    {4, "ModulePwrDn"},  {5, "ModuleFault"},
};

// The nonzero codes also select a table in kMediaTables. 0x00 is named here but has no interface
// table, so it gives "Undefined" as a type and "Unknown media type" once an interface is asked
// for.
constexpr CodeText kMediaTypes[] = {
    {0x00, "Undefined"},  {0x01, "Optical Interfaces: MMF"}, {0x02, "Optical Interfaces: SMF"},
    {0x03, "Passive Cu"}, {0x04, "Active Cables"},           {0x05, "BASE-T"},
};

// Host codes stand on their own, without a media type. The numbering has holes, such as 0x12, 0x19
// and 0x22 to 0x4A, which fall to "Unknown". 0xFF has its own row, so the end of a list can be
// told from a code the table lacks.
constexpr CodeText kHostInterfaces[] = {
    {0x00, "Undefined"},
    {0x01, "1000BASE-CX (Clause 39)"},
    {0x02, "XAUI (Clause 47)"},
    {0x03, "XFI (SFF INF-8071i)"},
    {0x04, "SFI (SFF-8431)"},
    {0x05, "25GAUI C2M (Annex 109B)"},
    {0x06, "XLAUI C2M (Annex 83B)"},
    {0x07, "XLPPI (Annex 86A)"},
    {0x08, "LAUI-2 C2M (Annex 135C)"},
    {0x09, "50GAUI-2 C2M (Annex 135E)"},
    {0x0A, "50GAUI-1 C2M (Annex 135G)"},
    {0x0B, "CAUI-4 C2M (Annex 83E)"},
    {0x0C, "100GAUI-4 C2M (Annex 135E)"},
    {0x0D, "100GAUI-2 C2M (Annex 135G)"},
    {0x0E, "200GAUI-8 C2M (Annex 120C)"},
    {0x0F, "200GAUI-4 C2M (Annex 120E)"},
    {0x10, "400GAUI-16 C2M (Annex 120C)"},
    {0x11, "400GAUI-8 C2M (Annex 120E)"},
    {0x13, "10GBASE-CX4 (Clause 54)"},
    {0x14, "25GBASE-CR CA-L (Clause 110)"},
    {0x15, "25GBASE-CR CA-S (Clause 110)"},
    {0x16, "25GBASE-CR CA-N (Clause 110)"},
    {0x17, "40GBASE-CR4 (Clause 85)"},
    {0x18, "50GBASE-CR (Clause 126)"},
    {0x1A, "100GBASE-CR4 (Clause 92)"},
    {0x1B, "100GBASE-CR2 (Clause 136)"},
    {0x1C, "200GBASE-CR4 (Clause 136)"},
    {0x1D, "400G CR8"},
    {0x1E, "1000BASE-T (Clause 40)"},
    {0x1F, "2.5GBASE-T (Clause 126)"},
    {0x20, "5GBASE-T (Clause 126)"},
    {0x21, "10GBASE-T (Clause 55)"},
    {0x4B, "100GAUI-1-S C2M (Annex 120G)"},
    {0x4C, "100GAUI-1-L C2M (Annex 120G)"},
    {0x4D, "200GAUI-2-S C2M (Annex 120G)"},
    {0x4E, "200GAUI-2-L C2M (Annex 120G)"},
    {0x4F, "400GAUI-4-S C2M (Annex 120G)"},
    {0x50, "400GAUI-4-L C2M (Annex 120G)"},
    {0xFF, "End of list"},
};

// Rows for media type 0x01. The interface tables reuse the same small codes: 0x01 is 10GBASE-SW
// here but 10GBASE-LW for single-mode fibre, so a new row belongs in the table of its own media
// type.
constexpr CodeText kMmfInterfaces[] = {
    {0x00, "Undefined"},
    {0x01, "10GBASE-SW (Clause 52)"},
    {0x02, "10GBASE-SR (Clause 52)"},
    {0x03, "25GBASE-SR (Clause 112)"},
    {0x04, "40GBASE-SR4 (Clause 86)"},
    {0x05, "40GE SWDM4 MSA"},
    {0x06, "40GE BiDi"},
    {0x07, "50GBASE-SR (Clause 138)"},
    {0x08, "100GBASE-SR10 (Clause 86)"},
    {0x09, "100GBASE-SR4 (Clause 95)"},
    {0x0A, "100GE SWDM4 MSA"},
    {0x0B, "100GE BiDi"},
    {0x0C, "100GBASE-SR2 (Clause 138)"},
    {0x0D, "100G-SR"},
    {0x0E, "200GBASE-SR4 (Clause 138)"},
    {0x0F, "400GBASE-SR16 (Clause 123)"},
    {0x10, "400GBASE-SR8 (Clause 138)"},
    {0x11, "400GBASE-SR4 (Clause 150)"},
};

// Rows for media type 0x02. The codes jump from 0x1E to 0x3E; the lookup compares codes rather
// than indexing by them, so the gap needs no filler rows and 0x1F to 0x3D read as "Unknown".
constexpr CodeText kSmfInterfaces[] = {
    {0x00, "Undefined"},
    {0x01, "10GBASE-LW (Clause 52)"},
    {0x02, "10GBASE-EW (Clause 52)"},
    {0x03, "10G-ZW"},
    {0x04, "10GBASE-LR (Clause 52)"},
    {0x05, "10GBASE-ER (Clause 52)"},
    {0x06, "10G-ZR"},
    {0x07, "25GBASE-LR (Clause 114)"},
    {0x08, "25GBASE-ER (Clause 114)"},
    {0x09, "40GBASE-LR4 (Clause 87)"},
    {0x0A, "40GBASE-FR (Clause 89)"},
    {0x0B, "50GBASE-FR (Clause 139)"},
    {0x0C, "50GBASE-LR (Clause 139)"},
    {0x0D, "100GBASE-LR4 (Clause 88)"},
    {0x0E, "100GBASE-ER4 (Clause 88)"},
    {0x0F, "100G PSM4 MSA"},
    {0x10, "100G CWDM4 MSA"},
    {0x11, "100G 4WDM-10 MSA"},
    {0x12, "100G 4WDM-20 MSA"},
    {0x13, "100G 4WDM-40 MSA"},
    {0x14, "100GBASE-DR (Clause 140)"},
    {0x15, "100G-FR/100GBASE-FR1 (Clause 140)"},
    {0x16, "100G-LR/100GBASE-LR1 (Clause 140)"},
    {0x17, "200GBASE-DR4 (Clause 121)"},
    {0x18, "200GBASE-FR4 (Clause 122)"},
    {0x19, "200GBASE-LR4 (Clause 122)"},
    {0x1A, "400GBASE-FR8 (Clause 122)"},
    {0x1B, "400GBASE-LR8 (Clause 122)"},
    {0x1C, "400GBASE-DR4 (Clause 124)"},
    {0x1D, "400G-FR4/400GBASE-FR4 (Clause 151)"},
    {0x1E, "400G-LR4-10"},
    {0x3E, "400ZR, DWDM, amplified"},
    {0x3F, "400ZR, single wavelength, unamplified"},
};

// Rows for media type 0x03. 0x00 is a listed code and reads "Undefined", while 0x02 and above miss
// and read "Unknown".
constexpr CodeText kPassiveCopperInterfaces[] = {
    {0x00, "Undefined"},
    {0x01, "Copper cable"},
};

// Rows for media type 0x04. The code order is not the order of the error rates: 0x04 (1e-6) is a
// tighter bound than 0x02 (5e-5) or 0x03 (2.6e-4), so codes must not be compared to rank cables.
constexpr CodeText kActiveCableInterfaces[] = {
    {0x00, "Undefined"},
    {0x01, "Active cable assembly with BER < 1e-12"},
    {0x02, "Active cable assembly with BER < 5e-5"},
    {0x03, "Active cable assembly with BER < 2.6e-4"},
    {0x04, "Active cable assembly with BER < 1e-6"},
};

// Rows for media type 0x05. The same standards have other numbers on the host side: 10GBASE-T is
// 0x04 here and 0x21 in kHostInterfaces.
constexpr CodeText kBaseTInterfaces[] = {
    {0x00, "Undefined"},
    {0x01, "1000BASE-T (Clause 40)"},
    {0x02, "2.5GBASE-T (Clause 126)"},
    {0x03, "5GBASE-T (Clause 126)"},
    {0x04, "10GBASE-T (Clause 55)"},
};

// Page 00h byte 212.
constexpr CodeText kMediaTechnologies[] = {
    {0x00, "850 nm VCSEL"},
    {0x01, "1310 nm VCSEL"},
    {0x02, "1550 nm VCSEL"},
    {0x03, "1310 nm FP"},
    {0x04, "1310 nm DFB"},
    {0x05, "1550 nm DFB"},
    {0x06, "1310 nm EML"},
    {0x07, "1550 nm EML"},
    {0x08, "Others"},
    {0x09, "1490 nm DFB"},
    {0x0A, "Copper cable unequalized"},
    {0x0B, "Copper cable passive equalized"},
    {0x0C, "Copper cable, near and far end limiting active equalizers"},
    {0x0D, "Copper cable, far end limiting active equalizers"},
    {0x0E, "Copper cable, near end limiting active equalizers"},
    {0x0F, "Copper cable, linear active equalizers"},
    {0x10, "C-band tunable laser"},
    {0x11, "L-band tunable laser"},
};

// Page 11h, the data path state of a lane.
constexpr CodeText kDataPathStates[] = {
    {1, "DPDeactivated"}, {2, "DPInit"},      {3, "DPDeinit"},      {4, "DPActivated"},
    {5, "DPTxTurnOn"},    {6, "DPTxTurnOff"}, {7, "DPInitialized"},
};

// Ties a media type to the table that gives its interface codes their meaning.
struct MediaTable {
    uint8_t mediaType;
    // Brings its own fallback, which keeps an unlisted interface code distinct from an unlisted
    // media type.
    CodeTable table;
};

// The selector for media interface names. A media type added to kMediaTypes also needs a row here,
// or its interfaces all read as "Unknown media type".
constexpr MediaTable kMediaTables[] = {
    {0x01, korvel_MakeCodeTable(kMmfInterfaces, "Unknown")},
    {0x02, korvel_MakeCodeTable(kSmfInterfaces, "Unknown")},
    {0x03, korvel_MakeCodeTable(kPassiveCopperInterfaces, "Unknown")},
    {0x04, korvel_MakeCodeTable(kActiveCableInterfaces, "Unknown")},
    {0x05, korvel_MakeCodeTable(kBaseTInterfaces, "Unknown")},
};

// The fallback is fixed per table: state codes without a row read "Reserved", the other codes
// "Unknown".
constexpr CodeTable kModuleStateTable = korvel_MakeCodeTable(kModuleStates, "Reserved");
constexpr CodeTable kMediaTypeTable = korvel_MakeCodeTable(kMediaTypes, "Unknown");
constexpr CodeTable kHostInterfaceTable = korvel_MakeCodeTable(kHostInterfaces, "Unknown");
constexpr CodeTable kMediaTechnologyTable = korvel_MakeCodeTable(kMediaTechnologies, "Unknown");
constexpr CodeTable kDataPathStateTable = korvel_MakeCodeTable(kDataPathStates, "Reserved");

} // namespace

// The result is a string literal for every input, so it is not null, stays valid for the whole run
// and must not be freed. The same holds for the other lookups here.
const char *korvel_GetModuleStateName(uint8_t state) {
    return korvel_LookupCode(kModuleStateTable, state);
}

const char *korvel_GetMediaTypeName(uint8_t code) {
    return korvel_LookupCode(kMediaTypeTable, code);
}

const char *korvel_GetHostInterfaceName(uint8_t code) {
    return korvel_LookupCode(kHostInterfaceTable, code);
}

// Resolves in two steps, first the table by media type, then the code within it. For code 0x04,
// type 0x02 gives "10GBASE-LR (Clause 52)" and type 0x05 gives "10GBASE-T (Clause 55)".
const char *korvel_GetMediaInterfaceName(uint8_t mediaType, uint8_t code) {
    for (const MediaTable &m : kMediaTables) {
        if (m.mediaType == mediaType) {
            // Returns even when the code has no row: type 0x03 with code 0x09 ends here as
            // "Unknown" and does not reach the text below.
            return korvel_LookupCode(m.table, code);
        }
    }
    // Reached for 0x00 and for types above 0x05, whatever the interface code is.
    return "Unknown media type";
}

const char *korvel_GetMediaTechnologyName(uint8_t code) {
    return korvel_LookupCode(kMediaTechnologyTable, code);
}

// Takes the state of one lane, already isolated: two lanes packed in a byte, such as 0x44, would
// read "Reserved" instead of "DPActivated".
const char *korvel_GetDataPathStateName(uint8_t state) {
    return korvel_LookupCode(kDataPathStateTable, state);
}
