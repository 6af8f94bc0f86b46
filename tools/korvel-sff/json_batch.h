// korvel-sff's JSON over its files, written as each is decoded: one file's object alone, or
// for several files one array, an element per file in order (the file's object with "file"
// first, or {"file": ..., "error": ...}). Nothing of a file is held once it is written.
#ifndef KORVEL_TOOLS_SFF_JSON_BATCH_H
#define KORVEL_TOOLS_SFF_JSON_BATCH_H

#include <stddef.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "json_form.h"
#include "json_writer.h"
#include "module/diagnostics.h"

class JsonBatch {
  public:
    JsonBatch(FILE *file, bool several);

    // A decoded file's object up to its fields, and the sink its decoder writes them to;
    // endFile() writes the rest.
    JsonDecodeWriter &beginFile(const char *path, const char *layout, size_t length,
                                const std::vector<std::string> &notes);
    void endFile(const ModuleDiagnostics *diagnostics);
    // A file that was not decoded: its element of several; one file alone prints nothing.
    void failedFile(const char *path, const std::string &error);
    // What is written so far goes to the file (before a message on standard error).
    void flush() { out_.flush(); }
    // The array's end and the line end; false when the file did not take all of it.
    bool finish();

  private:
    JsonWriter out_;
    JsonDecodeWriter decode_;
    bool several_;
    bool begun_ = false; // the array is open
};

#endif
