// The JSON form of a decode: the identification fields as the text form prints them, and
// the diagnostics with full-precision numbers in the units their keys name.
#ifndef KORVEL_TOOLS_SFF_JSON_FORM_H
#define KORVEL_TOOLS_SFF_JSON_FORM_H

#include <stddef.h>

#include <string>
#include <utility>
#include <vector>

#include "module/diagnostics.h"
#include "module/field_output.h"

// A module text as korvel-sff shows it: bytes that are no printable ASCII (tab and line feed
// aside) become "?", so that no module byte reaches a terminal or breaks a JSON text.
std::string korvel_PlainText(const char *text);

// Collects the fields a decoder hands over, shown as plain text.
class FieldList final : public FieldSink {
  public:
    void field(const char *label, const char *value) override;
    void missingInput() override;

    const std::vector<std::pair<std::string, std::string>> &fields() const { return fields_; }

  private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

// The whole decode as one JSON text (no line end). `diagnostics` is null for none.
std::string korvel_DecodeJson(const char *layout, size_t length, const FieldList &fields,
                              const ModuleDiagnostics *diagnostics);

#endif
