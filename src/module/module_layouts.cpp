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

// An SFP in a QSFP port (through an adapter) comes as 640 bytes, as a QSFP does.
constexpr LayoutRow kLayouts[] = {
    {ModuleLayout::kSfp,
     "--sfp",
     "sfp",
     "SFP (SFF-8472)",
     "SFP",
     {256, 512, 640},
     2,
     {{"A0h page", 0, 256}, {"A2h page", 256, 256}},
     korvel_DecodeSfpModule,
     korvel_DecodeSfpDiagnostics,
     korvel_DecodeSfpDiagnostics,
     false,
     false,
     true,
     true,
     "SFP+",
     {256, 512}},
    {ModuleLayout::kQsfp,
     "--qsfp",
     "qsfp",
     "QSFP (SFF-8636)",
     "QSFP",
     {256, 512, 640},
     5,
     {{"lower page", 0, 128},
      {"page 00h", 128, 128},
      {"page 01h", 256, 128},
      {"page 02h", 384, 128},
      {"page 03h", 512, 128}},
     korvel_DecodeQsfpModule,
     korvel_DecodeQsfpDiagnostics,
     korvel_DecodeQsfpDiagnostics,
     false,
     true,
     false,
     true,
     "QSFP+",
     {640, 640}},
    {ModuleLayout::kCmis,
     "--cmis",
     "cmis",
     "CMIS",
     "CMIS",
     {256, 512, 768},
     6,
     {{"lower page", 0, 128},
      {"page 00h", 128, 128},
      {"page 01h", 256, 128},
      {"page 02h", 384, 128},
      {"page 10h", 512, 128},
      {"page 11h", 640, 128}},
     korvel_DecodeCmisModule,
     korvel_DecodeCmisDiagnostics,
     korvel_NoPortCmisDiagnostics,
     true,
     true,
     false,
     false,
     nullptr,
     {}},
};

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

const PageSpan *korvel_IncompletePage(const LayoutRow &row, size_t length) {
    for (size_t i = 0; i < row.pageCount; ++i) {
        const PageSpan &page = row.pages[i];
        if (length > page.start && length < page.start + page.size) {
            return &page;
        }
    }
    return nullptr;
}

const LayoutRow &korvel_DriverKindRow(bool sfpKind) {
    return *korvel_LayoutRow(sfpKind ? ModuleLayout::kSfp : ModuleLayout::kQsfp);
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
