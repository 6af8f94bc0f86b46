// SFF-8472 diagnostics: A0h says whether and how the module monitors itself; A2h (image
// offsets 256 to 511) holds the thresholds, calibration constants, readings and flags.
#include <stdio.h>
#include <string.h>

#include "module/diagnostics.h"

namespace {

// A0h.
constexpr size_t kDiagnosticType = 92;
constexpr uint8_t kDdmImplemented = 0x40;
constexpr uint8_t kExternallyCalibrated = 0x10;
constexpr uint8_t kAveragePower = 0x08;
constexpr size_t kEnhancedOptions = 93;
constexpr uint8_t kAlarmFlagsImplemented = 0x80;

// A2h, as image offsets.
constexpr size_t kA2 = 256;
constexpr size_t kA2End = kA2 + 256;
constexpr size_t kRxPower4 = kA2 + 56; // Rx_PWR(4) to Rx_PWR(0), four bytes each
constexpr size_t kBiasSlope = kA2 + 76;
constexpr size_t kTxPowerSlope = kA2 + 80;
constexpr size_t kTemperatureSlope = kA2 + 84;
constexpr size_t kVoltageSlope = kA2 + 88;
constexpr size_t kTemperature = kA2 + 96;
constexpr size_t kVoltage = kA2 + 98;
constexpr size_t kBias = kA2 + 100;
constexpr size_t kTxPower = kA2 + 102;
constexpr size_t kRxPower = kA2 + 104;
constexpr size_t kStatus = kA2 + 110;
constexpr uint8_t kTxDisablePin = 0x80; // the state of the TX_DISABLE input
constexpr uint8_t kSoftTxDisable = 0x40;
constexpr uint8_t kTxFault = 0x04;
constexpr uint8_t kRxLos = 0x02;
constexpr size_t kAlarms = kA2 + 112;
constexpr size_t kWarnings = kA2 + 116;
constexpr size_t kA2Read = kWarnings + 2; // the end of what is read of A2h

constexpr DiagThresholdRow kThresholds[] = {
    {&ModuleDiagnostics::temperatureLimits, kA2 + 0}, {&ModuleDiagnostics::voltageLimits, kA2 + 8},
    {&ModuleDiagnostics::txBiasLimits, kA2 + 16},     {&ModuleDiagnostics::txPowerLimits, kA2 + 24},
    {&ModuleDiagnostics::rxPowerLimits, kA2 + 32},
};

// The flag bits of one quantity in the alarm (and the same in the warning) bytes: the
// high bit in the byte at `offset`, the low bit just below it.
struct FlagBits {
    DiagFlagsField field;
    size_t offset; // 0 or 1 from the first alarm or warning byte
    uint8_t high;
};
constexpr FlagBits kFlagBits[] = {
    {{&ModuleDiagnostics::temperatureFlags, nullptr}, 0, 0x80},
    {{&ModuleDiagnostics::voltageFlags, nullptr}, 0, 0x20},
    {{nullptr, &DiagChannel::txBiasFlags}, 0, 0x08},
    {{nullptr, &DiagChannel::txPowerFlags}, 0, 0x02},
    {{nullptr, &DiagChannel::rxPowerFlags}, 1, 0x80},
};

// A reading's conversion to its unit: slope and offset under external calibration, as
// stored at `slope` (unsigned 8.8 fixed point) and `slope + 2` (signed).
struct Linear {
    double slope;
    double offset;
};

// Rx power under external calibration: a polynomial of the raw reading.
struct Polynomial {
    double coefficient[5]; // of raw^0 to raw^4
};

float korvel_Float(const ModuleImage &image, size_t at) {
    const uint32_t bits = image.be32(at);
    float value;
    static_assert(sizeof value == sizeof bits, "IEEE-754 single precision");
    memcpy(&value, &bits, sizeof value);
    return value;
}

Linear korvel_Linear(const ModuleImage &image, size_t slope, bool external) {
    if (!external) {
        return Linear{1.0, 0.0};
    }
    return Linear{image.be16(slope) / 256.0, static_cast<double>(image.s16(slope + 2))};
}

Polynomial korvel_RxPolynomial(const ModuleImage &image, bool external) {
    Polynomial p{{0.0, 1.0, 0.0, 0.0, 0.0}};
    if (external) {
        for (size_t power = 0; power < 5; ++power) {
            p.coefficient[power] = korvel_Float(image, kRxPower4 + 4 * (4 - power));
        }
    }
    return p;
}

double korvel_Apply(const Linear &l, double raw) {
    return l.slope * raw + l.offset;
}

double korvel_Apply(const Polynomial &p, double raw) {
    double result = 0.0;
    for (size_t power = 5; power-- > 0;) {
        result = result * raw + p.coefficient[power];
    }
    return result;
}

// Every quantity's calibration under external calibration (else the identity).
struct Calibrations {
    Linear temperature;
    Linear voltage;
    Linear bias;
    Linear txPower;
    Polynomial rxPower;
};

double korvel_Calibrate(const void *context, DiagThresholds ModuleDiagnostics::*limits,
                        double raw) {
    const Calibrations &c = *static_cast<const Calibrations *>(context);
    if (limits == &ModuleDiagnostics::rxPowerLimits) {
        return korvel_Apply(c.rxPower, raw);
    }
    const Linear &l = limits == &ModuleDiagnostics::temperatureLimits ? c.temperature
                      : limits == &ModuleDiagnostics::voltageLimits   ? c.voltage
                      : limits == &ModuleDiagnostics::txBiasLimits    ? c.bias
                                                                      : c.txPower;
    return korvel_Apply(l, raw);
}

DiagFlags korvel_Flags(const ModuleImage &image, const FlagBits &bits) {
    const uint8_t alarms = image.u8(kAlarms + bits.offset);
    const uint8_t warnings = image.u8(kWarnings + bits.offset);
    const uint8_t low = static_cast<uint8_t>(bits.high >> 1);
    return DiagFlags{(alarms & bits.high) != 0, (alarms & low) != 0, (warnings & bits.high) != 0,
                     (warnings & low) != 0};
}

} // namespace

void korvel_DecodeSfpDiagnostics(const ModuleImage &image, ModuleDiagnostics &d) {
    memset(&d, 0, sizeof d);
    d.layout = DiagLayout::kSfp;
    const uint8_t type = image.u8(kDiagnosticType);
    if ((type & kDdmImplemented) == 0) {
        snprintf(d.absentReason, sizeof d.absentReason,
                 "None: digital diagnostic monitoring not implemented");
        return;
    }
    // A page cut short (a truncated paste) still serves when what is read of it is there.
    if (!image.has(kA2, kA2Read - kA2)) {
        if (image.length > kA2) {
            snprintf(d.absentReason, sizeof d.absentReason,
                     "None: the A2h page is incomplete: %zu of its %zu bytes", image.length - kA2,
                     kA2End - kA2);
        } else {
            snprintf(d.absentReason, sizeof d.absentReason,
                     "None: the image holds no A2h page (%zu bytes)", image.length);
        }
        return;
    }
    d.available = true;
    const bool external = (type & kExternallyCalibrated) != 0;
    d.externalCalibration = external;
    d.rxPowerOma = (type & kAveragePower) == 0;

    const Calibrations cal = {
        korvel_Linear(image, kTemperatureSlope, external),
        korvel_Linear(image, kVoltageSlope, external), korvel_Linear(image, kBiasSlope, external),
        korvel_Linear(image, kTxPowerSlope, external), korvel_RxPolynomial(image, external)};

    d.temperatureC = {true,
                      korvel_TemperatureC(korvel_Apply(cal.temperature, image.s16(kTemperature)))};
    d.supplyVoltageV = {true, korvel_VoltageV(korvel_Apply(cal.voltage, image.be16(kVoltage)))};
    d.channelCount = 1;
    DiagChannel &c = d.channels[0];
    c.txBiasMa = {true, korvel_BiasMa(korvel_Apply(cal.bias, image.be16(kBias)))};
    c.txPowerMw = {true, korvel_PowerMw(korvel_Apply(cal.txPower, image.be16(kTxPower)))};
    c.rxPowerMw = {true, korvel_PowerMw(korvel_Apply(cal.rxPower, image.be16(kRxPower)))};
    const uint8_t status = image.u8(kStatus);
    c.rxLos = {true, (status & kRxLos) != 0};
    c.txFault = {true, (status & kTxFault) != 0};
    if ((status & (kTxDisablePin | kSoftTxDisable)) != 0) {
        c.txDisabled = true;
        d.txDisabledBy = (status & kSoftTxDisable) != 0 ? "soft Tx disable" : "the Tx disable pin";
    }

    const bool flags = (image.u8(kEnhancedOptions) & kAlarmFlagsImplemented) != 0;
    d.flagsImplemented = {true, flags};
    if (!flags) {
        return;
    }
    korvel_ReadThresholds(image, kThresholds, d, korvel_Calibrate, &cal);
    d.hasFlags = true;
    for (const FlagBits &bits : kFlagBits) {
        korvel_FlagsOf(d, bits.field, 0) = korvel_Flags(image, bits);
    }
}
