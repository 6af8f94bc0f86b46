// The memory map layouts korvel-sff decodes: the option that names each, the sizes a raw
// image of it has, its pages and its decoders.
#ifndef KORVEL_TOOLS_SFF_LAYOUTS_H
#define KORVEL_TOOLS_SFF_LAYOUTS_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "module/code_tables.h"
#include "module/diagnostics.h"
#include "module/field_output.h"
#include "module/module_image.h"

// The layouts of the identifier table; kUnknown where none is named.
using SffLayout = ModuleLayout;

// One page of a layout, where it lies in the image.
struct PageSpan {
    const char *name;
    size_t start;
    size_t size;
};

constexpr size_t kMaxLayoutPages = 6;
constexpr size_t kRawSizeCount = 3;

struct LayoutRow {
    SffLayout layout;
    const char *option;
    const char *name; // in JSON
    const char *text; // in the first line
    size_t rawSizes[kRawSizeCount];
    size_t pageCount;
    PageSpan pages[kMaxLayoutPages];
    void (*decode)(const ModuleImage &, FieldSink &);
    void (*diagnose)(const ModuleImage &, ModuleDiagnostics &);
};

// The row of a layout, or null for kUnknown.
const LayoutRow *korvel_LayoutRow(SffLayout layout);
// The row an option ("--sfp") names, or null.
const LayoutRow *korvel_LayoutRowOfOption(const char *option);
// The layout the identifier byte names; CMIS modules are never read as SFF-8636.
SffLayout korvel_LayoutOf(uint8_t identifier);
// Whether a raw image of the layout can have this many bytes.
bool korvel_HasRawSize(const LayoutRow &row, size_t size);
// "256, 512 or 640".
std::string korvel_RawSizesText(const LayoutRow &row);
// The page the image ends inside of, or null when it ends at a page's end (or beyond the
// last page).
const PageSpan *korvel_IncompletePage(const LayoutRow &row, size_t length);

#endif
