// The JSON form of a decode: the identification fields as the text form prints them, and
// the diagnostics with full-precision numbers in the units their keys name.
#ifndef KORVEL_TOOLS_SFF_JSON_FORM_H
#define KORVEL_TOOLS_SFF_JSON_FORM_H

#include <stddef.h>

#include <string>
#include <utility>
#include <vector>

#include "json_writer.h"
#include "module/diagnostics.h"
#include "module/field_output.h"

// A module text as korvel-sff shows it: bytes that are no printable ASCII (tab and line feed
// aside) become "?", so that no module byte reaches a terminal or breaks a JSON text.
std::string korvel_PlainText(const char *text);

// One keyed fact of a decode, its text plain and trimmed.
struct KeyedFact {
    std::string key;
    FactKind kind;
    std::string text; // kText: the value; kCode: the table text
    double number;
};

// Collects the fields a decoder hands over, shown as plain text, and its keyed facts.
class FieldList final : public FieldSink {
  public:
    void field(const char *label, const char *value) override;
    void fact(const FieldFact &fact) override;
    void missingInput() override;

    const std::vector<std::pair<std::string, std::string>> &fields() const { return fields_; }
    const std::vector<KeyedFact> &facts() const { return facts_; }

  private:
    std::vector<std::pair<std::string, std::string>> fields_;
    std::vector<KeyedFact> facts_;
};

// One decode's JSON object, written as the decoder runs: begin() writes the keys before the
// fields and opens "fields", each field the decoder hands over is written as it comes (its
// keyed facts kept for "identification"), and end() writes the rest and closes the object.
// The keys: "file" (only where one is given), "layout", "length", "notes" (only where there
// are any), "fields" and "diagnostics" first, as they were; then "identification" (the
// keyed facts: trimmed texts, numbers as numbers, a code as its table text with the code
// under "<key>_code"; a key given more than once holds an array), "readings", "thresholds"
// and "flags" (the same quantity key in all three, dBm beside every mW), "margins",
// "alarms", "warnings", "health" and "reason", whose keys are the ModuleDiagnostics fields of
// korvel.module.diag.list in snake case. `diagnostics` is null for none.
class JsonDecodeWriter final : public FieldSink {
  public:
    explicit JsonDecodeWriter(JsonWriter &out) : out_(out) {}

    void begin(const char *file, const char *layout, size_t length,
               const std::vector<std::string> &notes);
    void field(const char *label, const char *value) override;
    void fact(const FieldFact &fact) override;
    void missingInput() override;
    // A keyed fact gathered elsewhere (by a FieldList), for "identification".
    void keep(const KeyedFact &fact);
    void end(const ModuleDiagnostics *diagnostics);

  private:
    JsonWriter &out_;
    std::vector<KeyedFact> facts_;
};

// The whole decode of collected fields as one JSON text (no line end), without "file" or
// "notes".
std::string korvel_DecodeJson(const char *layout, size_t length, const FieldList &fields,
                              const ModuleDiagnostics *diagnostics);

#endif
