// Reading a hand-editable JSON file with messages that say where it is wrong
// ("ports[2].fec.requested: ...") instead of a library exception text.
#ifndef KORVEL_SIM_STATE_JSON_FIELDS_H
#define KORVEL_SIM_STATE_JSON_FIELDS_H

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ksim {

using Json = nlohmann::ordered_json;

// A state file that cannot be used; what() is the whole message.
struct StateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The value a JSON text holds, as the library's own parser would build it (the same number
// kinds, the last of two equal keys kept, a byte-order mark skipped), read by a reader about
// three times as fast: every run of the simulated host parses its state. Only a number whose
// exponent alone is beyond a double's (0e400) is refused where the library reads it. A syntax
// error, bytes that are not UTF-8, a number too big for a double, a NUL byte or nesting
// deeper than maxDepth throw StateError with the byte where it was found.
Json parseJsonText(const std::string &text, size_t maxDepth);

[[noreturn]] void failAt(const std::string &where, const std::string &what);
int64_t integerAt(const Json &value, const std::string &where, int64_t min, int64_t max);

// One JSON object: each key is read once, and finish() rejects the keys nobody read, so a
// misspelt key is an error rather than a silently ignored setting.
class JsonObject {
  public:
    JsonObject(const Json &value, std::string where);

    const Json *optional(const char *key);
    const Json &required(const char *key);
    std::string text(const char *key);
    std::optional<std::string> optionalText(const char *key);
    bool flag(const char *key, bool fallback);
    int64_t integer(const char *key, int64_t min, int64_t max);
    std::optional<int64_t> optionalInteger(const char *key, int64_t min, int64_t max);
    void finish() const;

    std::string at(const char *key) const;

  private:
    const Json &value_;
    std::string where_;
    std::vector<const char *> read_; // the keys asked for: literals, a few per object
};

} // namespace ksim

#endif
