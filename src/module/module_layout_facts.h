// The facts of each module memory map layout, as plain constexpr data: the tool's
// module-layout table binds each to its decoders (module/module_layouts.h), and the simulated
// host reads them without linking the tool.
#ifndef KORVEL_MODULE_MODULE_LAYOUT_FACTS_H
#define KORVEL_MODULE_MODULE_LAYOUT_FACTS_H

#include <stddef.h>
#include <stdint.h>

// The layout of a module's memory map, as the SFF-8024 identifier table names it.
enum class ModuleLayout { kUnknown, kSfp, kQsfp, kCmis };

// One page of a layout, where it lies in the image.
struct PageSpan {
    const char *name;
    size_t start;
    size_t size;
};

// Where every layout keeps its SFF-8024 identifier byte.
constexpr size_t kLayoutIdentifierOffset = 0;

constexpr size_t kMaxLayoutPages = 6;
constexpr size_t kRawSizeCount = 3;
constexpr size_t kReplyLengthCount = 2;

// A row states what differs from these defaults.
struct LayoutFacts {
    ModuleLayout layout;
    const char *option; // korvel-sff's option that names it
    const char *name;   // in JSON, and the simulated host's module kind
    const char *text;   // in korvel-sff's first line
    const char *module; // the Module field of the structured lists
    size_t rawSizes[kRawSizeCount];
    size_t pageCount;
    PageSpan pages[kMaxLayoutPages];
    // Its decode shows the readings page by page, where they lie: korvel-sff adds only the
    // verdict, not the diagnostics lines.
    bool decodeShowsReadings = false;
    // Its readings are labelled by lane number; an SFP has one lane and no numbers.
    bool numberedLanes = false;
    // It may be calibrated externally (SFF-8472), which its diagnostics state.
    bool statesCalibration = false;
    // The identification decoder reads the whole reply area whatever length the driver
    // reported (its fields lie at fixed offsets); else only what was delivered.
    bool decodesPastLength = false;
    // What a port's driver calls this kind of module, the kind byte it sends for it, and the
    // read lengths that kind has; null for a layout the drivers report as another kind (CMIS
    // as QSFP).
    const char *driverKind = nullptr;
    uint8_t driverKindByte = 0;
    int32_t replyLengths[kReplyLengthCount] = {};
};

// An SFP in a QSFP port (through an adapter) comes as 640 bytes, as a QSFP does.
inline constexpr LayoutFacts kSfpLayout = {
    .layout = ModuleLayout::kSfp,
    .option = "--sfp",
    .name = "sfp",
    .text = "SFP (SFF-8472)",
    .module = "SFP",
    .rawSizes = {256, 512, 640},
    .pageCount = 2,
    .pages = {{"A0h page", 0, 256}, {"A2h page", 256, 256}},
    .statesCalibration = true,
    .decodesPastLength = true,
    .driverKind = "SFP+",
    .driverKindByte = 1,
    .replyLengths = {256, 512},
};
inline constexpr LayoutFacts kQsfpLayout = {
    .layout = ModuleLayout::kQsfp,
    .option = "--qsfp",
    .name = "qsfp",
    .text = "QSFP (SFF-8636)",
    .module = "QSFP",
    .rawSizes = {256, 512, 640},
    .pageCount = 5,
    .pages = {{"lower page", 0, 128},
              {"page 00h", 128, 128},
              {"page 01h", 256, 128},
              {"page 02h", 384, 128},
              {"page 03h", 512, 128}},
    .numberedLanes = true,
    .decodesPastLength = true,
    .driverKind = "QSFP+",
    .replyLengths = {640, 640},
};
inline constexpr LayoutFacts kCmisLayout = {
    .layout = ModuleLayout::kCmis,
    .option = "--cmis",
    .name = "cmis",
    .text = "CMIS",
    .module = "CMIS",
    .rawSizes = {256, 512, 768},
    .pageCount = 6,
    .pages = {{"lower page", 0, 128},
              {"page 00h", 128, 128},
              {"page 01h", 256, 128},
              {"page 02h", 384, 128},
              {"page 10h", 512, 128},
              {"page 11h", 640, 128}},
    .decodeShowsReadings = true,
    .numberedLanes = true,
};

// In the order korvel-sff tries them.
inline constexpr const LayoutFacts *kLayoutFacts[] = {&kSfpLayout, &kQsfpLayout, &kCmisLayout};

// The layout a port's driver reports by this kind byte (nonzero: SFP), or null.
constexpr const LayoutFacts *korvel_DriverKindFacts(uint8_t kindByte) {
    for (const LayoutFacts *facts : kLayoutFacts) {
        if (facts->driverKind != nullptr && (facts->driverKindByte != 0) == (kindByte != 0)) {
            return facts;
        }
    }
    return nullptr;
}

#endif
