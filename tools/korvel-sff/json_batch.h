// korvel-sff's JSON beyond one decode: the notes of a file, and several files as one array.
#ifndef KORVEL_TOOLS_SFF_JSON_BATCH_H
#define KORVEL_TOOLS_SFF_JSON_BATCH_H

#include <string>
#include <vector>

// The decode's JSON object with "notes" (what korvel-sff overrode, assumed or found
// incomplete) behind "length"; without notes, the document unchanged.
std::string korvel_JsonWithNotes(const std::string &document,
                                 const std::vector<std::string> &notes);

// One file of several: its decode's JSON object, or why it was not decoded.
struct JsonFileEntry {
    std::string file;
    std::string document; // empty when `error` says why there is none
    std::string error;
};

// One JSON array (no line end), an element per file in order: the file's object with "file"
// first, or {"file": ..., "error": ...}.
std::string korvel_JsonArray(const std::vector<JsonFileEntry> &entries);

#endif
