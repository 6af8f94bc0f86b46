// What korvel-sff makes of a file's bytes: the layout it decodes them with, the image the
// decoders read, and the notes that say what it overrode, assumed or found incomplete.
#ifndef KORVEL_TOOLS_SFF_IMAGE_READING_H
#define KORVEL_TOOLS_SFF_IMAGE_READING_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "image_file.h"
#include "module/module_layouts.h"

struct ImageReading {
    const LayoutRow *row = nullptr;
    // An SFP's A2h page without its A0h page: only its diagnostics are decoded.
    bool a2hAlone = false;
    // The module bytes the file gave.
    size_t moduleBytes = 0;
    // What the decoders read.
    std::vector<uint8_t> image;
    std::vector<std::string> notes;
};

// Decides how the loaded bytes are decoded: with the `forced` layout if one is named, else
// by the identifier byte; an A2h page alone (a dump from kSfpA2hOffset, or 256 bytes that
// korvel_IsA2hPage takes for one) for its diagnostics. Returns an empty text, or why the
// bytes cannot be decoded.
std::string korvel_ReadImage(const std::vector<uint8_t> &bytes, const ImageFileInfo &info,
                             ModuleLayout forced, ImageReading &reading);

#endif
