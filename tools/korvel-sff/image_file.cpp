#include "image_file.h"

#include "module/diagnostics.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int korvel_HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string korvel_LineProblem(size_t line, const std::string &what) {
    return "line " + std::to_string(line) + " " + what;
}

std::string korvel_Hex(size_t value) {
    char text[32];
    snprintf(text, sizeof text, "0x%zx", value);
    return text;
}

std::vector<std::string> korvel_Words(const std::string &text) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && isspace(static_cast<unsigned char>(text[at]))) {
            ++at;
        }
        size_t end = at;
        while (end < text.size() && !isspace(static_cast<unsigned char>(text[end]))) {
            ++end;
        }
        if (end > at) {
            words.push_back(text.substr(at, end - at));
        }
        at = end;
    }
    return words;
}

// ethtool's "Offset  Values" and "------  ------".
bool korvel_IsHeaderLine(const std::string &line) {
    if (strncasecmp(line.c_str(), "offset", 6) == 0) {
        return true;
    }
    return line.find_first_not_of("- \t") == std::string::npos;
}

// xxd -p: a line of hex digits only, an even number of them, without an offset column. A
// first line of more than eight digits tells this form from hexdump's closing offset line.
bool korvel_IsPlainHexLine(const std::string &line) {
    size_t digits = 0;
    for (char c : line) {
        if (korvel_HexValue(c) >= 0) {
            ++digits;
        } else if (!isspace(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return digits > 0 && digits % 2 == 0 && line.find_first_of(" \t") == std::string::npos;
}

void korvel_AppendPlainHex(const std::string &line, std::vector<uint8_t> &bytes) {
    for (size_t i = 0; i + 1 < line.size(); i += 2) {
        bytes.push_back(
            static_cast<uint8_t>(korvel_HexValue(line[i]) << 4 | korvel_HexValue(line[i + 1])));
    }
}

// The line without the carriage returns a CRLF (or a twice converted one) leaves at its end.
std::string korvel_LineWithoutCr(const std::string &text, size_t start, size_t end) {
    while (end > start && text[end - 1] == '\r') {
        --end;
    }
    return text.substr(start, end - start);
}

// One data line: its offset and bytes. Returns an empty text, or what is wrong.
std::string korvel_ParseDumpLine(std::string line, size_t &offset, std::vector<uint8_t> &bytes) {
    // hexdump -C and xxd end the line with the bytes as text; that column may hold anything.
    size_t bar = line.find('|');
    if (bar != std::string::npos) {
        line.erase(bar);
    }
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos) {
        return "has no offset column"; // only the text column of hexdump -C or xxd
    }
    if (line.compare(at, 2, "0x") == 0 || line.compare(at, 2, "0X") == 0) {
        at += 2;
    }
    size_t digits = 0;
    offset = 0;
    while (at < line.size() && korvel_HexValue(line[at]) >= 0 && digits < 8) {
        offset = offset * 16 + static_cast<size_t>(korvel_HexValue(line[at]));
        ++at;
        ++digits;
    }
    const bool colon = at < line.size() && line[at] == ':';
    if (digits == 0 ||
        (!colon && at < line.size() && !isspace(static_cast<unsigned char>(line[at])))) {
        return "has no offset column";
    }
    std::string rest = line.substr(colon ? at + 1 : at);
    // xxd: one blank after the colon, then groups up to the two blanks before its text column.
    if (colon && rest.size() > 1 && rest[0] == ' ' &&
        !isspace(static_cast<unsigned char>(rest[1]))) {
        size_t text = rest.find("  ");
        if (text != std::string::npos) {
            rest.erase(text);
        }
    }
    bytes.clear();
    for (const std::string &word : korvel_Words(rest)) {
        if (word.size() % 2 != 0 || word.size() > 16) {
            return "holds \"" + word + "\", which is not hex bytes";
        }
        for (size_t i = 0; i < word.size(); i += 2) {
            int high = korvel_HexValue(word[i]);
            int low = korvel_HexValue(word[i + 1]);
            if (high < 0 || low < 0) {
                return "holds \"" + word + "\", which is not hex bytes";
            }
            bytes.push_back(static_cast<uint8_t>(high << 4 | low));
        }
    }
    return "";
}

} // namespace

std::string korvel_ParseHexDump(const std::string &text, std::vector<uint8_t> &bytes,
                                size_t *firstOffset) {
    bytes.clear();
    if (firstOffset != nullptr) {
        *firstOffset = 0;
    }
    std::vector<uint8_t> previous; // bytes of the last data line, for hexdump's "*"
    std::vector<uint8_t> lineBytes;
    bool repeat = false;
    bool anyData = false;
    bool plain = false; // xxd -p
    size_t lineNumber = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = korvel_LineWithoutCr(text, start, end);
        start = end + 1;
        ++lineNumber;
        const std::vector<std::string> words = korvel_Words(line);
        // Header lines may stand again where a dump goes on to the next page.
        if (words.empty() || (!plain && korvel_IsHeaderLine(line))) {
            continue;
        }
        if (!anyData && korvel_IsPlainHexLine(words[0]) && words.size() == 1 &&
            words[0].size() > 8) {
            plain = true;
        }
        if (plain) {
            if (words.size() != 1 || !korvel_IsPlainHexLine(words[0])) {
                return korvel_LineProblem(lineNumber, "is not a line of hex bytes like those "
                                                      "before it");
            }
            if (bytes.size() + words[0].size() / 2 > kMaxImageFileSize) {
                return korvel_LineProblem(lineNumber, "goes past " + korvel_Hex(kMaxImageFileSize) +
                                                          ", more than any module memory holds");
            }
            korvel_AppendPlainHex(words[0], bytes);
            anyData = true;
            continue;
        }
        if (words.size() == 1 && words[0] == "*") {
            if (previous.empty()) {
                return korvel_LineProblem(lineNumber, "repeats a line that is not there");
            }
            repeat = true;
            continue;
        }
        size_t offset = 0;
        std::string problem = korvel_ParseDumpLine(line, offset, lineBytes);
        if (!problem.empty()) {
            return korvel_LineProblem(lineNumber, problem);
        }
        if (!anyData && offset == kSfpA2hOffset && !lineBytes.empty()) {
            // The A2h page of an SFP alone: it keeps its place after an A0h page of zeros.
            bytes.assign(kSfpA2hOffset, 0);
            if (firstOffset != nullptr) {
                *firstOffset = kSfpA2hOffset;
            }
        }
        if (repeat) {
            while (bytes.size() + previous.size() <= offset && bytes.size() < kMaxImageFileSize) {
                bytes.insert(bytes.end(), previous.begin(), previous.end());
            }
            repeat = false;
        }
        if (offset != bytes.size()) {
            return korvel_LineProblem(lineNumber, "has offset " + korvel_Hex(offset) + " where " +
                                                      korvel_Hex(bytes.size()) + " was to come");
        }
        if (bytes.size() + lineBytes.size() > kMaxImageFileSize) {
            return korvel_LineProblem(lineNumber, "goes past " + korvel_Hex(kMaxImageFileSize) +
                                                      ", more than any module memory holds");
        }
        bytes.insert(bytes.end(), lineBytes.begin(), lineBytes.end());
        if (!lineBytes.empty()) {
            previous = lineBytes;
        }
        anyData = true;
    }
    if (!anyData) {
        return "holds no hex dump lines";
    }
    return "";
}

std::string korvel_StripTerminalCodes(const std::string &content) {
    std::string out;
    out.reserve(content.size());
    size_t i = content.compare(0, 3, "\xef\xbb\xbf") == 0 ? 3 : 0;
    while (i < content.size()) {
        const unsigned char c = static_cast<unsigned char>(content[i]);
        if (c != 0x1b) {
            out += content[i++];
            continue;
        }
        ++i;
        if (i < content.size() && content[i] == '[') {
            // CSI: parameter bytes, intermediate bytes, one final byte.
            ++i;
            while (i < content.size() && static_cast<unsigned char>(content[i]) >= 0x20 &&
                   static_cast<unsigned char>(content[i]) <= 0x3f) {
                ++i;
            }
            if (i < content.size() && static_cast<unsigned char>(content[i]) >= 0x40 &&
                static_cast<unsigned char>(content[i]) <= 0x7e) {
                ++i;
            }
        } else if (i < content.size() && content[i] == ']') {
            // OSC: up to BEL or ESC backslash.
            while (i < content.size() && content[i] != '\a' &&
                   !(content[i] == 0x1b && i + 1 < content.size() && content[i + 1] == '\\')) {
                ++i;
            }
            i += i < content.size() && content[i] == '\a' ? 1 : 2;
        } else {
            // Other escapes: intermediate bytes, then one final byte.
            while (i < content.size() && static_cast<unsigned char>(content[i]) >= 0x20 &&
                   static_cast<unsigned char>(content[i]) <= 0x2f) {
                ++i;
            }
            if (i < content.size() && static_cast<unsigned char>(content[i]) >= 0x30 &&
                static_cast<unsigned char>(content[i]) <= 0x7e) {
                ++i;
            }
        }
    }
    return out;
}

bool korvel_IsText(const std::string &content) {
    for (unsigned char c : content) {
        if (!(isprint(c) || c == '\t' || c == '\n' || c == '\r')) {
            return false;
        }
    }
    return !content.empty();
}

bool korvel_IsPlausibleImage(const std::vector<uint8_t> &bytes) {
    if (bytes.empty()) {
        return false;
    }
    const size_t size = bytes.size();
    if (korvel_LayoutOfIdentifier(bytes[0]) != ModuleLayout::kUnknown) {
        return size == 256 || size == 512 || size == 640;
    }
    if (korvel_IsCmisIdentifier(bytes[0])) {
        return size == 256 || size == 512 || size == 768;
    }
    return false;
}

std::string korvel_LoadImageFile(const char *path, std::vector<uint8_t> &bytes,
                                 ImageFileInfo *info) {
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
            std::string problem = std::string("cannot be read: ") + strerror(errno);
            if (!standardInput) {
                close(fd);
            }
            return problem;
        }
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
    const std::string text = korvel_StripTerminalCodes(content);
    if (korvel_IsText(text)) {
        size_t firstOffset = 0;
        std::string problem = korvel_ParseHexDump(text, bytes, &firstOffset);
        if (!problem.empty()) {
            return "is text but not a module memory hex dump: " + problem;
        }
        if (info != nullptr) {
            info->hexDump = true;
            info->firstOffset = firstOffset;
        }
        return "";
    }
    if (content.size() > kMaxImageFileSize) {
        return "is too large to be a module memory image (" + std::to_string(content.size()) +
               " bytes)";
    }
    bytes.assign(content.begin(), content.end());
    if (!korvel_IsPlausibleImage(bytes)) {
        char first[8];
        snprintf(first, sizeof first, "0x%02x", bytes[0]);
        const std::string size = std::to_string(bytes.size());
        bytes.clear();
        return "is neither a hex dump nor a raw module memory image: a raw image is 256, 512 "
               "or 640 bytes that begin with an SFP or QSFP identifier (0x02, 0x03, 0x0c, "
               "0x0d, 0x11), or 256, 512 or 768 bytes that begin with a CMIS one; this file "
               "has " +
               size + " bytes and begins with " + first;
    }
    return "";
}

ModuleLayout korvel_LayoutOfIdentifier(uint8_t identifier) {
    switch (identifier) {
    case 0x02: // soldered to the board, SFF-8472 management
    case 0x03: // SFP/SFP+/SFP28
        return ModuleLayout::kSfp;
    case 0x0C: // QSFP
    case 0x0D: // QSFP+
    case 0x11: // QSFP28
        return ModuleLayout::kQsfp;
    default:
        return ModuleLayout::kUnknown;
    }
}
