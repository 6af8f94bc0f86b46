// SFF-8636 diagnostics: monitors and flags in the lower page, what is measured in upper
// page 00h, thresholds in page 03h (image offsets 512 to 639).
#include <stdio.h>
#include <string.h>

#include "module/diagnostics.h"
#include "module/qsfp_decoder.h"

namespace {

constexpr size_t kLanes = 4;
constexpr size_t kLowerPageEnd = 128;

// Lower page.
constexpr size_t kStatus = 2;
constexpr uint8_t kFlatMemory = 0x04;
constexpr size_t kLos = 3;        // Rx bits 0-3, Tx bits 4-7
constexpr size_t kFault = 4;      // Tx bits 0-3
constexpr size_t kLol = 5;        // Rx bits 0-3, Tx bits 4-7
constexpr size_t kTxDisable = 86; // bits 0-3, lane 1 in bit 0
constexpr size_t kRxPower = 34;
constexpr size_t kBias = 42;
constexpr size_t kTxPower = 50;

// Upper page 00h.
constexpr size_t kMonitorTypes = 220;
constexpr uint8_t kTemperatureMonitored = 0x20;
constexpr uint8_t kVoltageMonitored = 0x10;
constexpr uint8_t kAveragePower = 0x08;
constexpr uint8_t kTxPowerMeasured = 0x04;

// Page 03h byte N lies at image offset 512 + N - 128.
constexpr size_t kPage03 = 512;
constexpr size_t kPage03End = 640;
constexpr size_t korvel_Page03(size_t byte) {
    return kPage03 + byte - 128;
}
constexpr DiagThresholdRow kThresholds[] = {
    {&ModuleDiagnostics::temperatureLimits, korvel_Page03(128)},
    {&ModuleDiagnostics::voltageLimits, korvel_Page03(144)},
    {&ModuleDiagnostics::rxPowerLimits, korvel_Page03(176)},
    {&ModuleDiagnostics::txBiasLimits, korvel_Page03(184)},
    {&ModuleDiagnostics::txPowerLimits, korvel_Page03(192)},
};

// The lower page's flag bytes: the module's in the high nibble of one byte, a lane's in a
// nibble from `at` on, lane 1 in the high nibble of the first.
struct FlagNibbles {
    DiagFlagsField field;
    size_t at;
};
constexpr FlagNibbles kFlagNibbles[] = {
    {{&ModuleDiagnostics::temperatureFlags, nullptr}, 6},
    {{&ModuleDiagnostics::voltageFlags, nullptr}, 7},
    {{nullptr, &DiagChannel::rxPowerFlags}, 9},
    {{nullptr, &DiagChannel::txBiasFlags}, 11},
    {{nullptr, &DiagChannel::txPowerFlags}, 13},
};

// High alarm, low alarm, high warning, low warning: bits 3 to 0 of a nibble.
DiagFlags korvel_Nibble(unsigned nibble) {
    return DiagFlags{(nibble & 8) != 0, (nibble & 4) != 0, (nibble & 2) != 0, (nibble & 1) != 0};
}

DiagFlags korvel_LaneFlags(const ModuleImage &image, size_t first, size_t lane) {
    const uint8_t byte = image.u8(first + lane / 2);
    return korvel_Nibble(lane % 2 == 0 ? byte >> 4 : byte & 0x0F);
}

DiagBit korvel_LaneBit(const ModuleImage &image, size_t at, unsigned bit) {
    return DiagBit{true, (image.u8(at) >> bit & 1) != 0};
}

} // namespace

void korvel_DecodeQsfpDiagnostics(const ModuleImage &image, ModuleDiagnostics &d) {
    memset(&d, 0, sizeof d);
    d.layout = DiagLayout::kQsfp;
    if (!image.has(0, kLowerPageEnd)) {
        snprintf(d.absentReason, sizeof d.absentReason,
                 "None: the image holds no lower page (%zu bytes)", image.length);
        return;
    }
    // Nothing in SFF-8636 says whether the monitors exist: they are always shown.
    d.available = true;
    const uint8_t types = image.u8(kMonitorTypes);
    d.rxPowerOma = (types & kAveragePower) == 0;
    const bool txPowerMeasured = (types & kTxPowerMeasured) != 0;
    d.temperatureC = {true, korvel_TemperatureC(image.s16(kQsfpTemperature))};
    d.supplyVoltageV = {true, korvel_VoltageV(image.be16(kQsfpSupplyVoltage))};
    d.temperatureUndeclared =
        (types & kTemperatureMonitored) == 0 && image.s16(kQsfpTemperature) == 0;
    d.supplyVoltageUndeclared =
        (types & kVoltageMonitored) == 0 && image.be16(kQsfpSupplyVoltage) == 0;
    if (korvel_IsQsfpCopperCable(image)) {
        d.channelsAbsentReason = "None: a copper cable assembly measures no light";
    } else {
        d.channelCount = kLanes;
    }
    for (size_t lane = 0; lane < d.channelCount; ++lane) {
        DiagChannel &c = d.channels[lane];
        c.txBiasMa = {true, korvel_BiasMa(image.be16(kBias + 2 * lane))};
        c.txPowerMw = {txPowerMeasured,
                       txPowerMeasured ? korvel_PowerMw(image.be16(kTxPower + 2 * lane)) : 0.0};
        c.rxPowerMw = {true, korvel_PowerMw(image.be16(kRxPower + 2 * lane))};
        const unsigned bit = static_cast<unsigned>(lane);
        c.rxLos = korvel_LaneBit(image, kLos, bit);
        c.txLos = korvel_LaneBit(image, kLos, bit + 4);
        c.txFault = korvel_LaneBit(image, kFault, bit);
        c.rxLol = korvel_LaneBit(image, kLol, bit);
        c.txLol = korvel_LaneBit(image, kLol, bit + 4);
        c.txDisabled = korvel_LaneBit(image, kTxDisable, bit).set;
        if (c.txDisabled) {
            d.txDisabledBy = "Tx disable";
        }
    }

    if ((image.u8(kStatus) & kFlatMemory) != 0) {
        snprintf(d.limitsAbsentReason, sizeof d.limitsAbsentReason,
                 "Not shown: flat memory, no page 03h");
        return;
    }
    if (!image.has(kPage03, kPage03End - kPage03)) {
        snprintf(d.limitsAbsentReason, sizeof d.limitsAbsentReason,
                 "Not shown: the image holds no page 03h (%zu bytes)", image.length);
        return;
    }
    korvel_ReadThresholds(image, kThresholds, d);
    d.hasFlags = true;
    for (const FlagNibbles &f : kFlagNibbles) {
        if (f.field.module != nullptr) {
            korvel_FlagsOf(d, f.field, 0) = korvel_Nibble(image.u8(f.at) >> 4);
        }
        for (size_t lane = 0; f.field.lane != nullptr && lane < d.channelCount; ++lane) {
            korvel_FlagsOf(d, f.field, lane) = korvel_LaneFlags(image, f.at, lane);
        }
    }
}
