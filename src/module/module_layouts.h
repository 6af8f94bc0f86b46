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
#include "module/module_layout_facts.h"

// A layout's facts with the code that reads it.
struct LayoutRow : LayoutFacts {
    void (*decode)(const ModuleImage &, FieldSink &);
    void (*diagnose)(const ModuleImage &, ModuleDiagnostics &);
    // What the tool's commands read of a port's module: `diagnose`, or for CMIS not yet.
    void (*portDiagnose)(const ModuleImage &, ModuleDiagnostics &);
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

// The layout of a module a port's driver handed over: the driver's kind (by its kind byte),
// unless the identifier names a layout the drivers have no kind for.
const LayoutRow &korvel_DriverKindRow(uint8_t kindByte);
const LayoutRow &korvel_PortModuleLayout(const LayoutRow &kind, uint8_t identifier);

// Whether the diagnostics of this layout label their readings by lane (true for a layout
// not in the table).
bool korvel_NumberedLanes(ModuleLayout layout);
// Whether they state the module's calibration.
bool korvel_StatesCalibration(ModuleLayout layout);

#endif
