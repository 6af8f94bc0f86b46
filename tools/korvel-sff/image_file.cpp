/*
 * Loads a module memory image from a named file or standard input and settles whether the content
 * is hex text or raw bytes. korvel_LoadImageFile reads all of the content first, then strips
 * terminal codes and lets korvel_IsText choose the path: text goes to the hex dump parser,
 * anything else must pass a test of size and content. Problems come back as phrases without a
 * subject, such as "is empty", that read on from a file name.
 */
#include "image_file.h"

#include "a2h_page.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// A single byte that isprint refuses, such as a NUL, makes the whole content raw. The loop
// variable is unsigned because isprint is undefined for negative values other than EOF.
bool korvel_IsText(const std::string &content) {
    for (unsigned char c : content) {
        if (!(isprint(c) || c == '\t' || c == '\n' || c == '\r')) {
            return false;
        }
    }
    return !content.empty();
}

// The empty check must come first, since the identifier is read from bytes[0]. An identifier
// without a layout row is refused whatever the size.
bool korvel_IsPlausibleImage(const std::vector<uint8_t> &bytes) {
    if (bytes.empty()) {
        return false;
    }
    const LayoutRow *row = korvel_LayoutRow(korvel_LayoutOf(bytes[0]));
    return row != nullptr && korvel_HasRawSize(*row, bytes.size());
}

namespace {

// "256, 512 or 640".
std::string korvel_RawSizesText(const LayoutRow &row) {
    std::string text;
    for (size_t i = 0; i < kRawSizeCount; ++i) {
        // With three sizes the separators are nothing, then ", ", then " or ".
        text += (i == 0                   ? ""
                 : i + 1 == kRawSizeCount ? " or "
                                          : ", ") +
                std::to_string(row.rawSizes[i]);
    }
    return text;
}

// Why raw bytes are no image korvel-sff decodes.
std::string korvel_RawProblem(const std::vector<uint8_t> &bytes, ModuleLayout forced) {
    // Reads bytes[0], so the caller must have refused empty content before.
    char first[8];
    snprintf(first, sizeof first, "0x%02x", bytes[0]);
    const std::string size = std::to_string(bytes.size());
    const LayoutRow *row = korvel_LayoutRow(forced);
    // Under a forced layout the identifier plays no part, so only the size can be the reason
    // given.
    if (row != nullptr) {
        return std::string("is no raw ") + row->text + " image: " + row->option + " reads " +
               korvel_RawSizesText(*row) + " bytes; this file has " + size;
    }
    // The closing hint to force a layout is given only if some layout takes this size; for 300
    // bytes no option would help.
    bool anySize = false;
    for (const LayoutFacts *facts : kLayoutFacts) {
        anySize = anySize || korvel_HasRawSize(*korvel_LayoutRow(facts->layout), bytes.size());
    }
    // The SFP and QSFP rows have the same sizes.
    std::string identifiers;
    // Asking korvel_LayoutOf about each code keeps the list in step with what is accepted. The
    // counter is wider than a byte, as a uint8_t would wrap at 0xFF and never end the loop.
    for (unsigned code = 0; code <= 0xFF; ++code) {
        const ModuleLayout layout = korvel_LayoutOf(static_cast<uint8_t>(code));
        if (layout == ModuleLayout::kSfp || layout == ModuleLayout::kQsfp) {
            char text[8];
            snprintf(text, sizeof text, "0x%02x", code);
            identifiers += (identifiers.empty() ? "" : ", ") + std::string(text);
        }
    }
    return "is neither a hex dump nor a raw module memory image: a raw image is " +
           korvel_RawSizesText(*korvel_LayoutRow(ModuleLayout::kSfp)) +
           " bytes that begin with an SFP or QSFP identifier (" + identifiers + "), or " +
           korvel_RawSizesText(*korvel_LayoutRow(ModuleLayout::kCmis)) +
           " bytes that begin with a CMIS one; this file has " + size + " bytes and begins with " +
           first + (anySize ? "; give --sfp, --qsfp or --cmis to decode it anyway" : "");
}

} // namespace

std::string korvel_LoadImageFile(const char *path, std::vector<uint8_t> &bytes, ImageFileInfo *info,
                                 ModuleLayout forced) {
    if (info != nullptr) {
        *info = ImageFileInfo();
    }
    // Standard input is read as it comes, a pipe as well; a named file must be a regular
    // one, and the open itself never waits (a FIFO without a writer, a tty).
    const bool standardInput = strcmp(path, "-") == 0;
    int fd = standardInput ? 0 : open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return std::string("cannot be opened: ") + strerror(errno);
    }
    struct stat status;
    // The check is made on the open descriptor, not on the path, so the file tested is the file
    // read.
    if (!standardInput && (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))) {
        close(fd);
        return "is not a regular file";
    }
    // Room for a hex dump of the largest image, and one byte more to see a larger file.
    constexpr size_t kMaxRead = kMaxImageFileSize * 8 + 1;
    std::string content;
    char chunk[65536];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // The text is built before close(), which may change errno.
            std::string problem = std::string("cannot be read: ") + strerror(errno);
            if (!standardInput) {
                close(fd);
            }
            return problem;
        }
        // The limit is 524289 bytes: after eight full chunks the content holds 524288 and reading
        // goes on, and a ninth chunk takes it past the limit. The chunk read after that is
        // dropped, so memory stays bounded even for an endless pipe.
        if (n == 0 || content.size() >= kMaxRead) {
            break;
        }
        content.append(chunk, static_cast<size_t>(n));
    }
    if (!standardInput) {
        close(fd);
    }
    if (content.size() >= kMaxRead) {
        return "is too large to be a module memory image";
    }
    if (content.empty()) {
        return "is empty";
    }
    // Stripping comes before the text test because an escape byte or a byte-order mark would make
    // a coloured dump look raw. The raw path below goes back to the unstripped content, where such
    // bytes are data.
    const std::string text = korvel_StripTerminalCodes(content);
    if (korvel_IsText(text)) {
        size_t firstOffset = 0;
        std::string problem = korvel_ParseHexDump(text, bytes, &firstOffset);
        // Text that fails to parse is not tried as a raw image.
        if (!problem.empty()) {
            return "is text but not a module memory hex dump: " + problem;
        }
        if (info != nullptr) {
            info->hexDump = true;
            info->firstOffset = firstOffset;
        }
        return "";
    }
    // The read limit leaves room for hex text; raw bytes are held to the image size itself.
    if (content.size() > kMaxImageFileSize) {
        return "is too large to be a module memory image (" + std::to_string(content.size()) +
               " bytes)";
    }
    bytes.assign(content.begin(), content.end());
    // A named layout takes any first byte at its sizes; an A2h page alone has none.
    const LayoutRow *row = korvel_LayoutRow(forced);
    const bool accepted = korvel_IsPlausibleImage(bytes) || korvel_IsA2hPage(bytes) ||
                          (row != nullptr && korvel_HasRawSize(*row, bytes.size()));
    if (!accepted) {
        const std::string problem = korvel_RawProblem(bytes, forced);
        // Cleared only after korvel_RawProblem has read the bytes for its message.
        bytes.clear();
        return problem;
    }
    return "";
}

// An identifier that names CMIS gives the same answer as one that names no layout.
ModuleLayout korvel_LayoutOfIdentifier(uint8_t identifier) {
    const ModuleLayout layout = korvel_LayoutOf(identifier);
    return layout == ModuleLayout::kCmis ? ModuleLayout::kUnknown : layout;
}
