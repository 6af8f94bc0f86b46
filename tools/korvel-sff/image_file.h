// Module memory images as files: raw bytes, or the hex dump text of ethtool -m ... hex on,
// xxd or hexdump -C.
#ifndef KORVEL_TOOLS_SFF_IMAGE_FILE_H
#define KORVEL_TOOLS_SFF_IMAGE_FILE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// No module memory image is anywhere near this; a larger file is something else.
constexpr size_t kMaxImageFileSize = 64 * 1024;
// The A0h page of an SFP, or the lower page and upper page 00h of a QSFP.
constexpr size_t kMinImageSize = 256;

enum class ModuleLayout { kUnknown, kSfp, kQsfp };

// Reads the bytes of a hex dump: lines of an offset column and hex bytes, with the header
// lines of ethtool, the text column of xxd and hexdump -C, and hexdump's "*" for repeated
// lines. Returns an empty text, or what is wrong (naming the line).
std::string korvel_ParseHexDump(const std::string &text, std::vector<uint8_t> &bytes);

// Whether the file's bytes look like text rather than a raw image.
bool korvel_IsText(const std::string &content);

// Loads a file as a raw image or a hex dump. Returns an empty text, or what is wrong.
std::string korvel_LoadImageFile(const char *path, std::vector<uint8_t> &bytes);

// The layout the identifier byte names, or kUnknown.
ModuleLayout korvel_LayoutOfIdentifier(uint8_t identifier);

#endif
