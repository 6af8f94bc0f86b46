/*
 * Frames the JSON of one or several files over a single writer. A decoded file needs beginFile()
 * and then endFile(), a failed one takes failedFile() instead, and finish() comes last.
 */
#include "json_batch.h"

// decode_ is built on out_, so out_ must stay declared before it in the class.
JsonBatch::JsonBatch(FILE *file, bool several) : out_(file), decode_(out_), several_(several) {}

JsonDecodeWriter &JsonBatch::beginFile(const char *path, const char *layout, size_t length,
                                       const std::vector<std::string> &notes) {
    if (several_ && !begun_) {
        out_.beginArray();
        begun_ = true;
    }
    // A null path leaves out the "file" key.
    decode_.begin(several_ ? path : nullptr, layout, length, notes);
    return decode_;
}

void JsonBatch::endFile(const ModuleDiagnostics *diagnostics) {
    decode_.end(diagnostics);
    if (!several_) {
        out_.raw("\n", 1);
    }
}

void JsonBatch::failedFile(const char *path, const std::string &error) {
    if (!several_) {
        return;
    }
    if (!begun_) {
        out_.beginArray();
        begun_ = true;
    }
    out_.beginObject();
    // A file name may hold any byte; the plain form keeps the array valid UTF-8.
    out_.key("file");
    out_.plainString(path);
    out_.key("error");
    out_.plainString(error.c_str());
    out_.endObject();
}

bool JsonBatch::finish() {
    // If no file was begun or failed, the array was never opened and there is nothing to close.
    if (several_ && begun_) {
        out_.endArray();
        out_.raw("\n", 1);
    }
    return out_.flush();
}
