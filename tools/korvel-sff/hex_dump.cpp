#include "hex_dump.h"

#include <stdio.h>
#include <string.h>

namespace {

// What the first data line of a dump may be.
constexpr const char *kFirstLineForms =
    "an offset (0x0000:, 00000000: or 00000000) and hex bytes, or hex bytes alone (03 04, "
    "0x03 0x04, 0304)";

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

bool korvel_IsHexRun(const std::string &word) {
    for (char c : word) {
        if (korvel_HexValue(c) < 0) {
            return false;
        }
    }
    return !word.empty();
}

bool korvel_IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

std::string korvel_Hex(size_t value) {
    char text[32];
    snprintf(text, sizeof text, "0x%zx", value);
    return text;
}

std::string korvel_Quoted(const std::string &word) {
    return "\"" + word + "\"";
}

// A word of a line and the column it starts at (1 for the line's first character).
struct Word {
    size_t column;
    std::string text;
};

// The words of `line` from `from` on, split at blanks, and at commas too when asked.
std::vector<Word> korvel_Words(const std::string &line, size_t from, bool commas) {
    std::vector<Word> words;
    size_t at = from;
    const auto separates = [commas](char c) { return korvel_IsBlank(c) || (commas && c == ','); };
    while (at < line.size()) {
        while (at < line.size() && separates(line[at])) {
            ++at;
        }
        size_t end = at;
        while (end < line.size() && !separates(line[end])) {
            ++end;
        }
        if (end > at) {
            words.push_back(Word{at + 1, line.substr(at, end - at)});
        }
        at = end;
    }
    return words;
}

// The line without the carriage returns a CRLF (or a twice converted one) leaves at its end.
std::string korvel_LineWithoutCr(const std::string &text, size_t start, size_t end) {
    while (end > start && text[end - 1] == '\r') {
        --end;
    }
    return text.substr(start, end - start);
}

// Where the line's text starts behind the quote marks of mail ("> ", ">> ", "> > ").
size_t korvel_AfterQuoteMarks(const std::string &line) {
    size_t at = 0;
    for (;;) {
        size_t mark = at;
        while (mark < line.size() && korvel_IsBlank(line[mark])) {
            ++mark;
        }
        if (mark == line.size() || line[mark] != '>') {
            return at;
        }
        at = mark + 1;
        if (at < line.size() && line[at] == ' ') {
            ++at;
        }
    }
}

// ethtool's "Offset  Values" and "------  ------".
bool korvel_IsHeaderLine(const std::string &line, size_t from) {
    if (strncasecmp(line.c_str() + from, "offset", 6) == 0) {
        return true;
    }
    return line.find_first_not_of("- \t", from) == std::string::npos;
}

// A shell prompt, with or without the command behind it: "$ xxd module.bin", "# ethtool ...",
// "user@host:~$ ...", "[root@esx:~] ...". No dump line starts with such a word.
bool korvel_IsPromptLine(const std::vector<Word> &words) {
    const char last = words[0].text.back();
    return last == '$' || last == '#' || last == '%' || last == ']' || last == '>';
}

// Whether the first data line is hex bytes alone: its first word one byte ("03", "0x03",
// "0x3") or more than four (the long lines of xxd -p), or its only word an even number of hex
// digits but eight (hexdump's closing offset). Else the word is an offset: four digits or
// more, or ending in a colon.
bool korvel_StartsPlainBytes(const std::vector<Word> &words) {
    const std::string word = words[0].text.substr(0, words[0].text.find(','));
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        return word.size() <= 4 && korvel_IsHexRun(word.substr(2));
    }
    if (!korvel_IsHexRun(word) || word.size() % 2 != 0) {
        return false;
    }
    return word.size() == 2 || word.size() > 8 || (words.size() == 1 && word.size() != 8);
}

std::string korvel_At(size_t line, size_t column, const std::string &what) {
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what;
}

std::string korvel_TooLarge(size_t line, size_t column) {
    return korvel_At(line, column,
                     "the dump goes past " + korvel_Hex(kMaxImageFileSize) +
                         " bytes, more than any module memory holds");
}

// One line of hex bytes without an offset. Returns an empty text, or what is wrong.
std::string korvel_ParsePlainLine(const std::string &line, size_t from, size_t lineNumber,
                                  size_t firstLine, std::vector<uint8_t> &bytes) {
    for (const Word &word : korvel_Words(line, from, true)) {
        const std::string &w = word.text;
        std::string digits = w;
        if (w.back() == ':') {
            return korvel_At(lineNumber, word.column,
                             korvel_Quoted(w) +
                                 " is an offset; expected hex bytes without offsets, as on line " +
                                 std::to_string(firstLine));
        }
        if (w.size() > 1 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
            digits = w.substr(2);
            if (digits.empty() || digits.size() > 2 || !korvel_IsHexRun(digits)) {
                return korvel_At(lineNumber, word.column,
                                 korvel_Quoted(w) +
                                     " is no hex byte; expected one or two hex digits after 0x");
            }
            if (digits.size() == 1) {
                digits.insert(0, "0");
            }
        } else if (w == "*") {
            return korvel_At(lineNumber, word.column,
                             "\"*\" stands for repeated lines, which a dump without offsets "
                             "cannot count; expected every line (od -v prints them all)");
        } else if (!korvel_IsHexRun(w)) {
            return korvel_At(lineNumber, word.column,
                             korvel_Quoted(w) + " is no hex byte; expected hex bytes " +
                                 (lineNumber == firstLine ? std::string("(03 04, 0x03 0x04, 0304)")
                                                          : "without offsets, as on line " +
                                                                std::to_string(firstLine)));
        } else if (w.size() % 2 != 0) {
            return korvel_At(lineNumber, word.column,
                             korvel_Quoted(w) +
                                 " has an odd number of hex digits; expected two per byte");
        }
        if (bytes.size() + digits.size() / 2 > kMaxImageFileSize) {
            return korvel_TooLarge(lineNumber, word.column);
        }
        for (size_t i = 0; i < digits.size(); i += 2) {
            bytes.push_back(static_cast<uint8_t>(korvel_HexValue(digits[i]) << 4 |
                                                 korvel_HexValue(digits[i + 1])));
        }
    }
    return "";
}

// One line of an offset column and hex bytes: its offset (and the column it stands at) and
// its bytes. Returns an empty text, or what is wrong.
// od (without -A) prints its offsets in octal, seven digits and no colon; the first data line
// decides, and `octal` keeps it for the lines after.
std::string korvel_ParseDumpLine(std::string line, size_t from, size_t lineNumber, size_t firstLine,
                                 bool &octal, size_t &offset, size_t &offsetColumn,
                                 std::vector<uint8_t> &bytes) {
    const std::string expected =
        firstLine == 0 ? std::string(kFirstLineForms)
                       : "an offset and hex bytes, as on line " + std::to_string(firstLine);
    // hexdump -C and xxd end the line with the bytes as text; that column may hold anything.
    size_t bar = line.find('|', from);
    if (bar != std::string::npos) {
        line.erase(bar);
    }
    size_t at = line.find_first_not_of(" \t\v\f", from);
    if (at == std::string::npos) {
        return korvel_At(lineNumber, bar + 1,
                         "a text column without an offset or bytes; expected " + expected);
    }
    offsetColumn = at + 1;
    const size_t wordEnd = std::min(line.size(), line.find_first_of(" \t\v\f", at));
    const std::string word = line.substr(at, wordEnd - at);
    const bool prefixed = line.compare(at, 2, "0x") == 0 || line.compare(at, 2, "0X") == 0;
    if (prefixed) {
        at += 2;
    }
    const size_t first = at;
    size_t digits = 0;
    bool octalDigits = !prefixed;
    while (at < line.size() && korvel_HexValue(line[at]) >= 0 && digits < 8) {
        octalDigits = octalDigits && line[at] >= '0' && line[at] <= '7';
        ++at;
        ++digits;
    }
    const bool colon = at < line.size() && line[at] == ':';
    if (digits == 0 || (!colon && at < line.size() && !korvel_IsBlank(line[at]))) {
        return korvel_At(lineNumber, offsetColumn,
                         korvel_Quoted(word) + " is no offset; expected " + expected);
    }
    if (firstLine == 0) {
        octal = !colon && digits == 7 && octalDigits;
    }
    if (octal && (colon || digits != 7 || !octalDigits)) {
        return korvel_At(lineNumber, offsetColumn,
                         korvel_Quoted(word) +
                             " is no octal offset; expected seven octal digits, as od prints "
                             "them on line " +
                             std::to_string(firstLine));
    }
    offset = 0;
    for (size_t i = first; i < at; ++i) {
        offset = offset * (octal ? 8 : 16) + static_cast<size_t>(korvel_HexValue(line[i]));
    }
    size_t rest = colon ? at + 1 : at;
    // xxd: one blank after the colon, then groups up to the two blanks before its text column.
    size_t restEnd = line.size();
    if (colon && rest + 1 < line.size() && line[rest] == ' ' && !korvel_IsBlank(line[rest + 1])) {
        const size_t text = line.find("  ", rest);
        if (text != std::string::npos) {
            restEnd = text;
        }
    }
    bytes.clear();
    for (const Word &w : korvel_Words(line.substr(0, restEnd), rest, false)) {
        // hexdump and od -x print 16-bit words in the byte order of the machine they ran on;
        // xxd's groups (after a colon) keep the bytes in order.
        if (!colon && w.text.size() == 4 && korvel_IsHexRun(w.text)) {
            return korvel_At(lineNumber, w.column,
                             korvel_Quoted(w.text) +
                                 " is a 16-bit word in the byte order of the machine that "
                                 "printed it (hexdump, od -x); expected single bytes, as "
                                 "hexdump -C, od -tx1 and xxd print them");
        }
        if (w.text.size() % 2 != 0 || w.text.size() > 16 || !korvel_IsHexRun(w.text)) {
            return korvel_At(lineNumber, w.column,
                             korvel_Quoted(w.text) +
                                 " is no hex bytes; expected two hex digits per byte");
        }
        for (size_t i = 0; i < w.text.size(); i += 2) {
            bytes.push_back(static_cast<uint8_t>(korvel_HexValue(w.text[i]) << 4 |
                                                 korvel_HexValue(w.text[i + 1])));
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
    enum class Form { kUndecided, kOffsets, kPlain } form = Form::kUndecided;
    std::vector<uint8_t> previous; // bytes of the last data line, for hexdump's "*"
    std::vector<uint8_t> lineBytes;
    bool repeat = false;
    bool octal = false;
    size_t firstLine = 0; // the first data line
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
        const size_t from = korvel_AfterQuoteMarks(line);
        const std::vector<Word> words = korvel_Words(line, from, false);
        // Header lines may stand again where a dump goes on to the next page.
        if (words.empty() || (form != Form::kPlain && korvel_IsHeaderLine(line, from)) ||
            korvel_IsPromptLine(words)) {
            continue;
        }
        if (form == Form::kUndecided) {
            form = korvel_StartsPlainBytes(words) ? Form::kPlain : Form::kOffsets;
        }
        if (form == Form::kPlain) {
            std::string problem = korvel_ParsePlainLine(line, from, lineNumber,
                                                        firstLine ? firstLine : lineNumber, bytes);
            if (!problem.empty()) {
                return problem;
            }
            firstLine = firstLine ? firstLine : lineNumber;
            continue;
        }
        if (words.size() == 1 && words[0].text == "*") {
            if (previous.empty()) {
                return korvel_At(lineNumber, words[0].column,
                                 "\"*\" repeats the line before, and there is none; expected "
                                 "a line of hex bytes before it");
            }
            repeat = true;
            continue;
        }
        size_t offset = 0;
        size_t offsetColumn = 1;
        std::string problem = korvel_ParseDumpLine(line, from, lineNumber, firstLine, octal, offset,
                                                   offsetColumn, lineBytes);
        if (!problem.empty()) {
            return problem;
        }
        if (firstLine == 0 && offset == kSfpA2hOffset && !lineBytes.empty()) {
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
            return korvel_At(lineNumber, offsetColumn,
                             firstLine != 0
                                 ? "offset " + korvel_Hex(offset) + "; expected " +
                                       korvel_Hex(bytes.size()) + ", where the line before ends"
                             : offset == kSfpA2hOffset
                                 ? "offset 0x100 and no bytes; expected bytes from 0x0, or from "
                                   "0x100 for an A2h page alone"
                                 : "offset " + korvel_Hex(offset) +
                                       "; expected 0x0, or 0x100 for an A2h page alone");
        }
        if (bytes.size() + lineBytes.size() > kMaxImageFileSize) {
            return korvel_TooLarge(lineNumber, offsetColumn);
        }
        bytes.insert(bytes.end(), lineBytes.begin(), lineBytes.end());
        if (!lineBytes.empty()) {
            previous = lineBytes;
        }
        firstLine = firstLine ? firstLine : lineNumber;
    }
    if (firstLine == 0) {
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
