#include "state/json_fields.h"

#include <algorithm>
#include <utility>

namespace ksim {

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
