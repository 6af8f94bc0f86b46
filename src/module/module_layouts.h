// The module-layout table: for each memory map layout the tool knows (SFP, QSFP, CMIS), the
// identifiers that name it (in the SFF-8024 identifier table), the sizes and pages of its
// image, its decoder and diagnostics reader, how its lanes are labelled, and what a port's
// driver calls it. The tool's module commands, korvel-sff, the fuzzers and the simulated host
// take every layout fact from here; a new layout is a row.
#ifndef KORVEL_MODULE_MODULE_LAYOUTS_H
#define KORVEL_MODULE_MODULE_LAYOUTS_H

#include <stddef.h>
#include <stdint.h>

#include "module/code_tables.h"
#include "module/diagnostics.h"
#include "module/field_output.h"
#include "module/module_image.h"

// One page of a layout, where it lies in the image.
struct PageSpan {
    const char *name;
    size_t start;
    size_t size;
};

constexpr size_t kMaxLayoutPages = 6;
constexpr size_t kRawSizeCount = 3;
constexpr size_t kReplyLengthCount = 2;

struct LayoutRow {
    ModuleLayout layout;
    const char *option; // korvel-sff's option that names it
    const char *name;   // in JSON
    const char *text;   // in korvel-sff's first line
    const char *module; // the Module field of the structured lists
    size_t rawSizes[kRawSizeCount];
    size_t pageCount;
    PageSpan pages[kMaxLayoutPages];
    void (*decode)(const ModuleImage &, FieldSink &);
    void (*diagnose)(const ModuleImage &, ModuleDiagnostics &);
    // What the tool's commands read of a port's module: `diagnose`, or for CMIS not yet.
    void (*portDiagnose)(const ModuleImage &, ModuleDiagnostics &);
    // Its decode shows the readings page by page, where they lie: korvel-sff adds only the
    // verdict, not the diagnostics lines.
    bool decodeShowsReadings;
    // Its readings are labelled by lane number; an SFP has one lane and no numbers.
    bool numberedLanes;
    // It may be calibrated externally (SFF-8472), which its diagnostics state.
    bool statesCalibration;
    // The identification decoder reads the whole reply area whatever length the driver
    // reported (its fields lie at fixed offsets); else only what was delivered.
    bool decodesPastLength;
    // What a port's driver calls this kind of module, and the read lengths that kind has;
    // null for a layout the drivers report as another kind (CMIS as QSFP).
    const char *driverKind;
    int32_t replyLengths[kReplyLengthCount];
};

// The row of a layout, or null for kUnknown.
const LayoutRow *korvel_LayoutRow(ModuleLayout layout);
// The row an option ("--sfp") names, or null.
const LayoutRow *korvel_LayoutRowOfOption(const char *option);
// The layout the identifier byte names; CMIS modules are never read as SFF-8636.
ModuleLayout korvel_LayoutOf(uint8_t identifier);
// Whether a raw image of the layout can have this many bytes.
bool korvel_HasRawSize(const LayoutRow &row, size_t size);
// The page the image ends inside of, or null when it ends at a page's end (or beyond the
// last page).
const PageSpan *korvel_IncompletePage(const LayoutRow &row, size_t length);

// The layout of a module a port's driver handed over: the driver's kind (its kind byte
// nonzero for an SFP), unless the identifier names a layout the drivers have no kind for.
const LayoutRow &korvel_DriverKindRow(bool sfpKind);
const LayoutRow &korvel_PortModuleLayout(const LayoutRow &kind, uint8_t identifier);

// Whether the diagnostics of this layout label their readings by lane (true for a layout
// not in the table).
bool korvel_NumberedLanes(ModuleLayout layout);
// Whether they state the module's calibration.
bool korvel_StatesCalibration(ModuleLayout layout);

#endif
