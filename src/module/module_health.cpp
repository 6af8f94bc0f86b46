/*
 * Turns decoded diagnostics into a verdict: a state, a reason in words, the weakest light in each
 * direction and its distance to the low thresholds. korvel_AssessModule fills the readings and
 * margins, gathers the module's own flags through a callback, compares the readings with the
 * thresholds itself, and lets the gravest finding set the state. Modules that cannot be judged
 * leave by early returns, so the order of those tests is part of the result. The printing
 * functions show what the assessment left in ModuleHealth and therefore need it to have run first.
 */
#include "module/module_health.h"

#include "module/module_layouts.h"

#include "frame/structure_output.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

namespace {

// korvel_HealthName indexes this by the value of ModuleHealthState, so a new state needs its name
// at the same position.
constexpr const char *kHealthNames[] = {"OK",        "WARNING", "ALARM", "NOT MONITORED",
                                        "NO MODULE", "ERROR"};

// The smallest optical power step of SFF-8472 and SFF-8636: 0.1 uW.
constexpr double kPowerFloorMw = 0.0001;

// The 0.0 is a filler; `present` has to be looked at before the value is used.
DiagValue korvel_Absent() {
    return DiagValue{false, 0.0};
}

// NaN and infinity become absent here, so the comparisons and differences made later work on real
// numbers.
DiagValue korvel_Finite(double value) {
    return isfinite(value) ? DiagValue{true, value} : korvel_Absent();
}

// A threshold that is 0 mW, or no number, is not implemented: no reading can cross it.
DiagValue korvel_ThresholdDbm(double milliwatts) {
    // 0.5 mW gives -3.01 dBm. Zero is ruled out before the logarithm, which would give minus
    // infinity for it.
    return isfinite(milliwatts) && milliwatts > 0.0 ? korvel_Finite(10.0 * log10(milliwatts))
                                                    : korvel_Absent();
}

// Two dBm values differ by dB: a reading of -12.50 against a threshold of -14.00 leaves a margin
// of 1.50, and the margin turns negative once the reading is below the threshold.
DiagValue korvel_Difference(const DiagValue &a, const DiagValue &b) {
    return a.present && b.present ? korvel_Finite(a.value - b.value) : korvel_Absent();
}

// A number with two decimals, as the reasons show dBm, dB and the other readings.
struct Shown {
    char text[32];
};
// Besides printing, this text serves as the measure of equality: readings that show the same two
// decimals count as the same.
Shown korvel_Shown(double value) {
    Shown shown;
    korvel_FormatDecimal(shown.text, sizeof shown.text, value, 2);
    return shown;
}

// Lanes as the reasons name them, from a mask with bit 0 for lane 1: "1-4", "1, 3", "1-2, 4".
struct LaneNames {
    char text[48];
};
LaneNames korvel_LaneNames(uint32_t lanes) {
    LaneNames names{};
    size_t used = 0;
    // snprintf returns the length the text would have had, so after a cut `used` can pass the
    // buffer's size. The loop must stop then, or the remaining size would wrap around to a huge
    // number. Mask 0xB runs as bits 0-1, giving "1-2", then bit 3, giving ", 4".
    for (int i = 0; i < 32 && used < sizeof names.text; ++i) {
        if ((lanes >> i & 1u) == 0) {
            continue;
        }
        int last = i;
        // The bound is tested before the shift because shifting a 32-bit value by 32 is undefined.
        while (last + 1 < 32 && (lanes >> (last + 1) & 1u) != 0) {
            ++last;
        }
        const char *gap = used > 0 ? ", " : "";
        const int n =
            last == i ? snprintf(names.text + used, sizeof names.text - used, "%s%d", gap, i + 1)
                      : snprintf(names.text + used, sizeof names.text - used, "%s%d-%d", gap, i + 1,
                                 last + 1);
        used += n > 0 ? static_cast<size_t>(n) : 0;
        // Continues after the run just named; without this its other lanes would be listed again.
        i = last;
    }
    return names;
}

// Subtracting 1 and masking clears the lowest set bit, so something remains only if two or more
// were set: 6 & 5 is 4, while 4 & 3 is 0. An empty mask gives false.
bool korvel_SeveralLanes(uint32_t lanes) {
    return (lanes & (lanes - 1)) != 0;
}

// " on lane 2" or " on lanes 1-4"; nothing for a module without lanes.
struct Where {
    char text[64];
};
Where korvel_OnLanes(uint32_t lanes, bool hasLanes) {
    Where where{};
    if (hasLanes && lanes != 0) {
        // The temporary LaneNames lives until the end of the full statement, so its text can be
        // passed straight to snprintf.
        snprintf(where.text, sizeof where.text, " on lane%s %s",
                 korvel_SeveralLanes(lanes) ? "s" : "", korvel_LaneNames(lanes).text);
    }
    return where;
}

// A label naming several lanes: "Laser rx power low alarm (Channels 1-4)".
void korvel_LanesLabel(char (&label)[96], const char *name, const char *what, uint32_t lanes) {
    snprintf(label, sizeof label, "%s%s (Channels %s)", name, what, korvel_LaneNames(lanes).text);
}

// The weakest of the lanes in `among` (bit 0 for lane 1) of a power reading, in dBm, and
// into `lanes` every one of them that reads as low.
LaneValue korvel_Weakest(const ModuleDiagnostics &d, DiagValue DiagChannel::*reading,
                         uint32_t among = ~0u, uint32_t *lanes = nullptr) {
    // Lane 0 stands for no reading found; real lanes count from 1.
    LaneValue weakest{korvel_Absent(), 0};
    DiagValue dbm[kMaxDiagnosticChannels] = {};
    for (size_t i = 0; i < d.channelCount && i < kMaxDiagnosticChannels; ++i) {
        const DiagValue &v = d.channels[i].*reading;
        // Lanes passed over here keep their absent entry in `dbm`, which also keeps them out of
        // the second loop.
        if (!v.present || (among >> i & 1u) == 0) {
            continue;
        }
        dbm[i] = korvel_ReadingDbm(v.value);
        // The comparison is strict, so of equally weak lanes the lowest numbered one is reported.
        if (dbm[i].present && (!weakest.value.present || dbm[i].value < weakest.value.value)) {
            weakest = LaneValue{dbm[i], static_cast<int>(i + 1)};
        }
    }
    if (lanes != nullptr) {
        *lanes = 0;
        // Which lanes share the lowest reading can be told only after the first loop has found it.
        // They are compared as shown, so -3.012 and -3.014 both read -3.01 and both lanes are
        // named. If no lane had a reading, the mask stays 0.
        const Shown low = korvel_Shown(weakest.value.value);
        for (size_t i = 0; weakest.value.present && i < kMaxDiagnosticChannels; ++i) {
            if (dbm[i].present && strcmp(korvel_Shown(dbm[i].value).text, low.text) == 0) {
                *lanes |= 1u << i;
            }
        }
    }
    return weakest;
}

PowerMargin korvel_Margin(const ModuleDiagnostics &d, DiagValue DiagChannel::*reading,
                          const DiagThresholds &limits) {
    PowerMargin m{};
    m.weakestDbm = korvel_Weakest(d, reading);
    // Without thresholds both limits stay absent from the zeroed structure, and the differences
    // below then come out absent as well.
    if (d.hasThresholds) {
        m.lowAlarmDbm = korvel_ThresholdDbm(limits.lowAlarm);
        m.lowWarningDbm = korvel_ThresholdDbm(limits.lowWarning);
    }
    m.alarmMarginDb = korvel_Difference(m.weakestDbm.value, m.lowAlarmDbm);
    m.warningMarginDb = korvel_Difference(m.weakestDbm.value, m.lowWarningDbm);
    return m;
}

// Appends at the terminating zero, so `names` must already be a terminated string. At least one
// byte is left at that point, and a name that does not fit is cut.
void korvel_Append(char (&names)[kFlagNamesSize], const char *name) {
    const size_t used = strlen(names);
    snprintf(names + used, sizeof names - used, "%s%s", used > 0 ? ", " : "", name);
}

// A low Tx power or bias of a lane whose transmitter is disabled is what disabling it does.
bool korvel_TxOffExcuses(const ModuleDiagnostics &d, DiagQuantity quantity, bool low, int lane) {
    // `lane` counts from 0 here, unlike in korvel_CheckReading. The range test has to stand before
    // the array access because flags that belong to no lane come with a negative number. High
    // readings and Rx quantities are never excused.
    return low && (quantity == DiagQuantity::kTxPower || quantity == DiagQuantity::kTxBias) &&
           lane >= 0 && static_cast<size_t>(lane) < kMaxDiagnosticChannels &&
           d.channels[lane].txDisabled;
}

// The first flag of its kind that is on, how many are, and the lanes that have the same flag
// on.
struct FirstFlag {
    char label[96];
    DiagQuantity quantity;
    bool low;
    int count;
    // `name` and `what` are kept as pointers and read again by korvel_FlagReason after the visit,
    // so the strings must outlive korvel_VisitFlags. The label is copied.
    const char *name;
    const char *what;
    uint32_t lanes;
};

// korvel_VisitFlags hands its callback one untyped pointer; this bundles what korvel_CollectFlag
// needs behind it. The flag names go directly into `health`.
struct FlagCollector {
    const ModuleDiagnostics &d;
    ModuleHealth &health;
    FirstFlag alarms;
    FirstFlag warnings;
};

void korvel_CollectFlag(void *context, const DiagFlag &flag) {
    auto &c = *static_cast<FlagCollector *>(context);
    if (!flag.set) {
        return;
    }
    // Every flag that is on is listed; the verdict leaves out what a disabled transmitter
    // explains.
    korvel_Append(flag.alarm ? c.health.alarms : c.health.warnings, flag.label);
    if (korvel_TxOffExcuses(c.d, flag.quantity, flag.low, flag.lane)) {
        return;
    }
    FirstFlag &first = flag.alarm ? c.alarms : c.warnings;
    // Only the first flag that counts sets the label, quantity and direction; later ones raise the
    // count and, if name and kind agree, add their lane. The same flag on lane indexes 1 and 3
    // leaves the mask 0xA, later told as channels "2, 4".
    if (first.count++ == 0) {
        snprintf(first.label, sizeof first.label, "%s", flag.label);
        first.quantity = flag.quantity;
        first.low = flag.low;
        first.name = flag.name;
        first.what = flag.what;
        first.lanes = 0;
    }
    if (flag.lane >= 0 && flag.lane < 32 && strcmp(flag.name, first.name) == 0 &&
        strcmp(flag.what, first.what) == 0) {
        first.lanes |= 1u << flag.lane;
    }
}

// Readings beyond one of their thresholds, when the module's flags did not say so: the
// gravest threshold crossed first, and every lane that crosses the same one.
struct QuantityCheck {
    const char *name;
    const char *unit;
    bool power; // compared and told in dBm
    const DiagThresholds *limits;
};

// Severity 0 goes with a null `quantity`, so korvel_CrossingReason may be called only once a
// crossing has been recorded.
struct Crossing {
    int severity; // 0 none, 1 warning, 2 alarm
    const QuantityCheck *quantity;
    bool high;
    const char *what;
    // Limit and extreme stay in the unit of the reading, mW for power; korvel_Described turns them
    // into dBm when they are told.
    double limit;
    double extreme; // the reading furthest beyond it
    bool differ;    // the lanes' readings do not all show the same
    uint32_t lanes; // bit 0 for lane 1
    bool hasLanes;
};

double korvel_Described(bool power, double value) {
    const DiagValue shown = power ? korvel_ReadingDbm(value) : DiagValue{true, value};
    return shown.present ? shown.value : 0.0;
}

// `lowJudged` false: the low thresholds are not looked at (a disabled transmitter).
void korvel_CheckReading(Crossing &c, const QuantityCheck &q, double value, int lane,
                         bool lowJudged = true) {
    const DiagThresholds &t = *q.limits;
    const double all[] = {t.highAlarm, t.lowAlarm, t.highWarning, t.lowWarning};
    // One unusable limit among the four ends the check of this quantity, including the limits that
    // are fine.
    for (double limit : all) {
        // A power threshold below 0 mW is no threshold (a broken calibration).
        if (!isfinite(limit) || (q.power && korvel_IsInvalidPower(limit))) {
            return;
        }
    }
    // With both alarm limits at 0 any positive reading would count as a high alarm, so such a set
    // is passed over.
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
    // The rows run from alarm to warning and each reading is recorded at most once: with a high
    // warning of 70 and a high alarm of 75, a reading of 76 is an alarm and not a warning as well.
    // A reading equal to its limit does not cross it.
    for (const auto &row : rows) {
        const bool crossed = row.high ? value > row.limit : value < row.limit;
        // A power threshold of 0 mW is one the module leaves unset: no light is below it, and
        // any light would be above it.
        if (!crossed || (!row.high && !lowJudged) || (q.power && row.limit <= 0.0)) {
            continue;
        }
        // Lane 0 marks a reading of the whole module and sets no bit.
        const uint32_t bit = lane > 0 && lane <= 32 ? 1u << (lane - 1) : 0;
        // The quantity is recognised by its address, so the caller must pass the same
        // QuantityCheck object for each lane.
        if (row.severity == c.severity && c.quantity == &q && strcmp(c.what, row.what) == 0) {
            // The same threshold crossed on another lane.
            const bool further = row.high ? value > c.extreme : value < c.extreme;
            // This has to be worked out before `extreme` is replaced below. With -15.20 dBm on
            // lane 1 and -16.00 on lane 3, `differ` becomes true, the extreme moves to lane 3's
            // reading and the reason says "down to".
            c.differ =
                c.differ || strcmp(korvel_Shown(korvel_Described(q.power, value)).text,
                                   korvel_Shown(korvel_Described(q.power, c.extreme)).text) != 0;
            c.extreme = further ? value : c.extreme;
            c.lanes |= bit;
            break;
        }
        // On equal severity the crossing found first stays, so the order of the caller's checks
        // decides which quantity is named.
        if (row.severity <= c.severity) {
            continue;
        }
        // A graver crossing starts afresh: the lanes gathered for the lesser one are dropped.
        c = Crossing{row.severity, &q, row.high, row.what, row.limit, value, false, bit, lane > 0};
        break;
    }
}

// Gives, for example, "Rx power down to -16.00 dBm on lanes 1, 3 is below the low alarm threshold
// -14.00 dBm."
void korvel_CrossingReason(const Crossing &c, char (&reason)[kReasonSize]) {
    const QuantityCheck &q = *c.quantity;
    const Shown reading = korvel_Shown(korvel_Described(q.power, c.extreme));
    const Shown limit = korvel_Shown(korvel_Described(q.power, c.limit));
    const char *extent = !c.differ ? "" : c.high ? "up to " : "down to ";
    snprintf(reason, sizeof reason, "%s %s%s %s%s is %s the %s threshold %s %s.", q.name, extent,
             reading.text, q.unit, korvel_OnLanes(c.lanes, c.hasLanes).text,
             c.high ? "above" : "below", c.what, limit.text, q.unit);
}

// The weakest reading of the flagged lanes against the threshold, as the reason's second
// half when the flag concerns optical power.
void korvel_PowerReason(char (&reason)[kReasonSize], const char *flag, const char *what,
                        const ModuleDiagnostics &d, DiagValue DiagChannel::*reading,
                        uint32_t flagged, const char *threshold, const DiagValue &limit) {
    uint32_t weakestLanes = 0;
    // The search is limited to the flagged lanes, since a lane without the flag may read weaker. A
    // mask without lanes finds no reading, which leads to the plain sentence below, as does an
    // absent limit.
    const LaneValue weakest = korvel_Weakest(d, reading, flagged, &weakestLanes);
    if (weakest.value.present && limit.present) {
        const Shown shown = korvel_Shown(weakest.value.value);
        const Shown bound = korvel_Shown(limit.value);
        // The precision cuts the label at 80 characters, so that a long one does not take the room
        // of the figures after it.
        snprintf(reason, sizeof reason,
                 "%.80s is on: %.10s %.12s dBm%s against the %.24s %.12s dBm.", flag, what,
                 shown.text, korvel_OnLanes(weakestLanes, korvel_NumberedLanes(d.layout)).text,
                 threshold, bound.text);
    } else {
        snprintf(reason, sizeof reason, "%s is on.", flag);
    }
}

// The first of Tx fault and Rx loss of signal that is on, with the label of its line and
// every lane it is on.
bool korvel_StatusBitOn(const ModuleDiagnostics &d, char (&label)[96]) {
    const bool lanes = korvel_NumberedLanes(d.layout);
    const struct {
        const char *name;
        DiagBit DiagChannel::*bit;
    } states[] = {{"Tx fault", &DiagChannel::txFault}, {"Rx loss of signal", &DiagChannel::rxLos}};
    // The first state found on any lane is returned, so Rx loss of signal goes unmentioned while a
    // Tx fault is on.
    for (const auto &state : states) {
        uint32_t on = 0;
        for (size_t i = 0; i < d.channelCount && i < kMaxDiagnosticChannels; ++i) {
            const DiagBit &b = d.channels[i].*state.bit;
            if (b.present && b.set) {
                on |= 1u << i;
            }
        }
        if (on == 0) {
            continue;
        }
        if (!lanes) {
            snprintf(label, sizeof label, "%s", state.name);
        } else if (korvel_SeveralLanes(on)) {
            korvel_LanesLabel(label, state.name, "", on);
        } else {
            snprintf(label, sizeof label, "%s (Channel %s)", state.name, korvel_LaneNames(on).text);
        }
        return true;
    }
    return false;
}

// Needs at least one counted flag of the asked kind, for otherwise the label is empty, and needs
// the margins in `health` to be filled already, because the thresholds told are taken from them.
void korvel_FlagReason(const ModuleDiagnostics &d, const FlagCollector &flags, bool alarm,
                       ModuleHealth &health) {
    health.state = alarm ? ModuleHealthState::kAlarm : ModuleHealthState::kWarning;
    const FirstFlag &first = alarm ? flags.alarms : flags.warnings;
    const bool lanes = korvel_NumberedLanes(d.layout);
    char several[96];
    const char *flag = first.label;
    // A flag on a single lane keeps the label it came with; for several lanes a new label is built
    // that names them together.
    if (lanes && korvel_SeveralLanes(first.lanes)) {
        korvel_LanesLabel(several, first.name, first.what, first.lanes);
        flag = several;
    }
    // Only low flags of optical power are explained with figures; the others just say that the
    // flag is on.
    const bool rx = first.low && first.quantity == DiagQuantity::kRxPower;
    const bool tx = first.low && first.quantity == DiagQuantity::kTxPower;
    if (rx || tx) {
        const PowerMargin &m = rx ? health.rx : health.tx;
        korvel_PowerReason(health.reason, flag, rx ? "Rx power" : "Tx power", d,
                           rx ? &DiagChannel::rxPowerMw : &DiagChannel::txPowerMw, first.lanes,
                           alarm ? "low alarm threshold" : "low warning threshold",
                           alarm ? m.lowAlarmDbm : m.lowWarningDbm);
    } else {
        snprintf(health.reason, sizeof health.reason, "%s is on.", flag);
    }
}

// A power reading below 0 mW, on every lane that has one, Tx before Rx: the reason, or false.
bool korvel_InvalidPowerReason(const ModuleDiagnostics &d, char (&reason)[kReasonSize]) {
    const bool hasLanes = korvel_NumberedLanes(d.layout);
    const struct {
        const char *name;
        DiagValue DiagChannel::*reading;
    } powers[] = {{"Tx power", &DiagChannel::txPowerMw}, {"Rx power", &DiagChannel::rxPowerMw}};
    for (const auto &p : powers) {
        uint32_t lanes = 0;
        double first = 0.0;
        for (size_t i = 0; i < d.channelCount && i < kMaxDiagnosticChannels; ++i) {
            const DiagValue &v = d.channels[i].*p.reading;
            if (v.present && korvel_IsInvalidPower(v.value)) {
                // Holds the value of the lowest lane concerned. The reason finds that lane's
                // number again from the mask: for 0x6 the lowest set bit is 1, so lane 2.
                first = lanes == 0 ? v.value : first;
                lanes |= 1u << i;
            }
        }
        if (lanes == 0) {
            continue;
        }
        char value[32];
        snprintf(value, sizeof value, "%.4f", first);
        if (hasLanes && korvel_SeveralLanes(lanes)) {
            snprintf(reason, sizeof reason,
                     "%s readings on lanes %s are invalid (%s mW on lane %d): a power is never "
                     "below 0 mW.",
                     p.name, korvel_LaneNames(lanes).text, value, __builtin_ctz(lanes) + 1);
        } else {
            snprintf(reason, sizeof reason,
                     "%s reading %s mW%s is invalid: a power is never below 0 mW.", p.name, value,
                     korvel_OnLanes(lanes, hasLanes).text);
        }
        return true;
    }
    return false;
}

// The lanes whose transmitter is disabled, said after the verdict's reason.
void korvel_AppendTxOff(const ModuleDiagnostics &d, char (&reason)[kReasonSize]) {
    uint32_t off = 0;
    for (size_t i = 0; i < d.channelCount && i < kMaxDiagnosticChannels; ++i) {
        if (d.channels[i].txDisabled) {
            off |= 1u << i;
        }
    }
    if (off == 0) {
        return;
    }
    const size_t used = strlen(reason);
    snprintf(reason + used, sizeof reason - used,
             " The transmitter is off%s (%s): its low Tx power and bias are not judged.",
             korvel_OnLanes(off, korvel_NumberedLanes(d.layout)).text,
             d.txDisabledBy != nullptr ? d.txDisabledBy : "Tx disable");
}

// Declared here because korvel_AssessModule calls it before its definition further down; both
// unnamed namespaces are the same one within a source file.
void korvel_OkReason(const ModuleDiagnostics &d, ModuleHealth &health);

} // namespace

const char *korvel_HealthName(ModuleHealthState state) {
    return kHealthNames[static_cast<int>(state)];
}

DiagValue korvel_ReadingDbm(double milliwatts) {
    if (!isfinite(milliwatts) || milliwatts < 0.0) {
        return korvel_Absent();
    }
    // Readings under the floor, 0 mW included, are told as the floor's -40.00 dBm, since the
    // logarithm of 0 is not finite.
    return korvel_Finite(10.0 * log10(milliwatts > kPowerFloorMw ? milliwatts : kPowerFloorMw));
}

void korvel_NoModuleHealth(ModuleHealth &health) {
    memset(&health, 0, sizeof health);
    health.state = ModuleHealthState::kNoModule;
    snprintf(health.reason, sizeof health.reason, "No module is plugged into the port.");
}

void korvel_ErrorHealth(ModuleHealth &health, const char *reason) {
    // The structure is cleared before the reason is copied in, so `reason` must not point into
    // `health`.
    memset(&health, 0, sizeof health);
    health.state = ModuleHealthState::kError;
    snprintf(health.reason, sizeof health.reason, "%s", reason);
}

void korvel_AssessModule(const ModuleDiagnostics &d, ModuleHealth &health) {
    // Zeroing marks the readings absent and empties both flag lists, which korvel_Append relies
    // on, and removes what an earlier port left in the same structure.
    memset(&health, 0, sizeof health);
    if (!d.available) {
        health.state = ModuleHealthState::kNotMonitored;
        // absentReason must be set whenever `available` is false, as it is printed as a string.
        const char *why = d.absentReason;
        snprintf(health.reason, sizeof health.reason, "The module reports no diagnostics (%s).",
                 why);
        return;
    }
    // An undeclared reading stays absent in `health`, and the threshold check further down looks
    // there, so it is not judged either.
    if (d.temperatureC.present && !d.temperatureUndeclared) {
        health.temperatureC = korvel_Finite(d.temperatureC.value);
    }
    if (d.supplyVoltageV.present && !d.supplyVoltageUndeclared) {
        health.supplyVoltageV = korvel_Finite(d.supplyVoltageV.value);
    }
    for (size_t i = 0; i < d.channelCount && i < kMaxDiagnosticChannels; ++i) {
        const DiagValue &bias = d.channels[i].txBiasMa;
        // Finite is tested first because a NaN taken as the first maximum would never be replaced:
        // no comparison with it is true.
        if (bias.present && isfinite(bias.value) &&
            (!health.txBiasMaxMa.value.present || bias.value > health.txBiasMaxMa.value.value)) {
            health.txBiasMaxMa = LaneValue{bias, static_cast<int>(i + 1)};
        }
    }
    // Both margins have to be ready before a flag's reason is written, which takes its thresholds
    // from them.
    health.rx = korvel_Margin(d, &DiagChannel::rxPowerMw, d.rxPowerLimits);
    health.tx = korvel_Margin(d, &DiagChannel::txPowerMw, d.txPowerLimits);

    FlagCollector flags{d, health, {}, {}};
    // Visited before the out-of-service return, so the alarm and warning lists are filled even for
    // a module whose verdict is not judged.
    korvel_VisitFlags(d, korvel_CollectFlag, &flags);

    // A module that carries no traffic is dark on purpose: nothing of it is judged.
    if (d.outOfService[0] != '\0') {
        health.state = ModuleHealthState::kNotMonitored;
        snprintf(health.reason, sizeof health.reason,
                 "Not in service: %s, so its readings are not judged.", d.outOfService);
        return;
    }
    // A flag that counts outweighs the missing monitors, and judging goes on. Flags excused by a
    // disabled transmitter are listed but not counted.
    if (d.channelsAbsentReason != nullptr && flags.alarms.count == 0 && flags.warnings.count == 0) {
        health.state = ModuleHealthState::kNotMonitored;
        const char *why = d.channelsAbsentReason;
        snprintf(health.reason, sizeof health.reason, "No optical monitors: %s.", why);
        return;
    }
    // A power below 0 mW is no measurement: nothing can be said of the light.
    if (korvel_InvalidPowerReason(d, health.reason)) {
        health.state = ModuleHealthState::kError;
        return;
    }
    Crossing crossing{};
    // `crossing` keeps a pointer to one of these five, so they must live until the reason has been
    // written.
    const QuantityCheck temperature{"Temperature", "C", false, &d.temperatureLimits};
    const QuantityCheck voltage{"Supply voltage", "V", false, &d.voltageLimits};
    const QuantityCheck bias{"Tx bias", "mA", false, &d.txBiasLimits};
    const QuantityCheck txPower{"Tx power", "dBm", true, &d.txPowerLimits};
    const QuantityCheck rxPower{"Rx power", "dBm", true, &d.rxPowerLimits};
    if (d.hasThresholds) {
        if (health.temperatureC.present) {
            korvel_CheckReading(crossing, temperature, health.temperatureC.value, 0);
        }
        if (health.supplyVoltageV.present) {
            korvel_CheckReading(crossing, voltage, health.supplyVoltageV.value, 0);
        }
        const bool lanes = korvel_NumberedLanes(d.layout);
        const struct {
            const QuantityCheck &check;
            DiagValue DiagChannel::*value;
            DiagQuantity quantity;
        } readings[] = {{bias, &DiagChannel::txBiasMa, DiagQuantity::kTxBias},
                        {txPower, &DiagChannel::txPowerMw, DiagQuantity::kTxPower},
                        {rxPower, &DiagChannel::rxPowerMw, DiagQuantity::kRxPower}};
        // Lanes are the outer loop. Among crossings of equal severity lane 1's bias therefore
        // comes before its Tx power, and both come before anything on lane 2.
        for (size_t i = 0; i < d.channelCount && i < kMaxDiagnosticChannels; ++i) {
            const int lane = static_cast<int>(i);
            for (const auto &r : readings) {
                const DiagValue &v = d.channels[i].*r.value;
                if (v.present) {
                    // The check numbers lanes from 1, with 0 for a module without numbered lanes,
                    // while the excuse takes the index from 0. The excuse is asked as if the
                    // reading were low, and its opposite says whether low limits are judged.
                    korvel_CheckReading(crossing, r.check, v.value, lanes ? lane + 1 : 0,
                                        !korvel_TxOffExcuses(d, r.quantity, true, lane));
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
        korvel_CrossingReason(crossing, health.reason);
    } else if (statusOn) {
        // Tx fault and loss of signal count as an alarm, although no threshold belongs to them;
        // they rank after the threshold alarms and before the warnings.
        health.state = ModuleHealthState::kAlarm;
        snprintf(health.reason, sizeof health.reason, "%s is on.", status);
    } else if (flags.warnings.count > 0) {
        korvel_FlagReason(d, flags, false, health);
    } else if (crossing.severity == 1) {
        health.state = ModuleHealthState::kWarning;
        korvel_CrossingReason(crossing, health.reason);
    } else {
        korvel_OkReason(d, health);
    }
    // Comes last because it adds to the reason chosen above; the early returns do without it.
    korvel_AppendTxOff(d, health.reason);
}

namespace {

bool korvel_AnyTxOff(const ModuleDiagnostics &d) {
    for (size_t i = 0; i < d.channelCount && i < kMaxDiagnosticChannels; ++i) {
        if (d.channels[i].txDisabled) {
            return true;
        }
    }
    return false;
}

void korvel_OkReason(const ModuleDiagnostics &d, ModuleHealth &health) {
    health.state = ModuleHealthState::kOk;
    // Without thresholds the sentence claims no more than the flags can show, and with neither it
    // says that nothing could be compared.
    snprintf(health.reason, sizeof health.reason, "%s",
             d.hasThresholds && korvel_AnyTxOff(d)
                 ? "Every reading judged is within its warning thresholds."
             : d.hasThresholds ? "Every reading is within its warning thresholds."
             : d.hasFlags      ? "No alarm or warning flag is on."
                               : "The module implements no alarm or warning thresholds.");
}

void korvel_PrintMargin(FieldSink &sink, const char *what, const PowerMargin &m, bool lanes) {
    char label[64];
    char value[96];
    char number[32];
    snprintf(label, sizeof label, "%s power, weakest%s", what, lanes ? " lane" : "");
    // An absent reading formats its filler here, but that number is not used in the branch below.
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
            // An absent margin beside a present reading means that the threshold is what is
            // lacking.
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
    // The margins are left out where no lane was decoded, as they would have nothing to show.
    if (d.available && d.channelCount > 0) {
        const bool lanes = korvel_NumberedLanes(d.layout);
        korvel_PrintMargin(sink, "Rx", health.rx, lanes);
        korvel_PrintMargin(sink, "Tx", health.tx, lanes);
    }
}

void korvel_PrintDiagnosticsReport(const ModuleDiagnostics &d, ModuleHealth &health,
                                   ModulePrinter print) {
    // Fills the caller's `health` before anything is printed, so what it held before does not
    // matter.
    korvel_AssessModule(d, health);
    AlignedFieldSink sink(print);
    // The verdict goes in first and so stands above the readings. Both go through the one sink,
    // which gives them a common colon column.
    korvel_PrintVerdict(d, health, sink);
    ReportLines lines(sink);
    korvel_PrintDiagnostics(d, lines);
    // The sink holds its lines until now; without this call nothing would be printed.
    sink.flush();
}
