// Module memory images as files: raw bytes, or hex dump text (hex_dump.h).
#ifndef KORVEL_TOOLS_SFF_IMAGE_FILE_H
#define KORVEL_TOOLS_SFF_IMAGE_FILE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "hex_dump.h"
#include "module/module_layouts.h"

// The A0h page of an SFP, or the lower page and upper page 00h of a QSFP.
constexpr size_t kMinImageSize = 256;

// What the file held besides the bytes.
struct ImageFileInfo {
    bool hexDump = false;
    // Offset of the first byte the file gave: 0, or kSfpA2hOffset for a dump of the A2h page
    // alone, whose place in the image is kept; the bytes before it are 0 and not the
    // module's.
    size_t firstOffset = 0;
};

// Whether the file's bytes look like text rather than a raw image.
bool korvel_IsText(const std::string &content);

// Whether raw bytes can be a module memory image: an SFP or QSFP identifier with 256, 512 or
// 640 bytes, or a CMIS identifier with 256, 512 or 768 bytes.
bool korvel_IsPlausibleImage(const std::vector<uint8_t> &bytes);

// Loads a file, or standard input for "-", as a hex dump or a raw image that is plausible, of
// a size the `forced` layout can have, or an SFP's A2h page alone; anything but a regular
// file (a FIFO, a device, a folder) is refused at once. Returns an empty text, or what is
// wrong.
std::string korvel_LoadImageFile(const char *path, std::vector<uint8_t> &bytes,
                                 ImageFileInfo *info = nullptr,
                                 ModuleLayout forced = ModuleLayout::kUnknown);

// The SFF-8472 or SFF-8636 layout the identifier byte names, or kUnknown (also for CMIS).
ModuleLayout korvel_LayoutOfIdentifier(uint8_t identifier);

#endif
