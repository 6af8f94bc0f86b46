#include "json_batch.h"

#include <nlohmann/json.hpp>

#include "json_form.h"

namespace {

// Keys stay in the order they are written.
using json = nlohmann::ordered_json;

std::string korvel_Dump(const json &value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace

std::string korvel_JsonWithNotes(const std::string &document,
                                 const std::vector<std::string> &notes) {
    if (notes.empty()) {
        return document;
    }
    // Our own document; parsed without exceptions all the same.
    const json decode = json::parse(document, nullptr, false);
    if (!decode.is_object()) {
        return document;
    }
    json list = json::array();
    for (const std::string &note : notes) {
        list.push_back(korvel_PlainText(note.c_str()));
    }
    json out = json::object();
    for (const auto &item : decode.items()) {
        out[item.key()] = item.value();
        if (item.key() == "length") {
            out["notes"] = list;
        }
    }
    if (!out.contains("notes")) {
        out["notes"] = list;
    }
    return korvel_Dump(out);
}

std::string korvel_JsonArray(const std::vector<JsonFileEntry> &entries) {
    json out = json::array();
    for (const JsonFileEntry &entry : entries) {
        // A file name may hold any byte; the plain form keeps the array valid UTF-8.
        json element = {{"file", korvel_PlainText(entry.file.c_str())}};
        if (entry.document.empty()) {
            element["error"] = korvel_PlainText(entry.error.c_str());
        } else {
            const json decode = json::parse(entry.document, nullptr, false);
            if (decode.is_object()) {
                for (const auto &item : decode.items()) {
                    element[item.key()] = item.value();
                }
            }
        }
        out.push_back(element);
    }
    return korvel_Dump(out);
}
