#include "module/module_health.h"

#include "frame/structure_output.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

namespace {

constexpr const char *kHealthNames[] = {"OK",        "WARNING", "ALARM", "NOT MONITORED",
                                        "NO MODULE", "ERROR"};

// The smallest optical power step of SFF-8472 and SFF-8636: 0.1 uW.
constexpr double kPowerFloorMw = 0.0001;

DiagValue korvel_Absent() {
    return DiagValue{false, 0.0};
}

DiagValue korvel_Finite(double value) {
    return isfinite(value) ? DiagValue{true, value} : korvel_Absent();
}

// A threshold that is 0 mW, or no number, is not implemented: no reading can cross it.
DiagValue korvel_ThresholdDbm(double milliwatts) {
    return isfinite(milliwatts) && milliwatts > 0.0 ? korvel_Finite(10.0 * log10(milliwatts))
                                                    : korvel_Absent();
}

DiagValue korvel_Difference(const DiagValue &a, const DiagValue &b) {
    return a.present && b.present ? korvel_Finite(a.value - b.value) : korvel_Absent();
}

// The weakest lane of a power reading, in dBm.
LaneValue korvel_Weakest(const ModuleDiagnostics &d, DiagValue DiagChannel::*reading) {
    LaneValue weakest{korvel_Absent(), 0};
    for (size_t i = 0; i < d.channelCount && i < kMaxDiagnosticChannels; ++i) {
        const DiagValue &v = d.channels[i].*reading;
        if (!v.present) {
            continue;
        }
        const DiagValue dbm = korvel_ReadingDbm(v.value);
        if (dbm.present && (!weakest.value.present || dbm.value < weakest.value.value)) {
            weakest = LaneValue{dbm, static_cast<int>(i + 1)};
        }
    }
    return weakest;
}

PowerMargin korvel_Margin(const ModuleDiagnostics &d, DiagValue DiagChannel::*reading,
                          const DiagThresholds &limits) {
    PowerMargin m{};
    m.weakestDbm = korvel_Weakest(d, reading);
    if (d.hasThresholds) {
        m.lowAlarmDbm = korvel_ThresholdDbm(limits.lowAlarm);
        m.lowWarningDbm = korvel_ThresholdDbm(limits.lowWarning);
    }
    m.alarmMarginDb = korvel_Difference(m.weakestDbm.value, m.lowAlarmDbm);
    m.warningMarginDb = korvel_Difference(m.weakestDbm.value, m.lowWarningDbm);
    return m;
}

void korvel_Append(char (&names)[kFlagNamesSize], const char *name) {
    const size_t used = strlen(names);
    snprintf(names + used, sizeof names - used, "%s%s", used > 0 ? ", " : "", name);
}

// The first flag of its kind that is on, and how many are.
struct FirstFlag {
    char label[96];
    DiagQuantity quantity;
    bool low;
    int count;
};

struct FlagCollector {
    ModuleHealth &health;
    FirstFlag alarms;
    FirstFlag warnings;
};

void korvel_CollectFlag(void *context, const DiagFlag &flag) {
    auto &c = *static_cast<FlagCollector *>(context);
    if (!flag.set) {
        return;
    }
    korvel_Append(flag.alarm ? c.health.alarms : c.health.warnings, flag.label);
    FirstFlag &first = flag.alarm ? c.alarms : c.warnings;
    if (first.count++ == 0) {
        snprintf(first.label, sizeof first.label, "%s", flag.label);
        first.quantity = flag.quantity;
        first.low = flag.low;
    }
}

// A reading beyond one of its thresholds, when the module's flags did not say so.
struct Crossing {
    int severity; // 0 none, 1 warning, 2 alarm
    char reason[kReasonSize];
};

struct QuantityCheck {
    const char *name;
    const char *unit;
    bool power; // compared and told in dBm
    const DiagThresholds *limits;
};

void korvel_Describe(char (&out)[32], bool power, double value) {
    const DiagValue shown = power ? korvel_ReadingDbm(value) : DiagValue{true, value};
    korvel_FormatDecimal(out, sizeof out, shown.present ? shown.value : 0.0, 2);
}

void korvel_CheckReading(Crossing &c, const QuantityCheck &q, double value, int lane) {
    const DiagThresholds &t = *q.limits;
    const double all[] = {t.highAlarm, t.lowAlarm, t.highWarning, t.lowWarning};
    for (double limit : all) {
        if (!isfinite(limit)) {
            return;
        }
    }
    if (!isfinite(value) || (t.highAlarm == 0.0 && t.lowAlarm == 0.0)) {
        return; // not implemented
    }
    const struct {
        int severity;
        bool high;
        double limit;
        const char *what;
    } rows[] = {{2, true, t.highAlarm, "high alarm"},
                {2, false, t.lowAlarm, "low alarm"},
                {1, true, t.highWarning, "high warning"},
                {1, false, t.lowWarning, "low warning"}};
    for (const auto &row : rows) {
        const bool crossed = row.high ? value > row.limit : value < row.limit;
        if (!crossed || row.severity <= c.severity || (q.power && !row.high && row.limit <= 0.0)) {
            continue;
        }
        c.severity = row.severity;
        char reading[32];
        char limit[32];
        korvel_Describe(reading, q.power, value);
        korvel_Describe(limit, q.power, row.limit);
        char where[32] = "";
        if (lane > 0) {
            snprintf(where, sizeof where, " on lane %d", lane);
        }
        snprintf(c.reason, sizeof c.reason, "%s %s %s%s is %s the %s threshold %s %s.", q.name,
                 reading, q.unit, where, row.high ? "above" : "below", row.what, limit, q.unit);
        break;
    }
}

// The power margin, as the reason's second half when it concerns optical power.
void korvel_PowerReason(char (&reason)[kReasonSize], const char *flag, const char *what,
                        const PowerMargin &m, const char *threshold, const DiagValue &limit,
                        bool lanes) {
    if (m.weakestDbm.value.present && limit.present) {
        char where[24] = "";
        if (lanes) {
            snprintf(where, sizeof where, " on lane %d", m.weakestDbm.lane);
        }
        char reading[32];
        char bound[32];
        korvel_FormatDecimal(reading, sizeof reading, m.weakestDbm.value.value, 2);
        korvel_FormatDecimal(bound, sizeof bound, limit.value, 2);
        snprintf(reason, sizeof reason,
                 "%.80s is on: %.10s %.12s dBm%s against the %.24s %.12s dBm.", flag, what, reading,
                 where, threshold, bound);
    } else {
        snprintf(reason, sizeof reason, "%s is on.", flag);
    }
}

// The first Tx fault or Rx loss of signal that is on, with the label of its line.
bool korvel_StatusBitOn(const ModuleDiagnostics &d, char (&label)[96]) {
    const bool lanes = d.layout != DiagLayout::kSfp;
    const struct {
        const char *name;
        DiagBit DiagChannel::*bit;
    } states[] = {{"Tx fault", &DiagChannel::txFault}, {"Rx loss of signal", &DiagChannel::rxLos}};
    for (const auto &state : states) {
        for (size_t i = 0; i < d.channelCount && i < kMaxDiagnosticChannels; ++i) {
            const DiagBit &b = d.channels[i].*state.bit;
            if (b.present && b.set) {
                if (lanes) {
                    snprintf(label, sizeof label, "%s (Channel %d)", state.name,
                             static_cast<int>(i + 1));
                } else {
                    snprintf(label, sizeof label, "%s", state.name);
                }
                return true;
            }
        }
    }
    return false;
}

void korvel_FlagReason(const ModuleDiagnostics &d, const FlagCollector &flags, bool alarm,
                       ModuleHealth &health) {
    health.state = alarm ? ModuleHealthState::kAlarm : ModuleHealthState::kWarning;
    const FirstFlag &first = alarm ? flags.alarms : flags.warnings;
    const char *flag = first.label;
    const bool rx = first.low && first.quantity == DiagQuantity::kRxPower;
    const bool tx = first.low && first.quantity == DiagQuantity::kTxPower;
    if (rx || tx) {
        const PowerMargin &m = rx ? health.rx : health.tx;
        korvel_PowerReason(health.reason, flag, rx ? "Rx power" : "Tx power", m,
                           alarm ? "low alarm threshold" : "low warning threshold",
                           alarm ? m.lowAlarmDbm : m.lowWarningDbm, d.layout != DiagLayout::kSfp);
    } else {
        snprintf(health.reason, sizeof health.reason, "%s is on.", flag);
    }
}

void korvel_OkReason(const ModuleDiagnostics &d, ModuleHealth &health);

} // namespace

const char *korvel_HealthName(ModuleHealthState state) {
    return kHealthNames[static_cast<int>(state)];
}

DiagValue korvel_ReadingDbm(double milliwatts) {
    if (!isfinite(milliwatts) || milliwatts < 0.0) {
        return korvel_Absent();
    }
    return korvel_Finite(10.0 * log10(milliwatts > kPowerFloorMw ? milliwatts : kPowerFloorMw));
}

void korvel_NoModuleHealth(ModuleHealth &health) {
    memset(&health, 0, sizeof health);
    health.state = ModuleHealthState::kNoModule;
    snprintf(health.reason, sizeof health.reason, "No module is plugged into the port.");
}

void korvel_ErrorHealth(ModuleHealth &health, const char *reason) {
    memset(&health, 0, sizeof health);
    health.state = ModuleHealthState::kError;
    snprintf(health.reason, sizeof health.reason, "%s", reason);
}

void korvel_AssessModule(const ModuleDiagnostics &d, ModuleHealth &health) {
    memset(&health, 0, sizeof health);
    if (!d.available) {
        health.state = ModuleHealthState::kNotMonitored;
        const char *why =
            strncmp(d.absentReason, "None: ", 6) == 0 ? d.absentReason + 6 : d.absentReason;
        snprintf(health.reason, sizeof health.reason, "The module reports no diagnostics (%s).",
                 why);
        return;
    }
    if (d.temperatureC.present && !d.temperatureUndeclared) {
        health.temperatureC = korvel_Finite(d.temperatureC.value);
    }
    if (d.supplyVoltageV.present && !d.supplyVoltageUndeclared) {
        health.supplyVoltageV = korvel_Finite(d.supplyVoltageV.value);
    }
    for (size_t i = 0; i < d.channelCount && i < kMaxDiagnosticChannels; ++i) {
        const DiagValue &bias = d.channels[i].txBiasMa;
        if (bias.present && isfinite(bias.value) &&
            (!health.txBiasMaxMa.value.present || bias.value > health.txBiasMaxMa.value.value)) {
            health.txBiasMaxMa = LaneValue{bias, static_cast<int>(i + 1)};
        }
    }
    health.rx = korvel_Margin(d, &DiagChannel::rxPowerMw, d.rxPowerLimits);
    health.tx = korvel_Margin(d, &DiagChannel::txPowerMw, d.txPowerLimits);

    FlagCollector flags{health, {}, {}};
    korvel_VisitFlags(d, korvel_CollectFlag, &flags);

    if (d.channelsAbsentReason != nullptr && flags.alarms.count == 0 && flags.warnings.count == 0) {
        health.state = ModuleHealthState::kNotMonitored;
        const char *why = strncmp(d.channelsAbsentReason, "None: ", 6) == 0
                              ? d.channelsAbsentReason + 6
                              : d.channelsAbsentReason;
        snprintf(health.reason, sizeof health.reason, "No optical monitors: %s.", why);
        return;
    }
    Crossing crossing{0, {}};
    if (d.hasThresholds) {
        const QuantityCheck temperature{"Temperature", "C", false, &d.temperatureLimits};
        const QuantityCheck voltage{"Supply voltage", "V", false, &d.voltageLimits};
        const QuantityCheck bias{"Tx bias", "mA", false, &d.txBiasLimits};
        const QuantityCheck txPower{"Tx power", "dBm", true, &d.txPowerLimits};
        const QuantityCheck rxPower{"Rx power", "dBm", true, &d.rxPowerLimits};
        if (health.temperatureC.present) {
            korvel_CheckReading(crossing, temperature, health.temperatureC.value, 0);
        }
        if (health.supplyVoltageV.present) {
            korvel_CheckReading(crossing, voltage, health.supplyVoltageV.value, 0);
        }
        const bool lanes = d.layout != DiagLayout::kSfp;
        for (size_t i = 0; i < d.channelCount && i < kMaxDiagnosticChannels; ++i) {
            const DiagChannel &c = d.channels[i];
            const int lane = lanes ? static_cast<int>(i + 1) : 0;
            const struct {
                const QuantityCheck &check;
                const DiagValue &value;
            } readings[] = {{bias, c.txBiasMa}, {txPower, c.txPowerMw}, {rxPower, c.rxPowerMw}};
            for (const auto &r : readings) {
                if (r.value.present) {
                    korvel_CheckReading(crossing, r.check, r.value.value, lane);
                }
            }
        }
    }
    // Alarms before warnings; within each, the module's own flags first.
    char status[96];
    const bool statusOn = korvel_StatusBitOn(d, status);
    if (flags.alarms.count > 0) {
        korvel_FlagReason(d, flags, true, health);
    } else if (crossing.severity == 2) {
        health.state = ModuleHealthState::kAlarm;
        snprintf(health.reason, sizeof health.reason, "%s", crossing.reason);
    } else if (statusOn) {
        health.state = ModuleHealthState::kAlarm;
        snprintf(health.reason, sizeof health.reason, "%s is on.", status);
    } else if (flags.warnings.count > 0) {
        korvel_FlagReason(d, flags, false, health);
    } else if (crossing.severity == 1) {
        health.state = ModuleHealthState::kWarning;
        snprintf(health.reason, sizeof health.reason, "%s", crossing.reason);
    } else {
        korvel_OkReason(d, health);
    }
}

namespace {

void korvel_OkReason(const ModuleDiagnostics &d, ModuleHealth &health) {
    health.state = ModuleHealthState::kOk;
    snprintf(health.reason, sizeof health.reason, "%s",
             d.hasThresholds ? "Every reading is within its warning thresholds."
             : d.hasFlags    ? "No alarm or warning flag is on."
                             : "The module implements no alarm or warning thresholds.");
}

void korvel_PrintMargin(FieldSink &sink, const char *what, const PowerMargin &m, bool lanes) {
    char label[64];
    char value[96];
    char number[32];
    snprintf(label, sizeof label, "%s power, weakest%s", what, lanes ? " lane" : "");
    korvel_FormatDecimal(number, sizeof number, m.weakestDbm.value.value, 2);
    if (!m.weakestDbm.value.present) {
        snprintf(value, sizeof value, "not monitored");
    } else if (lanes) {
        snprintf(value, sizeof value, "%s dBm (Channel %d)", number, m.weakestDbm.lane);
    } else {
        snprintf(value, sizeof value, "%s dBm", number);
    }
    sink.field(label, value);
    const struct {
        const char *to;
        const DiagValue &margin;
    } rows[] = {{"low alarm", m.alarmMarginDb}, {"low warning", m.warningMarginDb}};
    for (const auto &row : rows) {
        snprintf(label, sizeof label, "%s margin to %s", what, row.to);
        korvel_FormatDecimal(number, sizeof number, row.margin.value, 2);
        if (row.margin.present) {
            snprintf(value, sizeof value, "%s dB", number);
        } else {
            snprintf(value, sizeof value, "%s",
                     m.weakestDbm.value.present ? "no threshold" : "not monitored");
        }
        sink.field(label, value);
    }
}

} // namespace

void korvel_PrintVerdict(const ModuleDiagnostics &d, const ModuleHealth &health, FieldSink &sink) {
    sink.field("Health", korvel_HealthName(health.state));
    sink.field("Reason", health.reason);
    if (d.available && d.channelCount > 0) {
        const bool lanes = d.layout != DiagLayout::kSfp;
        korvel_PrintMargin(sink, "Rx", health.rx, lanes);
        korvel_PrintMargin(sink, "Tx", health.tx, lanes);
    }
}

void korvel_PrintDiagnosticsReport(const ModuleDiagnostics &d, ModuleHealth &health,
                                   ModulePrinter print) {
    korvel_AssessModule(d, health);
    AlignedFieldSink sink(print);
    korvel_PrintVerdict(d, health, sink);
    korvel_PrintDiagnostics(d, sink, true);
    sink.flush();
}
