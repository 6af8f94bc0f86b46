#include "json_form.h"

#include <math.h>

#include <nlohmann/json.hpp>

#include "module/module_health.h"

namespace {

// Keys stay in the order they are written.
using json = nlohmann::ordered_json;

// A number, or null where it is no number or infinite: JSON has no such values.
json korvel_Number(double value) {
    return isfinite(value) ? json(value) : json(nullptr);
}

json korvel_Value(const DiagValue &v) {
    return v.present ? korvel_Number(v.value) : json(nullptr);
}

json korvel_Bit(const DiagBit &b) {
    return b.present ? json(b.set) : json(nullptr);
}

json korvel_Limits(const DiagThresholds &t) {
    return json{{"high_alarm", korvel_Number(t.highAlarm)},
                {"low_alarm", korvel_Number(t.lowAlarm)},
                {"high_warning", korvel_Number(t.highWarning)},
                {"low_warning", korvel_Number(t.lowWarning)}};
}

json korvel_Flags(const DiagFlags &f) {
    return json{{"high_alarm", f.highAlarm},
                {"low_alarm", f.lowAlarm},
                {"high_warning", f.highWarning},
                {"low_warning", f.lowWarning}};
}

json korvel_DiagnosticsJson(const ModuleDiagnostics &d) {
    if (!d.available) {
        return json(nullptr);
    }
    json out = json::object();
    out["calibration"] = d.externalCalibration ? "external" : "internal";
    out["rx_power_kind"] = d.rxPowerOma ? "oma" : "average";
    out["temperature_c"] = korvel_Value(d.temperatureC);
    out["supply_voltage_v"] = korvel_Value(d.supplyVoltageV);
    json channels = json::array();
    for (size_t i = 0; i < d.channelCount; ++i) {
        const DiagChannel &c = d.channels[i];
        channels.push_back(json{{"tx_bias_ma", korvel_Value(c.txBiasMa)},
                                {"tx_power_mw", korvel_Value(c.txPowerMw)},
                                {"rx_power_mw", korvel_Value(c.rxPowerMw)},
                                {"rx_los", korvel_Bit(c.rxLos)},
                                {"tx_fault", korvel_Bit(c.txFault)},
                                {"tx_los", korvel_Bit(c.txLos)},
                                {"rx_lol", korvel_Bit(c.rxLol)},
                                {"tx_lol", korvel_Bit(c.txLol)}});
    }
    out["channels"] = channels;
    out["thresholds"] = nullptr;
    if (d.hasThresholds) {
        out["thresholds"] = json{{"temperature_c", korvel_Limits(d.temperatureLimits)},
                                 {"supply_voltage_v", korvel_Limits(d.voltageLimits)},
                                 {"tx_bias_ma", korvel_Limits(d.txBiasLimits)},
                                 {"tx_power_mw", korvel_Limits(d.txPowerLimits)},
                                 {"rx_power_mw", korvel_Limits(d.rxPowerLimits)}};
    }
    out["flags"] = nullptr;
    if (d.hasFlags) {
        json lanes = json::array();
        for (size_t i = 0; i < d.channelCount; ++i) {
            const DiagChannel &c = d.channels[i];
            lanes.push_back(json{{"tx_bias", korvel_Flags(c.txBiasFlags)},
                                 {"tx_power", korvel_Flags(c.txPowerFlags)},
                                 {"rx_power", korvel_Flags(c.rxPowerFlags)}});
        }
        out["flags"] = json{{"module",
                             {{"temperature", korvel_Flags(d.temperatureFlags)},
                              {"supply_voltage", korvel_Flags(d.voltageFlags)}}},
                            {"channels", lanes}};
    }
    return out;
}

json korvel_Optional(const DiagValue &v) {
    return v.present ? korvel_Number(v.value) : json(nullptr);
}

json korvel_Dbm(const DiagValue &milliwatts) {
    return milliwatts.present ? korvel_Optional(korvel_ReadingDbm(milliwatts.value))
                              : json(nullptr);
}

// A threshold in dBm: none where it is 0 mW, which no reading can cross.
json korvel_ThresholdDbm(double milliwatts) {
    return isfinite(milliwatts) && milliwatts > 0.0 ? korvel_Number(10.0 * log10(milliwatts))
                                                    : json(nullptr);
}

json korvel_LimitsDbm(const DiagThresholds &t) {
    return json{{"high_alarm", korvel_ThresholdDbm(t.highAlarm)},
                {"low_alarm", korvel_ThresholdDbm(t.lowAlarm)},
                {"high_warning", korvel_ThresholdDbm(t.highWarning)},
                {"low_warning", korvel_ThresholdDbm(t.lowWarning)}};
}

// A count, a length or a code is written as the whole number it is.
json korvel_Exact(double value) {
    if (isfinite(value) && floor(value) == value && fabs(value) < 9007199254740992.0) {
        return json(static_cast<int64_t>(value));
    }
    return korvel_Number(value);
}

json korvel_Identification(const FieldList &fields) {
    json out = json::object();
    auto put = [&out](const std::string &key, json value) {
        if (!out.contains(key)) {
            out[key] = std::move(value);
            return;
        }
        if (!out[key].is_array()) {
            out[key] = json::array({out[key]});
        }
        out[key].push_back(std::move(value));
    };
    for (const KeyedFact &f : fields.facts()) {
        switch (f.kind) {
        case FactKind::kText:
            put(f.key, f.text);
            break;
        case FactKind::kNumber:
            put(f.key, korvel_Exact(f.number));
            break;
        case FactKind::kCode:
            put(f.key, f.text);
            put(f.key + "_code", korvel_Exact(f.number));
            break;
        }
    }
    return out;
}

// The readings, thresholds and flags, one key per quantity in all three.
json korvel_Readings(const ModuleDiagnostics &d, const ModuleHealth &h) {
    json lanes = json::array();
    for (size_t i = 0; i < d.channelCount && i < kMaxDiagnosticChannels; ++i) {
        const DiagChannel &c = d.channels[i];
        lanes.push_back(json{{"lane", i + 1},
                             {"tx_bias_ma", korvel_Value(c.txBiasMa)},
                             {"tx_power_mw", korvel_Value(c.txPowerMw)},
                             {"tx_power_dbm", korvel_Dbm(c.txPowerMw)},
                             {"rx_power_mw", korvel_Value(c.rxPowerMw)},
                             {"rx_power_dbm", korvel_Dbm(c.rxPowerMw)},
                             {"rx_los", korvel_Bit(c.rxLos)},
                             {"tx_fault", korvel_Bit(c.txFault)},
                             {"tx_los", korvel_Bit(c.txLos)},
                             {"rx_lol", korvel_Bit(c.rxLol)},
                             {"tx_lol", korvel_Bit(c.txLol)}});
    }
    return json{{"temperature_c", korvel_Optional(h.temperatureC)},
                {"supply_voltage_v", korvel_Optional(h.supplyVoltageV)},
                {"lanes", lanes}};
}

json korvel_Thresholds(const ModuleDiagnostics &d) {
    if (!d.hasThresholds) {
        return json(nullptr);
    }
    return json{{"temperature_c", korvel_Limits(d.temperatureLimits)},
                {"supply_voltage_v", korvel_Limits(d.voltageLimits)},
                {"tx_bias_ma", korvel_Limits(d.txBiasLimits)},
                {"tx_power_mw", korvel_Limits(d.txPowerLimits)},
                {"tx_power_dbm", korvel_LimitsDbm(d.txPowerLimits)},
                {"rx_power_mw", korvel_Limits(d.rxPowerLimits)},
                {"rx_power_dbm", korvel_LimitsDbm(d.rxPowerLimits)}};
}

json korvel_FlagsByQuantity(const ModuleDiagnostics &d) {
    if (!d.hasFlags) {
        return json(nullptr);
    }
    json lanes = json::array();
    for (size_t i = 0; i < d.channelCount && i < kMaxDiagnosticChannels; ++i) {
        const DiagChannel &c = d.channels[i];
        lanes.push_back(json{{"lane", i + 1},
                             {"tx_bias_ma", korvel_Flags(c.txBiasFlags)},
                             {"tx_power_mw", korvel_Flags(c.txPowerFlags)},
                             {"rx_power_mw", korvel_Flags(c.rxPowerFlags)}});
    }
    return json{{"temperature_c", korvel_Flags(d.temperatureFlags)},
                {"supply_voltage_v", korvel_Flags(d.voltageFlags)},
                {"lanes", lanes}};
}

json korvel_LaneOf(const LaneValue &v) {
    return v.value.present ? json(v.lane) : json(nullptr);
}

json korvel_Margins(const ModuleHealth &h) {
    return json{{"tx_bias_max_ma", korvel_Optional(h.txBiasMaxMa.value)},
                {"tx_power_min_dbm", korvel_Optional(h.tx.weakestDbm.value)},
                {"tx_power_min_lane", korvel_LaneOf(h.tx.weakestDbm)},
                {"rx_power_min_dbm", korvel_Optional(h.rx.weakestDbm.value)},
                {"rx_power_min_lane", korvel_LaneOf(h.rx.weakestDbm)},
                {"rx_power_low_alarm_dbm", korvel_Optional(h.rx.lowAlarmDbm)},
                {"rx_power_low_warning_dbm", korvel_Optional(h.rx.lowWarningDbm)},
                {"tx_power_low_alarm_dbm", korvel_Optional(h.tx.lowAlarmDbm)},
                {"tx_power_low_warning_dbm", korvel_Optional(h.tx.lowWarningDbm)},
                {"rx_margin_db", korvel_Optional(h.rx.alarmMarginDb)},
                {"rx_warning_margin_db", korvel_Optional(h.rx.warningMarginDb)},
                {"tx_margin_db", korvel_Optional(h.tx.alarmMarginDb)},
                {"tx_warning_margin_db", korvel_Optional(h.tx.warningMarginDb)}};
}

json korvel_Names(const char *joined) {
    json names = json::array();
    std::string all = joined;
    size_t at = 0;
    while (!all.empty() && at <= all.size()) {
        const size_t comma = all.find(", ", at);
        names.push_back(korvel_PlainText(all.substr(at, comma - at).c_str()));
        if (comma == std::string::npos) {
            break;
        }
        at = comma + 2;
    }
    return names;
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

void FieldList::field(const char *label, const char *value) {
    fields_.emplace_back(korvel_PlainText(label), korvel_PlainText(value));
}

void FieldList::fact(const FieldFact &fact) {
    field(fact.label, fact.text);
    if (fact.key == nullptr) {
        return;
    }
    char trimmed[kScratchSize];
    korvel_TrimmedText(fact.kind == FactKind::kCode && fact.detail != nullptr ? fact.detail
                                                                              : fact.text,
                       trimmed, sizeof trimmed);
    facts_.push_back(KeyedFact{fact.key, fact.kind, korvel_PlainText(trimmed), fact.number});
}

void FieldList::missingInput() {}

std::string korvel_DecodeJson(const char *layout, size_t length, const FieldList &fields,
                              const ModuleDiagnostics *diagnostics) {
    json out;
    out["layout"] = layout;
    out["length"] = length;
    json list = json::array();
    for (const auto &f : fields.fields()) {
        list.push_back({{"label", f.first}, {"value", f.second}});
    }
    out["fields"] = list;
    out["diagnostics"] =
        diagnostics == nullptr ? json(nullptr) : korvel_DiagnosticsJson(*diagnostics);
    out["identification"] = korvel_Identification(fields);
    if (diagnostics != nullptr) {
        static ModuleHealth health;
        korvel_AssessModule(*diagnostics, health);
        out["readings"] =
            diagnostics->available ? korvel_Readings(*diagnostics, health) : json(nullptr);
        out["thresholds"] =
            diagnostics->available ? korvel_Thresholds(*diagnostics) : json(nullptr);
        out["flags"] =
            diagnostics->available ? korvel_FlagsByQuantity(*diagnostics) : json(nullptr);
        out["margins"] = korvel_Margins(health);
        out["alarms"] = korvel_Names(health.alarms);
        out["warnings"] = korvel_Names(health.warnings);
        out["health"] = korvel_HealthName(health.state);
        out["reason"] = korvel_PlainText(health.reason);
    }
    // Every text is plain ASCII already; the handler only keeps a stray byte from aborting.
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}
