#include "state/json_fields.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stream.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace ksim {

namespace {

// Builds the tree from the reader's events: each value goes into the array or the member
// named last of the container open at the top of the stack. What the reader does not check
// itself is checked here, and the first problem found ends the reading.
class TreeBuilder {
  public:
    TreeBuilder(Json &root, size_t maxDepth) : root_(root), maxDepth_(maxDepth) {}

    bool Null() { return put(Json(nullptr)); }
    bool Bool(bool b) { return put(Json(b)); }
    // Numbers come as their text (read where they stand, with the reader's own stack left
    // unused) and take the kind the library's parser gives them: a whole number is signed
    // when it has a minus and unsigned when not, and a double when it fits neither.
    bool RawNumber(const char *s, rapidjson::SizeType n, bool) {
        number_.assign(s, n);
        const bool whole = number_.find_first_of(".eE") == std::string::npos;
        char *end = nullptr;
        errno = 0;
        if (whole && number_[0] == '-') {
            const long long v = std::strtoll(number_.c_str(), &end, 10);
            if (errno == 0) {
                return put(Json(static_cast<int64_t>(v)));
            }
        } else if (whole) {
            const unsigned long long v = std::strtoull(number_.c_str(), &end, 10);
            if (errno == 0) {
                return put(Json(static_cast<uint64_t>(v)));
            }
        }
        const double d = std::strtod(number_.c_str(), &end);
        if (!std::isfinite(d)) {
            problem_ = "a number too big to be stored in a double";
            problemAtStart_ = true;
            return false;
        }
        return put(Json(d));
    }
    // Unused: with numbers as text the reader calls none of these.
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(int64_t) { return false; }
    bool Uint64(uint64_t) { return false; }
    bool Double(double) { return false; }
    bool String(const char *s, rapidjson::SizeType n, bool) {
        return utf8(s, n) && put(Json(std::string(s, n)));
    }
    bool Key(const char *s, rapidjson::SizeType n, bool) {
        key_.assign(s, n);
        return utf8(s, n);
    }
    // Room for the members of most objects of a state: growing the list copies every key.
    bool StartObject() {
        Json object = Json::object();
        object.get_ref<Json::object_t &>().reserve(8);
        return open(std::move(object));
    }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(Json::array()); }
    bool EndArray(rapidjson::SizeType) { return close(); }

    // Why the builder stopped the reader, or "" when it did not.
    const std::string &problem() const { return problem_; }
    // Whether the reader's offset is the start of the value refused, not the byte after it.
    bool problemAtStart() const { return problemAtStart_; }

  private:
    // Checked here rather than by the reader, which checks every byte as it copies: most of a
    // state's text is hex digits.
    bool utf8(const char *s, rapidjson::SizeType n) {
        const char *end = s + n;
        if (std::find_if(s, end, [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) ==
            end) {
            return true;
        }
        rapidjson::MemoryStream in(s, n);
        struct Sink {
            void Put(char) {}
        } sink;
        while (in.Tell() < n) {
            if (!rapidjson::UTF8<>::Validate(in, sink)) {
                problem_ = "a text that is not UTF-8, ending";
                return false;
            }
        }
        return true;
    }

    // Where the next value goes, or null for the root.
    Json *place() {
        if (open_.empty()) {
            return &root_;
        }
        Json &top = *open_.back();
        if (top.is_array()) {
            top.push_back(nullptr);
            return &top.back();
        }
        return &top[key_];
    }
    bool put(Json &&value) {
        *place() = std::move(value);
        return true;
    }
    // The reader goes one call deeper per level: the limit also keeps its recursion short.
    bool open(Json &&container) {
        if (open_.size() == maxDepth_) {
            problem_ = "nested more than " + std::to_string(maxDepth_) + " levels deep";
            return false;
        }
        Json *at = place();
        *at = std::move(container);
        open_.push_back(at);
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    Json &root_;
    size_t maxDepth_;
    std::vector<Json *> open_;
    std::string key_;
    std::string number_;
    std::string problem_;
    bool problemAtStart_ = false;
};

} // namespace

Json parseJsonText(const std::string &text, size_t maxDepth) {
    // The reader takes a NUL byte for the end of the text.
    if (const void *nul = std::memchr(text.data(), 0, text.size())) {
        throw StateError("a NUL byte at byte " +
                         std::to_string(static_cast<const char *>(nul) - text.data() + 1));
    }
    Json root;
    TreeBuilder builder(root, maxDepth);
    // A byte-order mark, as an editor may write, is skipped as the JSON library skips it.
    const size_t bom = text.compare(0, 3, "\xef\xbb\xbf") == 0 ? 3 : 0;
    // Read in place: strings are decoded where they stand rather than copied a byte at a time
    // onto the reader's stack. The copy ends in the NUL the reader stops at.
    std::string copy = text.substr(bom);
    rapidjson::InsituStringStream stream(&copy[0]);
    rapidjson::Reader reader;
    constexpr unsigned kFlags = rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag;
    const rapidjson::ParseResult r = reader.Parse<kFlags>(stream, builder);
    if (!r.IsError()) {
        return root;
    }
    // The builder stops the reader after the bracket or the string it refuses, or at the
    // start of the number; the reader stops itself at the byte it could not take. Counted
    // from 1.
    if (!builder.problem().empty()) {
        throw StateError(builder.problem() + " at byte " +
                         std::to_string(bom + r.Offset() + (builder.problemAtStart() ? 1 : 0)));
    }
    const std::string at = " at byte " + std::to_string(bom + r.Offset() + 1);
    // The library's sentence as a clause of the message: "Number too big to be stored in
    // double." becomes "number too big to be stored in double".
    std::string what = rapidjson::GetParseError_En(r.Code());
    if (!what.empty() && what.back() == '.') {
        what.pop_back();
    }
    if (!what.empty()) {
        what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
    }
    throw StateError(what + at);
}

void failAt(const std::string &where, const std::string &what) {
    throw StateError(where.empty() ? what : where + ": " + what);
}

int64_t integerAt(const Json &value, const std::string &where, int64_t min, int64_t max) {
    int64_t v = 0;
    if (value.is_number_unsigned()) {
        uint64_t u = value.get<uint64_t>();
        if (u > static_cast<uint64_t>(INT64_MAX)) {
            failAt(where, "number out of range");
        }
        v = static_cast<int64_t>(u);
    } else if (value.is_number_integer()) {
        v = value.get<int64_t>();
    } else {
        failAt(where, "expected a whole number");
    }
    if (v < min || v > max) {
        failAt(where, "expected a number from " + std::to_string(min) + " to " +
                          std::to_string(max) + ", found " + std::to_string(v));
    }
    return v;
}

JsonObject::JsonObject(const Json &value, std::string where)
    : value_(value), where_(std::move(where)) {
    if (!value_.is_object()) {
        failAt(where_, "expected an object");
    }
}

std::string JsonObject::at(const char *key) const {
    return where_.empty() ? std::string(key) : where_ + "." + key;
}

const Json *JsonObject::optional(const char *key) {
    read_.push_back(key);
    auto it = value_.find(key);
    return it == value_.end() ? nullptr : &*it;
}

const Json &JsonObject::required(const char *key) {
    const Json *v = optional(key);
    if (v == nullptr) {
        failAt(at(key), "missing");
    }
    return *v;
}

std::string JsonObject::text(const char *key) {
    const Json &v = required(key);
    if (!v.is_string()) {
        failAt(at(key), "expected a string");
    }
    return v.get<std::string>();
}

std::optional<std::string> JsonObject::optionalText(const char *key) {
    if (optional(key) == nullptr) {
        return std::nullopt;
    }
    return text(key);
}

bool JsonObject::flag(const char *key, bool fallback) {
    const Json *v = optional(key);
    if (v == nullptr) {
        return fallback;
    }
    if (!v->is_boolean()) {
        failAt(at(key), "expected true or false");
    }
    return v->get<bool>();
}

int64_t JsonObject::integer(const char *key, int64_t min, int64_t max) {
    return integerAt(required(key), at(key), min, max);
}

std::optional<int64_t> JsonObject::optionalInteger(const char *key, int64_t min, int64_t max) {
    const Json *v = optional(key);
    if (v == nullptr) {
        return std::nullopt;
    }
    return integerAt(*v, at(key), min, max);
}

void JsonObject::finish() const {
    for (auto it = value_.begin(); it != value_.end(); ++it) {
        const bool read = std::any_of(read_.begin(), read_.end(),
                                      [&it](const char *key) { return it.key() == key; });
        if (!read) {
            failAt(at(it.key().c_str()), "unknown key");
        }
    }
}

} // namespace ksim
