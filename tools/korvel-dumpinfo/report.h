// What korvel-dumpinfo says about each file: read without blocking and without holding it
// whole, then shown as text or as JSON for support scripts. Both are written as they are made,
// so that a file of a million tables costs no more than its summaries.
#ifndef KORVEL_TOOLS_DUMPINFO_REPORT_H
#define KORVEL_TOOLS_DUMPINFO_REPORT_H

#include <cstdio>
#include <string>
#include <vector>

#include "dump_scan.h"

namespace dumpinfo {

struct FileReport {
    std::string path;
    bool readable = false;
    std::string error; // why it could not be read
    // Its name ends in ".partial": korvelcli was writing it when it failed or was killed.
    bool partial = false;
    Scan scan;
};

// Regular files only: a FIFO, a device or a folder is refused at once, never waited on, and
// a file larger than any dump is refused on its size before any of it is read.
FileReport scanFile(const std::string &path);

// 1 when the file cannot be read, 2 when it is truncated or malformed, 3 when it is probably
// cut at a record boundary or is a partial dump, 0 when its records are whole.
int fileStatus(const FileReport &file);
// The status of a run over several files: 1 before 2 before 3 before 0.
int worstStatus(int a, int b);

// Gathers text and passes it on in large pieces (to `file`, or kept when it is null).
struct Output {
    FILE *file = nullptr;
    std::string text;
    bool failed = false; // the file could not take some of it
    void put(const std::string &piece) { put(piece.data(), piece.size()); }
    void put(const char *piece, size_t length);
    void putNumber(uint64_t value); // in decimal
    void putf(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void flush();
};

// The listing of one file, and the complaint for standard error (empty for a file whose
// records are whole, unless it is a partial dump).
void writeText(Output &out, const FileReport &file);
std::string textComplaint(const FileReport &file);

// The document {"files":[...]}: begin, one object per file, end. Bytes of a name that are no
// UTF-8 become U+FFFD, so that the document always parses.
void beginJson(Output &out);
void writeJson(Output &out, const FileReport &file, bool first);
void endJson(Output &out);

} // namespace dumpinfo

#endif
