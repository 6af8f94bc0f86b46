/*
 * Binds the layout facts to the functions that decode them and answers lookups on the resulting
 * constant table. Searches run linearly by layout or by option text and give null on no match,
 * while the driver-kind lookup hands out references and so needs a match. Callers holding a raw
 * image check its size and page boundaries against the row they found.
 */
#include "module/module_layouts.h"

#include <string.h>

#include "module/cmis_decoder.h"
#include "module/qsfp_decoder.h"
#include "module/sfp_decoder.h"

namespace {

// A CMIS module's diagnostics are decoded by korvel-sff; the tool's commands do not yet.
void korvel_NoPortCmisDiagnostics(const ModuleImage &, ModuleDiagnostics &diagnostics) {
    korvel_NoCmisDiagnostics(diagnostics);
}

constexpr LayoutRow kLayouts[] = {
    {kSfpLayout, korvel_DecodeSfpModule, korvel_DecodeSfpDiagnostics, korvel_DecodeSfpDiagnostics},
    {kQsfpLayout, korvel_DecodeQsfpModule, korvel_DecodeQsfpDiagnostics,
     korvel_DecodeQsfpDiagnostics},
    {kCmisLayout, korvel_DecodeCmisModule, korvel_DecodeCmisDiagnostics,
     korvel_NoPortCmisDiagnostics},
};
// Compares only the counts, so a row added to one table alone stops the build; it does not check
// that the rows agree.
static_assert(sizeof kLayouts / sizeof kLayouts[0] == sizeof kLayoutFacts / sizeof kLayoutFacts[0],
              "a layout without its decoders");

} // namespace

const LayoutRow *korvel_LayoutRow(ModuleLayout layout) {
    for (const LayoutRow &row : kLayouts) {
        if (row.layout == layout) {
            return &row;
        }
    }
    return nullptr;
}

const LayoutRow *korvel_LayoutRowOfOption(const char *option) {
    for (const LayoutRow &row : kLayouts) {
        if (strcmp(option, row.option) == 0) {
            return &row;
        }
    }
    return nullptr;
}

ModuleLayout korvel_LayoutOf(uint8_t identifier) {
    return korvel_GetIdentifierLayout(identifier);
}

bool korvel_HasRawSize(const LayoutRow &row, size_t size) {
    for (size_t s : row.rawSizes) {
        if (s == size) {
            return true;
        }
    }
    return false;
}

// Both bounds are strict: an SFP image of 300 bytes ends inside the A2h page (256 to 511) and
// returns it, while 0, 256 or 512 bytes give null.
const PageSpan *korvel_IncompletePage(const LayoutRow &row, size_t length) {
    for (size_t i = 0; i < row.pageCount; ++i) {
        const PageSpan &page = row.pages[i];
        if (length > page.start && length < page.start + page.size) {
            return &page;
        }
    }
    return nullptr;
}

// Neither lookup is checked for null: this relies on the facts keeping one driver kind with a zero
// byte (QSFP) and one with a nonzero byte (SFP).
const LayoutRow &korvel_DriverKindRow(uint8_t kindByte) {
    return *korvel_LayoutRow(korvel_DriverKindFacts(kindByte)->layout);
}

const LayoutRow &korvel_PortModuleLayout(const LayoutRow &kind, uint8_t identifier) {
    const LayoutRow *named = korvel_LayoutRow(korvel_LayoutOf(identifier));
    return named != nullptr && named->driverKind == nullptr ? *named : kind;
}

bool korvel_NumberedLanes(ModuleLayout layout) {
    const LayoutRow *row = korvel_LayoutRow(layout);
    return row == nullptr || row->numberedLanes;
}

bool korvel_StatesCalibration(ModuleLayout layout) {
    const LayoutRow *row = korvel_LayoutRow(layout);
    return row != nullptr && row->statesCalibration;
}
