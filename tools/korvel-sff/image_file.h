// Module memory images as files: raw bytes, or the hex dump text of ethtool -m ... hex on,
// xxd (also xxd -p) or hexdump -C, as it arrives from tickets and mail: with CRLF line ends,
// a UTF-8 byte-order mark or terminal colour codes.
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
// Where ethtool starts the A2h page of an SFP; a hex dump of A2h alone starts there.
constexpr size_t kSfpA2hOffset = 0x100;

// What the file held besides the bytes.
struct ImageFileInfo {
    bool hexDump = false;
    // Offset of the first byte the file gave: 0, or kSfpA2hOffset for a dump of the A2h page
    // alone, whose place in the image is kept; the bytes before it are 0 and not the
    // module's.
    size_t firstOffset = 0;
};

enum class ModuleLayout { kUnknown, kSfp, kQsfp };

// Reads the bytes of a hex dump: lines of an offset column and hex bytes, with the header
// lines of ethtool, the text column of xxd and hexdump -C, and hexdump's "*" for repeated
// lines; or the bare hex lines of xxd -p. Line ends may be CRLF. The offsets start at 0, or
// at kSfpA2hOffset (`firstOffset` says which), and run on through the pages. Returns an empty
// text, or what is wrong (naming the line).
std::string korvel_ParseHexDump(const std::string &text, std::vector<uint8_t> &bytes,
                                size_t *firstOffset = nullptr);

// The text without a leading UTF-8 byte-order mark and without terminal control sequences
// (colour codes and the like), which hex dumps pick up from terminals and mail.
std::string korvel_StripTerminalCodes(const std::string &content);

// Whether the file's bytes look like text rather than a raw image.
bool korvel_IsText(const std::string &content);

// Whether raw bytes can be a module memory image: an SFP or QSFP identifier with 256, 512 or
// 640 bytes, or a CMIS identifier with 256, 512 or 768 bytes.
bool korvel_IsPlausibleImage(const std::vector<uint8_t> &bytes);

// Loads a file, or standard input for "-", as a hex dump or a plausible raw image; anything
// but a regular file (a FIFO, a device, a folder) is refused at once. Returns an empty text,
// or what is wrong.
std::string korvel_LoadImageFile(const char *path, std::vector<uint8_t> &bytes,
                                 ImageFileInfo *info = nullptr);

// The layout the identifier byte names, or kUnknown.
ModuleLayout korvel_LayoutOfIdentifier(uint8_t identifier);

#endif
