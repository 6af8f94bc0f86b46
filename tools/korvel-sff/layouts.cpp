/*
 * Holds one constant row per memory map layout and answers lookups on it by layout, by option or
 * by size. A row ties the page positions to the decode and diagnose functions, so a caller that
 * has found its row needs no further choice by layout. The returned rows and pages are static and
 * stay valid throughout.
 */
#include "layouts.h"

#include <string.h>

#include "module/cmis_decoder.h"
#include "module/qsfp_decoder.h"
#include "module/sfp_decoder.h"

namespace {

// An SFP in a QSFP port (through an adapter) comes as 640 bytes, as a QSFP does.
constexpr LayoutRow kLayouts[] = {
    {SffLayout::kSfp,
     "--sfp",
     "sfp",
     "SFP (SFF-8472)",
     {256, 512, 640},
     2,
     {{"A0h page", 0, 256}, {"A2h page", 256, 256}},
     korvel_DecodeSfpModule,
     korvel_DecodeSfpDiagnostics},
    {SffLayout::kQsfp,
     "--qsfp",
     "qsfp",
     "QSFP (SFF-8636)",
     {256, 512, 640},
     5,
     {{"lower page", 0, 128},
      {"page 00h", 128, 128},
      {"page 01h", 256, 128},
      {"page 02h", 384, 128},
      {"page 03h", 512, 128}},
     korvel_DecodeQsfpModule,
     korvel_DecodeQsfpDiagnostics},
    {SffLayout::kCmis,
     "--cmis",
     "cmis",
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
     korvel_DecodeCmisDiagnostics},
};

} // namespace

const LayoutRow *korvel_LayoutRow(SffLayout layout) {
    for (const LayoutRow &row : kLayouts) {
        if (row.layout == layout) {
            return &row;
        }
    }
    return nullptr;
}

const LayoutRow *korvel_LayoutRowOfOption(const char *option) {
    // The match is exact, and null is an ordinary result, as the command line parser also asks
    // about file names.
    for (const LayoutRow &row : kLayouts) {
        if (strcmp(option, row.option) == 0) {
            return &row;
        }
    }
    return nullptr;
}

SffLayout korvel_LayoutOf(uint8_t identifier) {
    // May give kUnknown, for which korvel_LayoutRow returns null.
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

std::string korvel_RawSizesText(const LayoutRow &row) {
    std::string text;
    for (size_t i = 0; i < kRawSizeCount; ++i) {
        // The last size is joined by "or", those between by a comma: CMIS gives "256, 512 or 768".
        text += (i == 0                   ? ""
                 : i + 1 == kRawSizeCount ? " or "
                                          : ", ") +
                std::to_string(row.rawSizes[i]);
    }
    return text;
}

const PageSpan *korvel_IncompletePage(const LayoutRow &row, size_t length) {
    for (size_t i = 0; i < row.pageCount; ++i) {
        const PageSpan &page = row.pages[i];
        // Both bounds are strict: a length equal to the start means the page is absent, not cut
        // short. For SFP, 300 bytes end inside the A2h page, while 256 and 512 give null.
        if (length > page.start && length < page.start + page.size) {
            return &page;
        }
    }
    return nullptr;
}
