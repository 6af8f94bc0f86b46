/*
 * Writes a decoded module as one JSON object, streamed while the decoder runs. begin() opens the
 * object and its "fields" array, and each field goes out at once, while facts with a key wait in
 * facts_ until end() has closed that array and can group them under "identification". end() then
 * writes the diagnostics in two shapes: the nested "diagnostics" object, and the "readings",
 * "thresholds" and "flags" objects that share their key names, followed by the assessed health.
 * FieldList collects the same fields and facts for korvel_DecodeJson, which replays them through
 * the same writer.
 */
#include "json_form.h"

#include <math.h>

#include "module/module_health.h"

namespace {

// The caller has already written the key, so exactly one value must follow; an absent reading is
// null, not a left-out key.
void korvel_Value(JsonWriter &out, const DiagValue &v) {
    if (v.present) {
        out.number(v.value);
    } else {
        out.null();
    }
}

// Three outcomes: true, false, or null where the bit is absent, so that "not known" is not taken
// for "clear".
void korvel_Bit(JsonWriter &out, const DiagBit &b) {
    if (b.present) {
        out.boolean(b.set);
    } else {
        out.null();
    }
}

// Thresholds carry no presence mark of their own, so callers check hasThresholds first.
void korvel_Limits(JsonWriter &out, const DiagThresholds &t) {
    out.beginObject();
    out.key("high_alarm");
    out.number(t.highAlarm);
    out.key("low_alarm");
    out.number(t.lowAlarm);
    out.key("high_warning");
    out.number(t.highWarning);
    out.key("low_warning");
    out.number(t.lowWarning);
    out.endObject();
}

// Callers check hasFlags first. The four flags are written independently, and several may be true
// at once.
void korvel_Flags(JsonWriter &out, const DiagFlags &f) {
    out.beginObject();
    out.key("high_alarm");
    out.boolean(f.highAlarm);
    out.key("low_alarm");
    out.boolean(f.lowAlarm);
    out.key("high_warning");
    out.boolean(f.highWarning);
    out.key("low_warning");
    out.boolean(f.lowWarning);
    out.endObject();
}

// The lane bits in the order both lane lists give them.
void korvel_LaneBits(JsonWriter &out, const DiagChannel &c) {
    // Adds its keys to the lane object the caller has open, and does not close it.
    out.key("rx_los");
    korvel_Bit(out, c.rxLos);
    out.key("tx_fault");
    korvel_Bit(out, c.txFault);
    out.key("tx_los");
    korvel_Bit(out, c.txLos);
    out.key("rx_lol");
    korvel_Bit(out, c.rxLol);
    out.key("tx_lol");
    korvel_Bit(out, c.txLol);
}

// Bounds the index into d.channels for the lane loops below; lanes beyond the maximum are left
// out.
size_t korvel_Lanes(const ModuleDiagnostics &d) {
    return d.channelCount < kMaxDiagnosticChannels ? d.channelCount : kMaxDiagnosticChannels;
}

// Unavailable diagnostics give a single null, not an object full of nulls. Lanes have no number
// here: the position in "channels" tells which one it is.
void korvel_DiagnosticsJson(JsonWriter &out, const ModuleDiagnostics &d) {
    if (!d.available) {
        out.null();
        return;
    }
    out.beginObject();
    out.key("calibration");
    out.string(d.externalCalibration ? "external" : "internal");
    out.key("rx_power_kind");
    out.string(d.rxPowerOma ? "oma" : "average");
    out.key("temperature_c");
    korvel_Value(out, d.temperatureC);
    out.key("supply_voltage_v");
    korvel_Value(out, d.supplyVoltageV);
    out.key("channels");
    out.beginArray();
    for (size_t i = 0; i < korvel_Lanes(d); ++i) {
        const DiagChannel &c = d.channels[i];
        out.beginObject();
        out.key("tx_bias_ma");
        korvel_Value(out, c.txBiasMa);
        out.key("tx_power_mw");
        korvel_Value(out, c.txPowerMw);
        out.key("rx_power_mw");
        korvel_Value(out, c.rxPowerMw);
        korvel_LaneBits(out, c);
        out.endObject();
    }
    out.endArray();
    out.key("thresholds");
    if (d.hasThresholds) {
        out.beginObject();
        out.key("temperature_c");
        korvel_Limits(out, d.temperatureLimits);
        out.key("supply_voltage_v");
        korvel_Limits(out, d.voltageLimits);
        out.key("tx_bias_ma");
        korvel_Limits(out, d.txBiasLimits);
        out.key("tx_power_mw");
        korvel_Limits(out, d.txPowerLimits);
        out.key("rx_power_mw");
        korvel_Limits(out, d.rxPowerLimits);
        out.endObject();
    } else {
        out.null();
    }
    // The flags are split into "module" and "channels" here, with key names that carry no units;
    // korvel_FlagsByQuantity writes the same flags under the names used for the readings.
    out.key("flags");
    if (d.hasFlags) {
        out.beginObject();
        out.key("module");
        out.beginObject();
        out.key("temperature");
        korvel_Flags(out, d.temperatureFlags);
        out.key("supply_voltage");
        korvel_Flags(out, d.voltageFlags);
        out.endObject();
        out.key("channels");
        out.beginArray();
        for (size_t i = 0; i < korvel_Lanes(d); ++i) {
            const DiagChannel &c = d.channels[i];
            out.beginObject();
            out.key("tx_bias");
            korvel_Flags(out, c.txBiasFlags);
            out.key("tx_power");
            korvel_Flags(out, c.txPowerFlags);
            out.key("rx_power");
            korvel_Flags(out, c.rxPowerFlags);
            out.endObject();
        }
        out.endArray();
        out.endObject();
    } else {
        out.null();
    }
    out.endObject();
}

void korvel_Dbm(JsonWriter &out, const DiagValue &milliwatts) {
    if (milliwatts.present) {
        // The conversion gives a value with its own presence, so a reading that is present in mW
        // can still be null in dBm.
        korvel_Value(out, korvel_ReadingDbm(milliwatts.value));
    } else {
        out.null();
    }
}

// A threshold in dBm: none where it is 0 mW, which no reading can cross.
void korvel_ThresholdDbm(JsonWriter &out, double milliwatts) {
    // 1 mW gives 0 dBm and 0.5 mW about -3.01. Zero would give minus infinity, which JSON has no
    // number for, and NaN or infinity stops at isfinite.
    if (isfinite(milliwatts) && milliwatts > 0.0) {
        out.number(10.0 * log10(milliwatts));
    } else {
        out.null();
    }
}

// Each limit is converted on its own, so one at 0 mW becomes null while the other three stay
// numbers.
void korvel_LimitsDbm(JsonWriter &out, const DiagThresholds &t) {
    out.beginObject();
    out.key("high_alarm");
    korvel_ThresholdDbm(out, t.highAlarm);
    out.key("low_alarm");
    korvel_ThresholdDbm(out, t.lowAlarm);
    out.key("high_warning");
    korvel_ThresholdDbm(out, t.highWarning);
    out.key("low_warning");
    korvel_ThresholdDbm(out, t.lowWarning);
    out.endObject();
}

// A count, a length or a code is written as the whole number it is.
void korvel_Exact(JsonWriter &out, double value) {
    // 1310.0 is written as 1310, while 0.5 goes out as a floating-point number. The bound is 2 to
    // the power of 53: below it a double holds whole numbers exactly, and the cast stays well
    // inside int64_t.
    if (isfinite(value) && floor(value) == value && fabs(value) < 9007199254740992.0) {
        out.integer(static_cast<int64_t>(value));
    } else {
        out.number(value);
    }
}

// One value of "identification": a fact's text, or a number.
struct IdentValue {
    // A copy of its own, because the "_code" form of the key exists nowhere in the fact.
    std::string key;
    // Points into the caller's fact list, which must not change while the values are in use.
    const KeyedFact *fact;
    bool code; // the "<key>_code" number of a code
};

void korvel_IdentValue(JsonWriter &out, const IdentValue &v) {
    // A code fact appears twice, once as its text and once as its number, and `code` tells the two
    // apart. Every other kind that is not text is written as a number.
    if (v.fact->kind == FactKind::kText || (v.fact->kind == FactKind::kCode && !v.code)) {
        out.string(v.fact->text);
    } else {
        korvel_Exact(out, v.fact->number);
    }
}

// Keys in the order they first come; a key that comes again holds all its values in order.
void korvel_Identification(JsonWriter &out, const std::vector<KeyedFact> &facts) {
    std::vector<IdentValue> values;
    // A code fact adds two values, so twice the number of facts is the most there can be.
    values.reserve(facts.size() * 2);
    for (const KeyedFact &f : facts) {
        values.push_back({f.key, &f, false});
        if (f.kind == FactKind::kCode) {
            // The new key is grouped like any other, so a fact whose own key has the same name
            // would share its array.
            values.push_back({f.key + "_code", &f, true});
        }
    }
    out.beginObject();
    // For the keys a, b, a: the first a finds a count of 2 and writes both values as an array, b
    // is written alone, and the last a is passed over because it came earlier.
    for (size_t i = 0; i < values.size(); ++i) {
        bool earlier = false;
        size_t count = 0;
        for (size_t j = 0; j < values.size(); ++j) {
            if (values[j].key == values[i].key) {
                earlier = earlier || j < i;
                ++count;
            }
        }
        // The first occurrence has written this value already; writing it again would repeat a key
        // in the object.
        if (earlier) {
            continue;
        }
        out.key(values[i].key);
        // A key that comes once holds a bare value, not an array of one, so a reader has to accept
        // both forms.
        if (count == 1) {
            korvel_IdentValue(out, values[i]);
            continue;
        }
        out.beginArray();
        // Starting at i misses nothing, as no earlier value has this key.
        for (size_t j = i; j < values.size(); ++j) {
            if (values[j].key == values[i].key) {
                korvel_IdentValue(out, values[j]);
            }
        }
        out.endArray();
    }
    out.endObject();
}

// The readings, thresholds and flags, one key per quantity in all three.
void korvel_Readings(JsonWriter &out, const ModuleDiagnostics &d, const ModuleHealth &h) {
    // Temperature and voltage come from the health and the lane values from the diagnostics, so
    // `h` must have been assessed from this same `d`.
    out.beginObject();
    out.key("temperature_c");
    korvel_Value(out, h.temperatureC);
    out.key("supply_voltage_v");
    korvel_Value(out, h.supplyVoltageV);
    out.key("lanes");
    out.beginArray();
    for (size_t i = 0; i < korvel_Lanes(d); ++i) {
        const DiagChannel &c = d.channels[i];
        out.beginObject();
        out.key("lane");
        // Lanes are numbered from 1: channels[0] is lane 1.
        out.unsignedInteger(i + 1);
        out.key("tx_bias_ma");
        korvel_Value(out, c.txBiasMa);
        out.key("tx_power_mw");
        korvel_Value(out, c.txPowerMw);
        out.key("tx_power_dbm");
        korvel_Dbm(out, c.txPowerMw);
        out.key("rx_power_mw");
        korvel_Value(out, c.rxPowerMw);
        out.key("rx_power_dbm");
        korvel_Dbm(out, c.rxPowerMw);
        korvel_LaneBits(out, c);
        out.endObject();
    }
    out.endArray();
    out.endObject();
}

// Thresholds can be missing although the diagnostics are available; the key then holds null.
void korvel_Thresholds(JsonWriter &out, const ModuleDiagnostics &d) {
    if (!d.hasThresholds) {
        out.null();
        return;
    }
    out.beginObject();
    out.key("temperature_c");
    korvel_Limits(out, d.temperatureLimits);
    out.key("supply_voltage_v");
    korvel_Limits(out, d.voltageLimits);
    out.key("tx_bias_ma");
    korvel_Limits(out, d.txBiasLimits);
    out.key("tx_power_mw");
    korvel_Limits(out, d.txPowerLimits);
    out.key("tx_power_dbm");
    // The same limits as the mW object before it, converted to dBm.
    korvel_LimitsDbm(out, d.txPowerLimits);
    out.key("rx_power_mw");
    korvel_Limits(out, d.rxPowerLimits);
    out.key("rx_power_dbm");
    korvel_LimitsDbm(out, d.rxPowerLimits);
    out.endObject();
}

// Uses the mW and mA key names of the readings, so that a flag can be matched to its reading by
// key and lane.
void korvel_FlagsByQuantity(JsonWriter &out, const ModuleDiagnostics &d) {
    if (!d.hasFlags) {
        out.null();
        return;
    }
    out.beginObject();
    out.key("temperature_c");
    korvel_Flags(out, d.temperatureFlags);
    out.key("supply_voltage_v");
    korvel_Flags(out, d.voltageFlags);
    out.key("lanes");
    out.beginArray();
    for (size_t i = 0; i < korvel_Lanes(d); ++i) {
        const DiagChannel &c = d.channels[i];
        out.beginObject();
        out.key("lane");
        out.unsignedInteger(i + 1);
        out.key("tx_bias_ma");
        korvel_Flags(out, c.txBiasFlags);
        out.key("tx_power_mw");
        korvel_Flags(out, c.txPowerFlags);
        out.key("rx_power_mw");
        korvel_Flags(out, c.rxPowerFlags);
        out.endObject();
    }
    out.endArray();
    out.endObject();
}

// The lane number means something only if a value was found, so it is null together with the
// value.
void korvel_LaneOf(JsonWriter &out, const LaneValue &v) {
    if (v.value.present) {
        out.integer(v.lane);
    } else {
        out.null();
    }
}

// The object has the same keys every time, with null for what could not be worked out.
// "rx_margin_db" and "tx_margin_db" are the margins to the alarm limits; those to the warning
// limits have keys of their own.
void korvel_Margins(JsonWriter &out, const ModuleHealth &h) {
    out.beginObject();
    out.key("tx_bias_max_ma");
    korvel_Value(out, h.txBiasMaxMa.value);
    out.key("tx_power_min_dbm");
    korvel_Value(out, h.tx.weakestDbm.value);
    out.key("tx_power_min_lane");
    korvel_LaneOf(out, h.tx.weakestDbm);
    out.key("rx_power_min_dbm");
    korvel_Value(out, h.rx.weakestDbm.value);
    out.key("rx_power_min_lane");
    korvel_LaneOf(out, h.rx.weakestDbm);
    out.key("rx_power_low_alarm_dbm");
    korvel_Value(out, h.rx.lowAlarmDbm);
    out.key("rx_power_low_warning_dbm");
    korvel_Value(out, h.rx.lowWarningDbm);
    out.key("tx_power_low_alarm_dbm");
    korvel_Value(out, h.tx.lowAlarmDbm);
    out.key("tx_power_low_warning_dbm");
    korvel_Value(out, h.tx.lowWarningDbm);
    out.key("rx_margin_db");
    korvel_Value(out, h.rx.alarmMarginDb);
    out.key("rx_warning_margin_db");
    korvel_Value(out, h.rx.warningMarginDb);
    out.key("tx_margin_db");
    korvel_Value(out, h.tx.alarmMarginDb);
    out.key("tx_warning_margin_db");
    korvel_Value(out, h.tx.warningMarginDb);
    out.endObject();
}

// The names of a ", "-joined list, each as plain text; none for an empty list.
void korvel_Names(JsonWriter &out, const char *joined) {
    out.beginArray();
    const std::string all = joined;
    size_t at = 0;
    // For "a, b" the comma is at 1, so "a" is written and `at` becomes 3; the next search finds
    // none and "b" is the rest. The test allows `at` to equal the size, where substr is still
    // valid and gives an empty name.
    while (!all.empty() && at <= all.size()) {
        const size_t comma = all.find(", ", at);
        // Without another comma the count is npos - at, still far larger than the text, and substr
        // cuts it to what is left.
        out.plainString(all.substr(at, comma - at).c_str());
        if (comma == std::string::npos) {
            break;
        }
        at = comma + 2;
    }
    out.endArray();
}

// Needs a fact with a key; both callers check that. For a code the detail, if there is one,
// replaces the displayed text, so "identification" may word a value differently from "fields".
KeyedFact korvel_KeyedFact(const FieldFact &fact) {
    char trimmed[kScratchSize];
    korvel_TrimmedText(fact.kind == FactKind::kCode && fact.detail != nullptr ? fact.detail
                                                                              : fact.text,
                       trimmed, sizeof trimmed);
    return KeyedFact{fact.key, fact.kind, korvel_PlainText(trimmed), fact.number};
}

} // namespace

std::string korvel_PlainText(const char *text) {
    std::string plain(text);
    for (char &c : plain) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (!((u >= 0x20 && u <= 0x7e) || u == '\t' || u == '\n')) {
            c = '?';
        }
    }
    return plain;
}

// Texts are made plain when stored, so the list holds copies and does not depend on the caller's
// buffers.
void FieldList::field(const char *label, const char *value) {
    fields_.emplace_back(korvel_PlainText(label), korvel_PlainText(value));
}

// A fact is a displayed field first; only one with a key is also kept for "identification".
void FieldList::fact(const FieldFact &fact) {
    field(fact.label, fact.text);
    if (fact.key != nullptr) {
        facts_.push_back(korvel_KeyedFact(fact));
    }
}

void FieldList::missingInput() {}

// Leaves the object and the "fields" array open. Until end() closes them, only fields may be
// written.
void JsonDecodeWriter::begin(const char *file, const char *layout, size_t length,
                             const std::vector<std::string> &notes) {
    // The writer is used again for the next file, whose "identification" would otherwise include
    // the facts of the one before.
    facts_.clear();
    out_.beginObject();
    if (file != nullptr) {
        // A file name may hold any byte; the plain form keeps the text valid UTF-8.
        out_.key("file");
        out_.plainString(file);
    }
    out_.key("layout");
    out_.string(layout);
    out_.key("length");
    out_.unsignedInteger(length);
    // Without notes the key is left out altogether, not written as an empty array.
    if (!notes.empty()) {
        out_.key("notes");
        out_.beginArray();
        for (const std::string &note : notes) {
            out_.plainString(note.c_str());
        }
        out_.endArray();
    }
    out_.key("fields");
    out_.beginArray();
}

void JsonDecodeWriter::field(const char *label, const char *value) {
    out_.beginObject();
    out_.key("label");
    out_.plainString(label);
    out_.key("value");
    out_.plainString(value);
    out_.endObject();
}

void JsonDecodeWriter::fact(const FieldFact &fact) {
    field(fact.label, fact.text);
    if (fact.key != nullptr) {
        // Held back because the "fields" array is still open at this point.
        facts_.push_back(korvel_KeyedFact(fact));
    }
}

void JsonDecodeWriter::missingInput() {}

// Takes a fact that is already in its keyed form and writes no field for it, so that a replay does
// not list it twice.
void JsonDecodeWriter::keep(const KeyedFact &fact) {
    facts_.push_back(fact);
}

// Null diagnostics give "diagnostics": null and drop all keys after "identification". Diagnostics
// that are present but unavailable keep those keys: readings, thresholds and flags are null, while
// margins, alarms, warnings and health are still written.
void JsonDecodeWriter::end(const ModuleDiagnostics *diagnostics) {
    out_.endArray();
    out_.key("diagnostics");
    if (diagnostics == nullptr) {
        out_.null();
    } else {
        korvel_DiagnosticsJson(out_, *diagnostics);
    }
    out_.key("identification");
    korvel_Identification(out_, facts_);
    if (diagnostics != nullptr) {
        // One object serves all calls, so two threads must not run this part at once.
        static ModuleHealth health;
        // Has to come before the readings, which take temperature and voltage from the result.
        korvel_AssessModule(*diagnostics, health);
        out_.key("readings");
        if (diagnostics->available) {
            korvel_Readings(out_, *diagnostics, health);
        } else {
            out_.null();
        }
        out_.key("thresholds");
        if (diagnostics->available) {
            korvel_Thresholds(out_, *diagnostics);
        } else {
            out_.null();
        }
        out_.key("flags");
        if (diagnostics->available) {
            korvel_FlagsByQuantity(out_, *diagnostics);
        } else {
            out_.null();
        }
        out_.key("margins");
        korvel_Margins(out_, health);
        out_.key("alarms");
        korvel_Names(out_, health.alarms);
        out_.key("warnings");
        korvel_Names(out_, health.warnings);
        out_.key("health");
        out_.string(korvel_HealthName(health.state));
        out_.key("reason");
        out_.plainString(health.reason);
    }
    out_.endObject();
}

// Gives the object without a "file" key, by replaying a collected list through the streaming
// writer.
std::string korvel_DecodeJson(const char *layout, size_t length, const FieldList &fields,
                              const ModuleDiagnostics *diagnostics) {
    std::string text;
    JsonWriter out(text);
    JsonDecodeWriter decode(out);
    decode.begin(nullptr, layout, length, {});
    for (const auto &f : fields.fields()) {
        decode.field(f.first.c_str(), f.second.c_str());
    }
    // The fields above already include the text of these facts, hence keep() and not fact(). This
    // must be done before end(), which writes them.
    for (const KeyedFact &f : fields.facts()) {
        decode.keep(f);
    }
    decode.end(diagnostics);
    return text;
}
