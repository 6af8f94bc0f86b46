// The verdict on a module's diagnostics: its health with the reason, the weakest lane's
// optical power and its margins to the low thresholds, and the flags that are on. The
// structured list, the diagnostics command and korvel-sff all judge a module here.
#ifndef KORVEL_MODULE_MODULE_HEALTH_H
#define KORVEL_MODULE_MODULE_HEALTH_H

#include <stddef.h>

#include "module/diagnostics.h"
#include "module/field_output.h"

enum class ModuleHealthState { kOk, kWarning, kAlarm, kNotMonitored, kNoModule, kError };

// "OK", "WARNING", "ALARM", "NOT MONITORED", "NO MODULE", "ERROR".
const char *korvel_HealthName(ModuleHealthState state);

// One reading of the weakest (or, for the bias, the strongest) lane.
struct LaneValue {
    DiagValue value;
    int lane; // from 1; 0 when absent
};

// An optical power against its low thresholds, in dBm and dB.
struct PowerMargin {
    LaneValue weakestDbm;
    DiagValue lowAlarmDbm;
    DiagValue lowWarningDbm;
    DiagValue alarmMarginDb;   // weakest minus the low alarm threshold
    DiagValue warningMarginDb; // weakest minus the low warning threshold
};

constexpr size_t kFlagNamesSize = 512;
constexpr size_t kReasonSize = 256;

struct ModuleHealth {
    ModuleHealthState state;
    char reason[kReasonSize];
    // The module's own measurements: absent where it has none, or only an undeclared 0.
    DiagValue temperatureC;
    DiagValue supplyVoltageV;
    LaneValue txBiasMaxMa;
    PowerMargin rx;
    PowerMargin tx;
    char alarms[kFlagNamesSize];   // labels of the alarm flags that are on, ", " between
    char warnings[kFlagNamesSize]; // the same for the warning flags
};

// Optical power in dBm: the smallest reading step (0.1 uW, -40 dBm) stands for a reading
// of 0, which is below what the module can measure; a value that is no number is absent.
DiagValue korvel_ReadingDbm(double milliwatts);

// Judges decoded diagnostics.
void korvel_AssessModule(const ModuleDiagnostics &diagnostics, ModuleHealth &health);
// A port without a module, and a port whose request failed (`reason` says why).
void korvel_NoModuleHealth(ModuleHealth &health);
void korvel_ErrorHealth(ModuleHealth &health, const char *reason);

// The verdict's lines: health, reason, then the weakest lane's Rx and Tx power and their
// margins to the low alarm and warning thresholds.
void korvel_PrintVerdict(const ModuleDiagnostics &diagnostics, const ModuleHealth &health,
                         FieldSink &sink);

// What the diagnostics command prints after its header: the verdict, then the report form
// of the lines, every colon in one column. `health` is filled as well.
void korvel_PrintDiagnosticsReport(const ModuleDiagnostics &diagnostics, ModuleHealth &health,
                                   ModulePrinter print = korvel_Print);

#endif
