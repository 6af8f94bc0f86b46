/*
 * Turns a ModuleDiagnostics into labelled text lines, and supplies the unit conversions and
 * threshold reading that help to fill one. korvel_PrintDiagnostics walks the facts in a fixed
 * order and hands each line to a DiagnosticsLines, whose virtual methods choose the wording;
 * ReportLines overrides them for the report form. Constant tables of member pointers drive the
 * walk, so one loop serves several quantities. Readings, thresholds and status bits go through
 * Printer, which reuses two text buffers, while flags go through korvel_VisitFlags, which offers
 * them as data. The struct has to be filled before it is printed or visited.
 */
#include "module/diagnostics.h"

#include "module/module_layouts.h"

#include "frame/structure_output.h"
#include "module/module_health.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

namespace {

// A number as printf shows it, except that a value that is no number, or infinite, reads
// the same on every C library.
void korvel_FormatNumber(char *out, size_t size, const char *format, double value) {
    if (isnan(value)) {
        snprintf(out, size, "nan");
    } else if (isinf(value)) {
        snprintf(out, size, value < 0 ? "-inf" : "inf");
    } else {
        snprintf(out, size, format, value);
    }
}

using Unit = DiagUnit;

} // namespace

// One quantity's value text in the unit the line names.
void korvel_FormatReading(char (&scratch)[kScratchSize], Unit unit, double value) {
    char first[64];
    char second[64];
    switch (unit) {
    case Unit::kCelsius:
        korvel_FormatNumber(first, sizeof first, "%.2f", value);
        // The conversion uses the unrounded Celsius value, so 25.5 gives "25.50 degrees C / 77.90
        // degrees F".
        korvel_FormatNumber(second, sizeof second, "%.2f", value * 9.0 / 5.0 + 32.0);
        snprintf(scratch, kScratchSize, "%s degrees C / %s degrees F", first, second);
        break;
    case Unit::kVolt:
        korvel_FormatNumber(first, sizeof first, "%.4f", value);
        snprintf(scratch, kScratchSize, "%s V", first);
        break;
    case Unit::kMilliamp:
        korvel_FormatNumber(first, sizeof first, "%.3f", value);
        snprintf(scratch, kScratchSize, "%s mA", first);
        break;
    case Unit::kMilliwatt:
        korvel_FormatNumber(first, sizeof first, "%.4f", value);
        // A negative power has no logarithm, so it leaves before the dBm step. NaN and infinities
        // are not caught here and go on to be formatted as words.
        if (korvel_IsInvalidPower(value)) {
            snprintf(scratch, kScratchSize, "%s mW (invalid reading: below 0 mW)", first);
            break;
        }
        // A power of 0 becomes "0.0000 mW / -inf dBm" in this form.
        korvel_FormatNumber(second, sizeof second, "%.2f", korvel_PowerDbm(value));
        snprintf(scratch, kScratchSize, "%s mW / %s dBm", first, second);
        break;
    }
}

namespace {

// A number for the administrator: fixed decimals, never "-0.00", and words where it is no
// number.
void korvel_ReportNumber(char (&out)[64], double value, int decimals) {
    korvel_FormatDecimal(out, sizeof out, value, decimals);
    // An empty buffer after korvel_FormatDecimal is taken as the sign that the value could not be
    // written as a number.
    if (out[0] == '\0') {
        snprintf(out, sizeof out, "not a number");
    }
}

// The value text of the diagnostics command's lines: as korvel_FormatReading, but with
// the power in dBm at the measurement floor for a reading of 0.
void korvel_FormatReportReading(char (&scratch)[kScratchSize], DiagUnit unit, double value) {
    char first[64];
    char second[64];
    switch (unit) {
    case DiagUnit::kCelsius:
        korvel_ReportNumber(first, value, 2);
        korvel_ReportNumber(second, value * 9.0 / 5.0 + 32.0, 2);
        snprintf(scratch, kScratchSize, "%s degrees C / %s degrees F", first, second);
        break;
    case DiagUnit::kVolt:
        korvel_ReportNumber(first, value, 4);
        snprintf(scratch, kScratchSize, "%s V", first);
        break;
    case DiagUnit::kMilliamp:
        korvel_ReportNumber(first, value, 3);
        snprintf(scratch, kScratchSize, "%s mA", first);
        break;
    case DiagUnit::kMilliwatt: {
        korvel_ReportNumber(first, value, 4);
        if (korvel_IsInvalidPower(value)) {
            snprintf(scratch, kScratchSize, "%s mW (invalid reading: below 0 mW)", first);
            break;
        }
        const DiagValue dbm = korvel_ReadingDbm(value);
        // Without a dBm value the milliwatt value itself is passed on, so the second half of the
        // line still gets a text.
        korvel_ReportNumber(second, dbm.present ? dbm.value : value, 2);
        // Finite negative powers have already left, so a reading of 0 is the usual case that gets
        // "below " before its dBm value.
        snprintf(scratch, kScratchSize, "%s mW / %s%s dBm", first,
                 dbm.present && value <= 0.0 ? "below " : "", second);
        break;
    }
    }
}

// The label of one line: the quantity, what of it, and the lane of a module with lanes.
void korvel_Label(char (&label)[96], const char *quantity, const char *what, int channel) {
    // Channels count from 1, so 0 means no lane suffix. Bias with " high alarm" and channel 2
    // gives "Laser bias current high alarm (Channel 2)".
    if (channel > 0) {
        snprintf(label, sizeof label, "%s%s (Channel %d)", quantity, what, channel);
    } else {
        snprintf(label, sizeof label, "%s%s", quantity, what);
    }
}

constexpr const char *kTemperature = "Module temperature";
constexpr const char *kVoltage = "Module voltage";
constexpr const char *kBias = "Laser bias current";
constexpr const char *kTxPower = "Laser output power";
constexpr const char *kRxPowerAverage = "Receiver signal average optical power";
constexpr const char *kRxPowerOma = "Receiver signal OMA";
// Threshold and flag lines use this one name whether the receiver measures OMA or average power;
// only the reading lines tell the two apart.
constexpr const char *kRxPowerLimits = "Laser rx power";

// Each quantity with thresholds: the name of its threshold and flag lines, its unit, and how
// its raw thresholds are stored.
struct Quantity {
    // Serves both as the way to the field and as the key korvel_QuantityOf searches by.
    DiagThresholds ModuleDiagnostics::*limits;
    const char *name;
    DiagUnit unit;
    // Chooses how the two stored bytes are read: 0xFF00 is -256 when signed, which is -1 degree C,
    // but 65280 when unsigned.
    bool isSigned;
    // Takes the raw count after any calibration and returns it in the unit above.
    double (*convert)(double raw);
    bool optical; // none of a copper cable's
};
// The row order is also the order in which korvel_PrintDiagnostics writes the threshold blocks.
constexpr Quantity kQuantities[] = {
    {&ModuleDiagnostics::temperatureLimits, kTemperature, Unit::kCelsius, true, korvel_TemperatureC,
     false},
    {&ModuleDiagnostics::voltageLimits, kVoltage, Unit::kVolt, false, korvel_VoltageV, false},
    {&ModuleDiagnostics::txBiasLimits, kBias, Unit::kMilliamp, false, korvel_BiasMa, true},
    {&ModuleDiagnostics::txPowerLimits, kTxPower, Unit::kMilliwatt, false, korvel_PowerMw, true},
    {&ModuleDiagnostics::rxPowerLimits, kRxPowerLimits, Unit::kMilliwatt, false, korvel_PowerMw,
     true},
};

// Finds the row by comparing member pointers. The reference points into the constant table, so it
// stays valid for the whole run.
const Quantity &korvel_QuantityOf(DiagThresholds ModuleDiagnostics::*limits) {
    for (const Quantity &q : kQuantities) {
        if (q.limits == limits) {
            return q;
        }
    }
    return kQuantities[0]; // every field of thresholds has its row
}

// Each lane reading: the name of its lines and its unit.
struct Reading {
    DiagValue DiagChannel::*value;
    const char *name; // null: the receiver's, named by what it measures
    DiagUnit unit;
};
// The printing loop takes one row at a time across the lanes, so the bias lines of all lanes come
// before the first Tx power line.
constexpr Reading kReadings[] = {
    {&DiagChannel::txBiasMa, kBias, Unit::kMilliamp},
    {&DiagChannel::txPowerMw, kTxPower, Unit::kMilliwatt},
    {&DiagChannel::rxPowerMw, nullptr, Unit::kMilliwatt},
};

// Builds single lines for one sink. Each call overwrites scratch and label, so a sink that keeps a
// line beyond its field call has to copy both texts.
struct Printer {
    DiagnosticsLines &sink;
    char scratch[kScratchSize];
    char label[96];

    void quantity(const char *name, const char *what, int channel, Unit unit, double value) {
        korvel_Label(label, name, what, channel);
        // The sink formats the value itself, which lets the same walk produce the plain and the
        // report wording.
        sink.formatReading(scratch, unit, value);
        sink.field(label, scratch);
    }
    void bit(const char *name, int channel, bool set, const char *yes, const char *no) {
        korvel_Label(label, name, "", channel);
        sink.field(label, set ? yes : no);
    }
    // Writes nothing for a reading the layout lacks. The lane is used as an index unchecked, so
    // callers keep it below channelCount.
    void reading(const ModuleDiagnostics &d, const Reading &r, size_t lane) {
        const DiagValue &v = d.channels[lane].*r.value;
        if (!v.present) {
            return;
        }
        const char *name = r.name != nullptr ? r.name
                           : d.rxPowerOma    ? kRxPowerOma
                                             : kRxPowerAverage;
        // Lane index 0 is shown as Channel 1 where the layout numbers its lanes; otherwise 0
        // suppresses the suffix.
        quantity(name, "", korvel_NumberedLanes(d.layout) ? static_cast<int>(lane + 1) : 0, r.unit,
                 v.value);
    }
    // Thresholds belong to the module and not to a lane, so their labels carry no channel.
    void limits(const ModuleDiagnostics &d, const Quantity &q) {
        const DiagThresholds &t = d.*q.limits;
        const struct {
            const char *what;
            double value;
        } rows[] = {{" high alarm threshold", t.highAlarm},
                    {" low alarm threshold", t.lowAlarm},
                    {" high warning threshold", t.highWarning},
                    {" low warning threshold", t.lowWarning}};
        if (sink.collapsesUnsetThresholds()) {
            bool implemented = false;
            for (const auto &row : rows) {
                // Zero, NaN and infinity count as unset, and one other value is enough to show all
                // four lines. Limits of 0, 0, 0 and -5 print in full; four zeros collapse to one
                // line.
                implemented = implemented || (isfinite(row.value) && row.value != 0.0);
            }
            if (!implemented) {
                korvel_Label(label, q.name, " thresholds", 0);
                sink.field(label, "not implemented");
                return;
            }
        }
        for (const auto &row : rows) {
            quantity(q.name, row.what, 0, q.unit, row.value);
        }
    }
};

} // namespace

double korvel_TemperatureC(double raw) {
    // A raw 6528 gives 25.5 degrees C; the sign has to be settled before the call.
    return raw / 256.0;
}

double korvel_VoltageV(double raw) {
    // A raw 33000 gives 3.3 V.
    return raw / 10000.0;
}

double korvel_BiasMa(double raw) {
    // A raw 3000 gives 6 mA.
    return raw / 500.0;
}

double korvel_PowerMw(double raw) {
    // A raw 5000 gives 0.5 mW.
    return raw / 10000.0;
}

bool korvel_IsInvalidPower(double milliwatts) {
    // NaN and minus infinity give false, as does negative zero, which does not compare below 0.
    return isfinite(milliwatts) && milliwatts < 0.0;
}

double korvel_PowerDbm(double milliwatts) {
    // Zero is answered without calling log10, whose result there is a pole error. Negative zero
    // compares equal and takes this path too.
    if (milliwatts == 0.0) {
        return -HUGE_VAL;
    }
    // 1 mW gives 0 dBm and 0.5 mW about -3.01 dBm. A negative power gives NaN, so callers test
    // korvel_IsInvalidPower first.
    return 10.0 * log10(milliwatts);
}

void korvel_NoCmisDiagnostics(ModuleDiagnostics &diagnostics) {
    // Clearing comes first because it also wipes the layout and reason set below. It leaves
    // available false and every present bit clear, so the printer stops after the reason line.
    memset(&diagnostics, 0, sizeof diagnostics);
    diagnostics.layout = DiagLayout::kCmis;
    snprintf(diagnostics.absentReason, sizeof diagnostics.absentReason,
             "a CMIS module, whose diagnostics this tool does not decode");
}

namespace {

// Calls the visitor for all four flags, set or not. The label lives in a local buffer that the
// next flag overwrites, so a visitor that keeps it must copy it; name and what may be kept as long
// as the caller's name lives.
void korvel_VisitQuantityFlags(const char *name, DiagQuantity quantity, int channel, int lane,
                               const DiagFlags &f, DiagFlagVisitor visit, void *context) {
    // The rows follow the member order of DiagFlags, and alarm and low let a visitor sort flags
    // without parsing the label.
    const struct {
        const char *what;
        bool alarm;
        bool low;
        bool set;
    } rows[] = {{" high alarm", true, false, f.highAlarm},
                {" low alarm", true, true, f.lowAlarm},
                {" high warning", false, false, f.highWarning},
                {" low warning", false, true, f.lowWarning}};
    char label[96];
    for (const auto &row : rows) {
        korvel_Label(label, name, row.what, channel);
        visit(context,
              DiagFlag{label, quantity, row.alarm, row.low, row.set, name, row.what, lane});
    }
}

} // namespace

void korvel_VisitFlags(const ModuleDiagnostics &d, DiagFlagVisitor visit, void *context) {
    if (!d.available || !d.hasFlags) {
        return;
    }
    const bool lanes = korvel_NumberedLanes(d.layout);
    // Module flags pass channel 0 for an unnumbered label and lane -1 to mark that no lane owns
    // them.
    korvel_VisitQuantityFlags(kTemperature, DiagQuantity::kTemperature, 0, -1, d.temperatureFlags,
                              visit, context);
    korvel_VisitQuantityFlags(kVoltage, DiagQuantity::kVoltage, 0, -1, d.voltageFlags, visit,
                              context);
    const struct {
        const char *name;
        DiagQuantity quantity;
        DiagFlags DiagChannel::*flags;
    } laneFlags[] = {{kBias, DiagQuantity::kTxBias, &DiagChannel::txBiasFlags},
                     {kTxPower, DiagQuantity::kTxPower, &DiagChannel::txPowerFlags},
                     {kRxPowerLimits, DiagQuantity::kRxPower, &DiagChannel::rxPowerFlags}};
    for (const auto &f : laneFlags) {
        // The second bound keeps the index inside the fixed channels array whatever channelCount
        // says.
        for (size_t i = 0; i < d.channelCount && i < kMaxDiagnosticChannels; ++i) {
            // Label number and lane index are separate: the first lane is Channel 1 with lane 0,
            // and on a layout without numbered lanes it loses the suffix but still has lane 0.
            korvel_VisitQuantityFlags(f.name, f.quantity, lanes ? static_cast<int>(i + 1) : 0,
                                      static_cast<int>(i), d.channels[i].*f.flags, visit, context);
        }
    }
}

void DiagnosticsLines::formatReading(char (&scratch)[kScratchSize], DiagUnit unit,
                                     double value) const {
    korvel_FormatReading(scratch, unit, value);
}

const char *DiagnosticsLines::absent(const ModuleDiagnostics &d,
                                     char (&scratch)[kScratchSize]) const {
    // The result points into the caller's buffer, so it lasts only until that buffer is written
    // again.
    snprintf(scratch, kScratchSize, "None: %s", d.absentReason);
    return scratch;
}

void ReportLines::formatReading(char (&scratch)[kScratchSize], DiagUnit unit, double value) const {
    korvel_FormatReportReading(scratch, unit, value);
}

const char *ReportLines::absent(const ModuleDiagnostics &, char (&)[kScratchSize]) const {
    return "not monitored";
}

void korvel_PrintDiagnostics(const ModuleDiagnostics &d, FieldSink &sink) {
    // The base class is used directly, which selects the plain form; a ReportLines goes to the
    // other overload.
    DiagnosticsLines lines(sink);
    korvel_PrintDiagnostics(d, lines);
}

void korvel_PrintDiagnostics(const ModuleDiagnostics &d, DiagnosticsLines &sink) {
    Printer out{sink, {}, {}};
    if (!d.available) {
        // No other field can be relied on when the module reports nothing, so this is the only
        // line written.
        sink.field("Diagnostics", sink.absent(d, out.scratch));
        return;
    }
    const bool lanes = korvel_NumberedLanes(d.layout);
    if (korvel_StatesCalibration(d.layout)) {
        sink.field("Calibration", d.externalCalibration ? "External" : "Internal");
    }
    // The undeclared mark is tested before the value, because such a monitor can still carry a
    // reading of 0. The plain form skips this branch and shows that reading.
    if (sink.marksUndeclared() && d.temperatureUndeclared) {
        sink.field(kTemperature, "not monitored");
    } else if (d.temperatureC.present) {
        out.quantity(kTemperature, "", 0, Unit::kCelsius, d.temperatureC.value);
    }
    if (sink.marksUndeclared() && d.supplyVoltageUndeclared) {
        sink.field(kVoltage, "not monitored");
    } else if (d.supplyVoltageV.present) {
        out.quantity(kVoltage, "", 0, Unit::kVolt, d.supplyVoltageV.value);
    }
    // The reason does not end the walk: module readings, flags and thresholds are still handled on
    // their own terms.
    if (d.channelsAbsentReason != nullptr) {
        snprintf(out.scratch, sizeof out.scratch, "None: %s", d.channelsAbsentReason);
        sink.field("Channel monitors", out.scratch);
    }
    for (const Reading &reading : kReadings) {
        for (size_t i = 0; i < d.channelCount; ++i) {
            out.reading(d, reading, i);
        }
    }
    const struct {
        const char *name;
        DiagBit DiagChannel::*bit;
    } states[] = {{"Rx loss of signal", &DiagChannel::rxLos},
                  {"Tx loss of signal", &DiagChannel::txLos},
                  {"Tx fault", &DiagChannel::txFault},
                  {"Rx loss of lock", &DiagChannel::rxLol},
                  {"Tx loss of lock", &DiagChannel::txLol}};
    // Same order as the readings: one state across the lanes, then the next. Lanes without the bit
    // are passed over, so an absent state is not mistaken for "No".
    for (const auto &state : states) {
        for (size_t i = 0; i < d.channelCount; ++i) {
            const DiagBit &b = d.channels[i].*state.bit;
            if (b.present) {
                out.bit(state.name, lanes ? static_cast<int>(i + 1) : 0, b.set, "Yes", "No");
            }
        }
    }
    if (d.flagsImplemented.present) {
        sink.field("Alarm/warning flags implemented", d.flagsImplemented.set ? "Yes" : "No");
    }
    if (d.limitsAbsentReason[0] != '\0') {
        sink.field("Alarm/warning flags and thresholds", d.limitsAbsentReason);
    }
    // A lambda without captures is needed to convert to the plain function pointer, so the sink
    // travels as the context. It goes in and comes out as a DiagnosticsLines pointer, and the two
    // types must stay the same for the cast to hold.
    korvel_VisitFlags(
        d,
        [](void *context, const DiagFlag &flag) {
            static_cast<DiagnosticsLines *>(context)->field(flag.label, flag.set ? "On" : "Off");
        },
        &sink);
    if (d.hasThresholds) {
        for (const Quantity &q : kQuantities) {
            // A copper cable has no laser: its optical thresholds are none.
            if (!sink.leavesOutCopperOptics() || !q.optical || d.channelsAbsentReason == nullptr) {
                out.limits(d, q);
            }
        }
    }
}

void korvel_PrintThresholds(const ModuleDiagnostics &d, DiagThresholds ModuleDiagnostics::*limits,
                            FieldSink &sink) {
    DiagnosticsLines lines(sink);
    Printer out{lines, {}, {}};
    // hasThresholds is not consulted, so the limits must have been filled before this call.
    out.limits(d, korvel_QuantityOf(limits));
}

void korvel_PrintReading(const ModuleDiagnostics &d, DiagValue DiagChannel::*value, size_t lane,
                         FieldSink &sink) {
    DiagnosticsLines lines(sink);
    Printer out{lines, {}, {}};
    for (const Reading &reading : kReadings) {
        // A lane past channelCount writes nothing, and so does a member pointer that has no row in
        // the table.
        if (reading.value == value && lane < d.channelCount) {
            out.reading(d, reading, lane);
        }
    }
}

void korvel_ReadThresholds(const ModuleImage &image, const DiagThresholdRow *rows, size_t count,
                           ModuleDiagnostics &d, DiagCalibration calibrate, const void *context) {
    // Set before the loop, so it becomes true even when count is 0.
    d.hasThresholds = true;
    for (size_t r = 0; r < count; ++r) {
        const Quantity &q = korvel_QuantityOf(rows[r].limits);
        double v[4];
        for (size_t i = 0; i < 4; ++i) {
            // Each threshold takes two bytes: a row at 128 reads offsets 128, 130, 132 and 134.
            const size_t at = rows[r].at + 2 * i;
            const double raw = q.isSigned ? image.s16(at) : image.be16(at);
            // Calibration works on the raw count and so must run before the unit conversion.
            v[i] = q.convert(calibrate != nullptr ? calibrate(context, q.limits, raw) : raw);
        }
        // The values are placed by position, so the member order of DiagThresholds has to match
        // the stored order.
        d.*q.limits = DiagThresholds{v[0], v[1], v[2], v[3]};
    }
}

DiagFlags &korvel_FlagsOf(ModuleDiagnostics &d, const DiagFlagsField &field, size_t lane) {
    // A non-null module pointer wins and the lane is ignored; otherwise field.lane must be set.
    if (field.module != nullptr) {
        return d.*field.module;
    }
    // A lane of 8 or more resolves to lane 0, which keeps the reference inside the array.
    return d.channels[lane < kMaxDiagnosticChannels ? lane : 0].*field.lane;
}
