#include "json_form.h"

#include <math.h>

#include <nlohmann/json.hpp>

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
    // Every text is plain ASCII already; the handler only keeps a stray byte from aborting.
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}
