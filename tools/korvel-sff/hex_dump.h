// Module memory as hex dump text, as it arrives from tickets and mail: the dumps of ethtool
// -m ... hex on, xxd (also xxd -p) and hexdump -C, or plain hex bytes without offsets (od -An
// -tx1, "03 04 07", "0x03, 0x04"); with CRLF line ends, a UTF-8 byte-order mark, terminal
// colour codes, mail quoting ("> ") and the shell prompt lines around it.
#ifndef KORVEL_TOOLS_SFF_HEX_DUMP_H
#define KORVEL_TOOLS_SFF_HEX_DUMP_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// No module memory image is anywhere near this; a larger file is something else.
constexpr size_t kMaxImageFileSize = 64 * 1024;
// Where ethtool starts the A2h page of an SFP; a hex dump of A2h alone starts there.
constexpr size_t kSfpA2hOffset = 0x100;

// Reads the bytes of a hex dump: lines of an offset column and hex bytes, with the header
// lines of ethtool, the text column of xxd and hexdump -C, and hexdump's "*" for repeated
// lines; or lines of hex bytes alone (the first data line decides which). Blank lines, prompt
// lines ("$ xxd module.bin", "[root@esx:~] ...") and mail quote marks are passed over. The
// offsets start at 0, or at kSfpA2hOffset (`firstOffset` says which), and run on through the
// pages. Returns an empty text, or what is wrong: where (line and column), what is there and
// what was expected.
std::string korvel_ParseHexDump(const std::string &text, std::vector<uint8_t> &bytes,
                                size_t *firstOffset = nullptr);

// The text without a leading UTF-8 byte-order mark and without terminal control sequences
// (colour codes and the like), which hex dumps pick up from terminals and mail.
std::string korvel_StripTerminalCodes(const std::string &content);

#endif
