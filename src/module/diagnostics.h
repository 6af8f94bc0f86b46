// The live diagnostics of a module (readings, thresholds, alarm and warning flags, lane
// status), decoded from its memory image into plain numbers, and their field lines.
#ifndef KORVEL_MODULE_DIAGNOSTICS_H
#define KORVEL_MODULE_DIAGNOSTICS_H

#include <stddef.h>
#include <stdint.h>

#include "module/code_tables.h"
#include "module/field_output.h"
#include "module/module_image.h"

// The most lanes a module reports on.
constexpr size_t kMaxDiagnosticChannels = 8;

// A number the layout may not have.
struct DiagValue {
    bool present;
    double value;
};

// A yes/no the layout may not have.
struct DiagBit {
    bool present;
    bool set;
};

// One quantity's limits or flags, in the order modules store them.
struct DiagThresholds {
    double highAlarm;
    double lowAlarm;
    double highWarning;
    double lowWarning;
};
struct DiagFlags {
    bool highAlarm;
    bool lowAlarm;
    bool highWarning;
    bool lowWarning;
};

struct DiagChannel {
    DiagValue txBiasMa;
    DiagValue txPowerMw;
    DiagValue rxPowerMw;
    DiagBit rxLos;
    DiagBit txFault;
    DiagBit txLos;
    DiagBit rxLol;
    DiagBit txLol;
    // The lane's transmitter is disabled: its low Tx power and bias are no fault.
    bool txDisabled;
    // Meaningful when the module's flags are decoded.
    DiagFlags txBiasFlags;
    DiagFlags txPowerFlags;
    DiagFlags rxPowerFlags;
};

// The layout the diagnostics were read from.
using DiagLayout = ModuleLayout;

struct ModuleDiagnostics {
    DiagLayout layout;
    // False: the module reports none, and `absentReason` says why (the lines put "None: "
    // before it).
    bool available;
    char absentReason[96];
    // Why the module is not in service (a CMIS module in low power, or with every data path
    // deactivated), else empty: its readings are shown, but not judged.
    char outOfService[128];
    // What disables the transmitters of the lanes marked `txDisabled`, else null.
    const char *txDisabledBy;
    bool externalCalibration;
    bool rxPowerOma; // else average power
    DiagValue temperatureC;
    DiagValue supplyVoltageV;
    // A reading of 0 from a monitor the module does not declare (SFF-8636 byte 220, which
    // modules before revision 2.8 leave clear while they monitor): shown, but no measurement.
    bool temperatureUndeclared;
    bool supplyVoltageUndeclared;
    // A copper cable measures no light: no channels, and this says why (else null).
    const char *channelsAbsentReason;
    size_t channelCount;
    DiagChannel channels[kMaxDiagnosticChannels];
    // SFP: whether the module implements its alarm and warning flags.
    DiagBit flagsImplemented;
    // Empty when thresholds and flags are decoded, else why they are not.
    char limitsAbsentReason[96];
    bool hasThresholds;
    DiagThresholds temperatureLimits;
    DiagThresholds voltageLimits;
    DiagThresholds txBiasLimits;
    DiagThresholds txPowerLimits;
    DiagThresholds rxPowerLimits;
    bool hasFlags;
    DiagFlags temperatureFlags;
    DiagFlags voltageFlags;
};

// Unit conversions of the raw readings.
double korvel_TemperatureC(double raw);    // 1/256 C
double korvel_VoltageV(double raw);        // 100 uV
double korvel_BiasMa(double raw);          // 2 uA
double korvel_PowerMw(double raw);         // 0.1 uW
double korvel_PowerDbm(double milliwatts); // 10 log10, -inf for 0
// A finite power below 0 mW (a broken external calibration) is no reading.
bool korvel_IsInvalidPower(double milliwatts);

// Where one quantity's four thresholds lie in an image (two bytes each, in the order
// DiagThresholds keeps them), and the field they fill.
struct DiagThresholdRow {
    DiagThresholds ModuleDiagnostics::*limits;
    size_t at;
};

// What a layout does to a raw value before its unit: SFF-8472 external calibration, the CMIS
// bias scale. Null: nothing.
using DiagCalibration = double (*)(const void *context, DiagThresholds ModuleDiagnostics::*limits,
                                   double raw);

// Fills the thresholds each row names: temperature as signed 1/256 C, the others unsigned in
// the units of their readings. Sets `hasThresholds`.
void korvel_ReadThresholds(const ModuleImage &image, const DiagThresholdRow *rows, size_t count,
                           ModuleDiagnostics &diagnostics, DiagCalibration calibrate = nullptr,
                           const void *context = nullptr);
template <size_t N>
void korvel_ReadThresholds(const ModuleImage &image, const DiagThresholdRow (&rows)[N],
                           ModuleDiagnostics &diagnostics, DiagCalibration calibrate = nullptr,
                           const void *context = nullptr) {
    korvel_ReadThresholds(image, rows, N, diagnostics, calibrate, context);
}

// The flags a table row fills: the module's own (temperature, voltage), or a lane's.
struct DiagFlagsField {
    DiagFlags ModuleDiagnostics::*module;
    DiagFlags DiagChannel::*lane;
};
DiagFlags &korvel_FlagsOf(ModuleDiagnostics &diagnostics, const DiagFlagsField &field, size_t lane);

// SFF-8472: A0h, and A2h at image offsets 256 to 511.
void korvel_DecodeSfpDiagnostics(const ModuleImage &image, ModuleDiagnostics &diagnostics);
// SFF-8636: the lower page, upper page 00h and page 03h at image offsets 512 to 639.
void korvel_DecodeQsfpDiagnostics(const ModuleImage &image, ModuleDiagnostics &diagnostics);

// A CMIS module, whose diagnostics the tool's layouts do not decode.
void korvel_NoCmisDiagnostics(ModuleDiagnostics &diagnostics);

// A reading's value text as the diagnostic lines show it.
enum class DiagUnit { kCelsius, kVolt, kMilliamp, kMilliwatt };
void korvel_FormatReading(char (&scratch)[kScratchSize], DiagUnit unit, double value);

// Every alarm and warning flag with the label its line gives it, in the lines' order;
// nothing when the flags are not decoded.
enum class DiagQuantity { kTemperature, kVoltage, kTxBias, kTxPower, kRxPower };
struct DiagFlag {
    const char *label;
    DiagQuantity quantity;
    bool alarm; // else a warning
    bool low;   // else high
    bool set;
    const char *name; // the label without its lane: the quantity's name,
    const char *what; // then " low alarm" and so on
    int lane;         // the lane's index from 0; -1 for the module's own flags
};
using DiagFlagVisitor = void (*)(void *context, const DiagFlag &flag);
void korvel_VisitFlags(const ModuleDiagnostics &diagnostics, DiagFlagVisitor visit, void *context);

// The form the diagnostics lines take: one walk over the facts writes them into one of these,
// which decides how a reading reads and what stands where the module measures nothing.
// DiagnosticsLines is the decoders' plain form (every value as the module stores it);
// ReportLines the diagnostics command's.
class DiagnosticsLines {
  public:
    explicit DiagnosticsLines(FieldSink &sink) : sink_(sink) {}
    virtual ~DiagnosticsLines() = default;

    void field(const char *label, const char *value) { sink_.field(label, value); }
    // A reading's value text.
    virtual void formatReading(char (&scratch)[kScratchSize], DiagUnit unit, double value) const;
    // What stands for the diagnostics of a module that has none, written into `scratch` or a
    // constant text.
    virtual const char *absent(const ModuleDiagnostics &diagnostics,
                               char (&scratch)[kScratchSize]) const;
    // Whether a monitor the module does not declare reads "not monitored" (else its value).
    virtual bool marksUndeclared() const { return false; }
    // Whether a quantity with no threshold set is one line saying so (else its four lines).
    virtual bool collapsesUnsetThresholds() const { return false; }
    // Whether a copper cable's optical thresholds are left out.
    virtual bool leavesOutCopperOptics() const { return false; }

  private:
    FieldSink &sink_;
};

// As the diagnostics command shows them: "not monitored" for what the module does not
// measure, no optical thresholds for a copper cable, one line for thresholds it does not
// implement, no "-0.00" and no "inf", and no light shown at the measurement floor in dBm.
class ReportLines final : public DiagnosticsLines {
  public:
    explicit ReportLines(FieldSink &sink) : DiagnosticsLines(sink) {}
    void formatReading(char (&scratch)[kScratchSize], DiagUnit unit, double value) const override;
    const char *absent(const ModuleDiagnostics &diagnostics,
                       char (&scratch)[kScratchSize]) const override;
    bool marksUndeclared() const override { return true; }
    bool collapsesUnsetThresholds() const override { return true; }
    bool leavesOutCopperOptics() const override { return true; }
};

// The four threshold lines of one quantity, and the line of one lane's reading, in the plain
// form, as korvel_PrintDiagnostics shows them.
void korvel_PrintThresholds(const ModuleDiagnostics &diagnostics,
                            DiagThresholds ModuleDiagnostics::*limits, FieldSink &sink);
void korvel_PrintReading(const ModuleDiagnostics &diagnostics, DiagValue DiagChannel::*reading,
                         size_t lane, FieldSink &sink);

// The field lines of the diagnostics, in the given form.
void korvel_PrintDiagnostics(const ModuleDiagnostics &diagnostics, DiagnosticsLines &lines);
// In the plain form.
void korvel_PrintDiagnostics(const ModuleDiagnostics &diagnostics, FieldSink &sink);

#endif
