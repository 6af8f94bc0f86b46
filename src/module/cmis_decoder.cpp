/*
 * Decodes the memory image of a CMIS module in two ways: into a ModuleDiagnostics for code that
 * needs numbers, and into labelled lines for a FieldSink. Both work out which pages the image
 * carries and read an upper page only when it is there. The printing path takes identity and
 * capability fields straight from the image, then runs the diagnostics decoder and prints
 * thresholds and lane readings from its result, so both outputs agree on scaling and absent
 * values. Constant tables tie flag bits and threshold blocks to their names or members.
 */
#include "module/cmis_decoder.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "module/cmis_tables.h"
#include "module/code_tables.h"
#include "module/module_fields.h"

namespace {

// Lower page.
constexpr size_t kIdentifier = 0;
constexpr size_t kRevision = 1;
constexpr size_t kCharacteristics = 2;
constexpr uint8_t kFlatMemory = 0x80;
constexpr size_t kModuleState = 3; // bits 3-1
constexpr uint8_t kModuleLowPower = 1;
constexpr uint8_t kDataPathDeactivated = 1;
constexpr size_t kTemperature = 14;
constexpr size_t kVoltage = 16;
constexpr size_t kFirmware = 39;
constexpr size_t kMediaType = 85;
constexpr size_t kApplications = 86;
constexpr size_t kMaxApplications = 8; // in the lower page; four bytes each
constexpr uint8_t kEndOfApplications = 0xFF;
constexpr size_t kMaxLanes = 8;

// The image offset of byte N (128 to 255) of an upper page.
constexpr size_t korvel_At(size_t page, size_t byte) {
    // Adding first keeps the unsigned arithmetic from wrapping; byte 128 lands on the page's own
    // offset and byte 255 on that offset + 127.
    return page + byte - 128;
}

// Page 00h.
constexpr VendorBlock kVendor = {korvel_At(kCmisPage00, 129),
                                 korvel_At(kCmisPage00, 145),
                                 korvel_At(kCmisPage00, 148),
                                 korvel_At(kCmisPage00, 164),
                                 2,
                                 korvel_At(kCmisPage00, 166),
                                 korvel_At(kCmisPage00, 182),
                                 false};
// The plain constants from here on are byte numbers on their page and need korvel_At with the
// right page; the lower page's constants and kVendor hold image offsets already.
constexpr size_t kClei = 190;
constexpr size_t kPowerClass = 200; // bits 7-5
constexpr size_t kMaxPower = 201;   // 0.25 W
constexpr size_t kCableLength = 202;
constexpr size_t kConnector = 203;
constexpr size_t kMediaTechnology = 212;
constexpr size_t kPage00CheckCode = 222;

// Page 01h.
constexpr size_t kHardware = 130;
constexpr size_t kLengthSmf = 132;
constexpr size_t kLengthOm5 = 133;
constexpr size_t kLengthOm4 = 134;
constexpr size_t kLengthOm3 = 135;
constexpr size_t kLengthOm2 = 136;
constexpr size_t kWavelength = 138;
constexpr size_t kTolerance = 140;
constexpr size_t kMonitorTypes = 151;
constexpr uint8_t kAveragePower = 0x10;
constexpr size_t kModuleMonitors = 159;
constexpr size_t kLaneMonitors = 160;
constexpr uint8_t kBiasMonitor = 0x01;
constexpr uint8_t kTxPowerMonitor = 0x02;
constexpr uint8_t kRxPowerMonitor = 0x04;
// Shared by pages 01h and 02h; page 00h keeps its code at byte 222.
constexpr size_t kPageCheckCode = 255;

// Page 02h, in the order the decoder prints them.
constexpr DiagThresholdRow kThresholds[] = {
    {&ModuleDiagnostics::temperatureLimits, korvel_At(kCmisPage02, 128)},
    {&ModuleDiagnostics::voltageLimits, korvel_At(kCmisPage02, 136)},
    {&ModuleDiagnostics::txPowerLimits, korvel_At(kCmisPage02, 176)},
    {&ModuleDiagnostics::txBiasLimits, korvel_At(kCmisPage02, 184)},
    {&ModuleDiagnostics::rxPowerLimits, korvel_At(kCmisPage02, 192)},
};

// Page 10h.
constexpr size_t kTxDisable = 130; // a bit per lane, lane 1 in bit 0

// Page 11h.
constexpr size_t kDataPathStates = 128; // a nibble per lane, lane 1 in bits 3-0
// Each reading takes two bytes per lane for eight lanes, so the blocks adjoin: 154 + 16 = 170 and
// 170 + 16 = 186.
constexpr size_t kTxPower = 154;
constexpr size_t kBias = 170;
constexpr size_t kRxPower = 186;

// One bit per lane in one byte of page 11h, and the lane's state bit or flag it fills, if
// any.
struct LaneFlag {
    size_t byte;
    const char *name;
    // A row sets either this or the pair below; one with neither, such as byte 138, is only named
    // in the printed lane flags.
    DiagBit DiagChannel::*state;
    // The reading's flag set, then the one bool inside it. Only `flags` is tested for null, so a
    // row gives both or neither.
    DiagFlags DiagChannel::*flags;
    bool DiagFlags::*flag;
};
constexpr LaneFlag kLaneFlags[] = {
    {135, "Tx fault", &DiagChannel::txFault, nullptr, nullptr},
    {136, "Tx loss of signal", &DiagChannel::txLos, nullptr, nullptr},
    {137, "Tx loss of lock", &DiagChannel::txLol, nullptr, nullptr},
    {138, "Tx adaptive equalization fault", nullptr, nullptr, nullptr},
    {139, "Tx power high alarm", nullptr, &DiagChannel::txPowerFlags, &DiagFlags::highAlarm},
    {140, "Tx power low alarm", nullptr, &DiagChannel::txPowerFlags, &DiagFlags::lowAlarm},
    {141, "Tx power high warning", nullptr, &DiagChannel::txPowerFlags, &DiagFlags::highWarning},
    {142, "Tx power low warning", nullptr, &DiagChannel::txPowerFlags, &DiagFlags::lowWarning},
    {143, "Tx bias high alarm", nullptr, &DiagChannel::txBiasFlags, &DiagFlags::highAlarm},
    {144, "Tx bias low alarm", nullptr, &DiagChannel::txBiasFlags, &DiagFlags::lowAlarm},
    {145, "Tx bias high warning", nullptr, &DiagChannel::txBiasFlags, &DiagFlags::highWarning},
    {146, "Tx bias low warning", nullptr, &DiagChannel::txBiasFlags, &DiagFlags::lowWarning},
    {147, "Rx loss of signal", &DiagChannel::rxLos, nullptr, nullptr},
    {148, "Rx loss of lock", &DiagChannel::rxLol, nullptr, nullptr},
    {149, "Rx power high alarm", nullptr, &DiagChannel::rxPowerFlags, &DiagFlags::highAlarm},
    {150, "Rx power low alarm", nullptr, &DiagChannel::rxPowerFlags, &DiagFlags::lowAlarm},
    {151, "Rx power high warning", nullptr, &DiagChannel::rxPowerFlags, &DiagFlags::highWarning},
    {152, "Rx power low warning", nullptr, &DiagChannel::rxPowerFlags, &DiagFlags::lowWarning},
};

// One bit of the lower page's module flags, and the temperature or voltage flag it fills.
struct ModuleFlag {
    size_t byte;
    uint8_t mask;
    const char *name;
    // Null for the state change and the firmware faults, which are printed but not stored by the
    // diagnostics decoder.
    DiagFlags ModuleDiagnostics::*flags;
    bool DiagFlags::*flag;
};
// Byte 9 holds temperature in its low nibble and voltage in its high one: 0x21 reads as
// "Temperature high alarm, Voltage low alarm".
constexpr ModuleFlag kModuleFlagBits[] = {
    {8, 0x01, "Module state changed", nullptr, nullptr},
    {8, 0x02, "Module firmware fault", nullptr, nullptr},
    {8, 0x04, "Data path firmware fault", nullptr, nullptr},
    {9, 0x01, "Temperature high alarm", &ModuleDiagnostics::temperatureFlags,
     &DiagFlags::highAlarm},
    {9, 0x02, "Temperature low alarm", &ModuleDiagnostics::temperatureFlags, &DiagFlags::lowAlarm},
    {9, 0x04, "Temperature high warning", &ModuleDiagnostics::temperatureFlags,
     &DiagFlags::highWarning},
    {9, 0x08, "Temperature low warning", &ModuleDiagnostics::temperatureFlags,
     &DiagFlags::lowWarning},
    {9, 0x10, "Voltage high alarm", &ModuleDiagnostics::voltageFlags, &DiagFlags::highAlarm},
    {9, 0x20, "Voltage low alarm", &ModuleDiagnostics::voltageFlags, &DiagFlags::lowAlarm},
    {9, 0x40, "Voltage high warning", &ModuleDiagnostics::voltageFlags, &DiagFlags::highWarning},
    {9, 0x80, "Voltage low warning", &ModuleDiagnostics::voltageFlags, &DiagFlags::lowWarning},
};

// Page 01h byte 160 bits 4-3: what a Tx bias reading is multiplied by; 0 for reserved.
constexpr unsigned kBiasScales[] = {1, 2, 4, 0};

// Which upper pages the image carries: a flat module has page 00h only.
struct Pages {
    bool flat;
    bool page00;
    bool page01;
    bool page02;
    bool page10;
    bool page11;
};

Pages korvel_Pages(const ModuleImage &image) {
    // The flat bit wins over the image's length: a long image of a flat module still counts as
    // having no page past 00h.
    const bool flat = (image.u8(kCharacteristics) & kFlatMemory) != 0;
    // A page counts only when all its 128 bytes are there; a partly read page is treated as
    // absent.
    auto carries = [&image](size_t page) { return image.has(page, 128); };
    // Filled by position, so this order has to follow the members of Pages.
    return Pages{flat,
                 carries(kCmisPage00),
                 !flat && carries(kCmisPage01),
                 !flat && carries(kCmisPage02),
                 !flat && carries(kCmisPage10),
                 !flat && carries(kCmisPage11)};
}

unsigned korvel_BiasScale(const ModuleImage &image, const Pages &pages) {
    if (!pages.page01) {
        return 1;
    }
    // Byte 160 = 0x17 has 2 in bits 4-3, which gives 4; a 3 there gives 0, which callers have to
    // treat as no value rather than multiply by.
    return kBiasScales[(image.u8(korvel_At(kCmisPage01, kLaneMonitors)) >> 3) & 0x03];
}

// The media lanes of the first application, or every lane where it names none that fit.
size_t korvel_MediaLanes(const ModuleImage &image) {
    // The low nibble counts media lanes, the high one host lanes: 0x84 gives 4.
    const size_t lanes = image.u8(kApplications + 2) & 0x0F;
    // The result stays within 1 to 8 even for a nibble of 0 or 9 to 15, so a lane index fits the
    // one-byte lane masks.
    return lanes >= 1 && lanes <= kMaxLanes ? lanes : kMaxLanes;
}

// The low eight bits of the sum of bytes first to last.
uint8_t korvel_Sum(const ModuleImage &image, size_t first, size_t last) {
    unsigned sum = 0;
    // Inclusive: `last` is the final byte before the stored code, which must stay out of its own
    // sum.
    for (size_t at = first; at <= last; ++at) {
        sum += image.u8(at);
    }
    return static_cast<uint8_t>(sum);
}

void korvel_PrintCheckCode(const ModuleImage &image, const char *label, size_t first, size_t last,
                           size_t at, const FieldWriter &out) {
    const uint8_t stored = image.u8(at);
    const uint8_t computed = korvel_Sum(image, first, last);
    if (stored == computed) {
        out.format(label, "0x%02x (verified)", stored);
    } else {
        out.format(label, "0x%02x (does not match, computed 0x%02x)", stored, computed);
    }
}

void korvel_PrintAbsent(const char *label, const ModuleImage &image, const Pages &pages,
                        const FieldWriter &out) {
    // Checked first because a flat module lacks the pages past 00h however long its image is, and
    // the length would explain nothing.
    if (pages.flat) {
        out.text(label, "Absent: flat memory");
    } else {
        out.format(label, "Absent: the image ends at %zu bytes", image.length);
    }
}

// The names of the set flags, comma-separated, into the scratch text; "None" for none.
class NameList {
  public:
    void add(const char *name) {
        const size_t used = strlen(text_);
        // The space left shrinks with each name, so a list that outgrows the buffer is cut and
        // stays terminated.
        snprintf(text_ + used, sizeof text_ - used, "%s%s", used == 0 ? "" : ", ", name);
    }
    const char *text() const { return text_[0] == '\0' ? "None" : text_; }

  private:
    // Starts zeroed; add() finds the end with strlen and needs a terminator from the first call.
    char text_[kScratchSize] = {};
};

void korvel_PrintLowerPage(const ModuleImage &image, const FieldWriter &out) {
    const uint8_t identifier = image.u8(kIdentifier);
    out.code("Identifier", "identifier", identifier, korvel_GetCmisIdentifierName(identifier));
    const uint8_t revision = image.u8(kRevision);
    out.format("CMIS revision", "0x%02x (%u.%u)", revision, revision >> 4, revision & 0x0Fu);
    out.text("Memory model", (image.u8(kCharacteristics) & kFlatMemory) != 0 ? "Flat" : "Paged");
    const uint8_t state = static_cast<uint8_t>((image.u8(kModuleState) >> 1) & 0x07);
    out.code("Module state", state, korvel_GetModuleStateName(state));
    out.format("Module firmware revision", "%u.%u", image.u8(kFirmware), image.u8(kFirmware + 1));
    NameList flags;
    for (const ModuleFlag &f : kModuleFlagBits) {
        if ((image.u8(f.byte) & f.mask) != 0) {
            flags.add(f.name);
        }
    }
    out.text("Module flags", flags.text());
    char reading[kScratchSize];
    korvel_FormatReading(reading, DiagUnit::kCelsius, korvel_TemperatureC(image.s16(kTemperature)));
    out.text("Module temperature", reading);
    korvel_FormatReading(reading, DiagUnit::kVolt, korvel_VoltageV(image.be16(kVoltage)));
    out.text("Module voltage", reading);
    // Kept for the applications below, where a media interface code is looked up together with the
    // media type.
    const uint8_t mediaType = image.u8(kMediaType);
    out.code("Media type", mediaType, korvel_GetMediaTypeName(mediaType));

    char label[64];
    for (size_t i = 0; i < kMaxApplications; ++i) {
        // An entry is host interface, media interface, lane counts, host lane assignment. The
        // third one, i = 2, starts at 86 + 8 = 94.
        const size_t at = kApplications + 4 * i;
        const uint8_t host = image.u8(at);
        if (host == kEndOfApplications) {
            break;
        }
        const uint8_t media = image.u8(at + 1);
        const uint8_t lanes = image.u8(at + 2);
        snprintf(label, sizeof label, "Application %zu", i + 1);
        out.format(label, "0x%02x (%s) / 0x%02x (%s)", host, korvel_GetHostInterfaceName(host),
                   media, korvel_GetMediaInterfaceName(mediaType, media));
        snprintf(label, sizeof label, "Application %zu lanes", i + 1);
        // Four bits reach 15 while the decoder handles at most 8 lanes, so a larger count is
        // marked instead of being dropped.
        const unsigned hostLanes = lanes >> 4;
        const unsigned mediaLanes = lanes & 0x0Fu;
        out.format(label, "host %u%s, media %u%s", hostLanes,
                   hostLanes > kMaxLanes ? " (more than 8)" : "", mediaLanes,
                   mediaLanes > kMaxLanes ? " (more than 8)" : "");
        snprintf(label, sizeof label, "Application %zu host lane assignment", i + 1);
        out.format(label, "0x%02x", image.u8(at + 3));
    }
}

void korvel_PrintPage00(const ModuleImage &image, const FieldWriter &out) {
    auto at = [](size_t byte) { return korvel_At(kCmisPage00, byte); };
    korvel_PrintVendor(image, kVendor, out);
    korvel_PrintVendorSerial(image, kVendor, out);
    out.textField("CLEI code", image, at(kClei), 10);
    // The three bits hold the class less one: 0x00 is class 1 and 0xE0 is class 8.
    out.format("Power class", "%u", (image.u8(at(kPowerClass)) >> 5) + 1u);
    out.format("Max power", "%.2fW", image.u8(at(kMaxPower)) * 0.25);
    const ScaledLength length = korvel_ScaledLength(image.u8(at(kCableLength)));
    if (length.tenths) {
        out.format("Cable assembly length", "%.1fm", length.value);
    } else {
        out.format("Cable assembly length", "%um", static_cast<unsigned>(length.value));
    }
    const uint8_t connector = image.u8(at(kConnector));
    out.code("Connector", connector, korvel_GetConnectorName(connector));
    const uint8_t technology = image.u8(at(kMediaTechnology));
    out.code("Media interface technology", technology, korvel_GetMediaTechnologyName(technology));
    korvel_PrintCheckCode(image, "Page 00h check code", at(128), at(221), at(kPage00CheckCode),
                          out);
}

void korvel_PrintPage01(const ModuleImage &image, const FieldWriter &out) {
    auto at = [](size_t byte) { return korvel_At(kCmisPage01, byte); };
    out.format("Hardware revision", "%u.%u", image.u8(at(kHardware)), image.u8(at(kHardware) + 1));
    const uint8_t smf = image.u8(at(kLengthSmf));
    // The top two bits choose the unit and the low six count it: 0x14 is 20 x 0.1 = 2.0km, 0x4A is
    // 10km. The two other multipliers are shown raw instead of as a guessed length.
    switch (smf >> 6) {
    case 0:
        out.format("Length (SMF)", "%.1fkm", (smf & 0x3Fu) * 0.1);
        break;
    case 1:
        out.format("Length (SMF)", "%ukm", smf & 0x3Fu);
        break;
    default:
        out.format("Length (SMF)", "0x%02x (reserved multiplier)", smf);
        break;
    }
    // OM5, OM4 and OM3 count in steps of 2 m, OM2 in steps of 1 m: a byte of 50 is 100m for the
    // first three and 50m for the last.
    out.format("Length (OM5)", "%um", image.u8(at(kLengthOm5)) * 2u);
    out.format("Length (OM4)", "%um", image.u8(at(kLengthOm4)) * 2u);
    out.format("Length (OM3)", "%um", image.u8(at(kLengthOm3)) * 2u);
    out.format("Length (OM2)", "%um", image.u8(at(kLengthOm2)));
    // Steps of 0.05 nm for the wavelength, 26200 being 1310.00nm, and of 0.005 nm for the
    // tolerance, 1300 being 6.500nm.
    out.format("Nominal wavelength", "%.2fnm", image.be16(at(kWavelength)) / 20.0);
    out.format("Wavelength tolerance", "%.3fnm", image.be16(at(kTolerance)) / 200.0);
    NameList monitors;
    const uint8_t module = image.u8(at(kModuleMonitors));
    const uint8_t lanes = image.u8(at(kLaneMonitors));
    const struct {
        uint8_t byte;
        uint8_t mask;
        const char *name;
    } kinds[] = {{module, 0x01, "Temperature"},
                 {module, 0x02, "Voltage"},
                 {lanes, kBiasMonitor, "Tx bias"},
                 {lanes, kTxPowerMonitor, "Tx power"},
                 {lanes, kRxPowerMonitor, "Rx power"}};
    for (const auto &k : kinds) {
        if ((k.byte & k.mask) != 0) {
            monitors.add(k.name);
        }
    }
    out.text("Implemented monitors", monitors.text());
    // The same bits korvel_BiasScale reads; a reserved value gets its own text here, while the
    // diagnostics leave the bias without a value.
    const unsigned scale = kBiasScales[(lanes >> 3) & 0x03];
    if (scale == 0) {
        out.text("Tx bias scale", "Reserved (bits 4-3 = 3)");
    } else {
        out.format("Tx bias scale", "x%u", scale);
    }
    out.text("Rx power measurement",
             (image.u8(at(kMonitorTypes)) & kAveragePower) != 0 ? "Average" : "OMA");
    korvel_PrintCheckCode(image, "Page 01h check code", at(130), at(254), at(kPageCheckCode), out);
}

bool korvel_LaneBit(const ModuleImage &image, size_t byte, size_t lane) {
    // `lane` counts from zero, and >> binds tighter than &, so the lane's bit reaches bit 0 before
    // the mask applies.
    return (image.u8(korvel_At(kCmisPage11, byte)) >> lane & 1) != 0;
}

uint8_t korvel_DataPathState(const ModuleImage &image, size_t lane) {
    // Two lanes share a byte, the even index in the low nibble: index 5 is byte 128 + 2 = 130,
    // high nibble.
    const uint8_t states = image.u8(korvel_At(kCmisPage11, kDataPathStates) + lane / 2);
    return static_cast<uint8_t>(lane % 2 == 0 ? states & 0x0F : states >> 4);
}

// A module in low power, or whose data paths are all deactivated, carries no traffic: why,
// into `out`, or nothing.
void korvel_OutOfService(const ModuleImage &image, const Pages &pages, size_t lanes,
                         char (&out)[sizeof ModuleDiagnostics::outOfService]) {
    const uint8_t state = static_cast<uint8_t>((image.u8(kModuleState) >> 1) & 0x07);
    // Without page 11h nothing is known of the data paths, so they do not count as deactivated.
    bool deactivated = pages.page11 && lanes > 0;
    // Stops at the first lane in another state: one such lane rules out the data path reason.
    for (size_t lane = 0; deactivated && lane < lanes; ++lane) {
        deactivated = korvel_DataPathState(image, lane) == kDataPathDeactivated;
    }
    const char *dataPath =
        lanes == 1 ? "its data path is deactivated" : "its data paths are all deactivated";
    // Low power comes first and takes the data path reason along when both hold. With neither,
    // `out` is not written, so the caller has to pass it emptied.
    if (state == kModuleLowPower) {
        snprintf(out, sizeof out, "the module is in low power (%s)%s%s",
                 korvel_GetModuleStateName(state), deactivated ? " and " : "",
                 deactivated ? dataPath : "");
    } else if (deactivated) {
        snprintf(out, sizeof out, "%s", dataPath);
    }
}

// The bias thresholds are scaled as the bias readings are.
double korvel_ScaleBias(const void *context, DiagThresholds ModuleDiagnostics::*limits,
                        double raw) {
    // `context` is the address of the decoder's double scale, applied to the bias limits alone.
    // NaN carries through the product, so a reserved scale gives NaN limits.
    return limits == &ModuleDiagnostics::txBiasLimits ? raw * *static_cast<const double *>(context)
                                                      : raw;
}

} // namespace

void korvel_DecodeCmisDiagnostics(const ModuleImage &image, ModuleDiagnostics &d) {
    // Whatever is not set below stays zero, false or null, and nothing is left from an earlier
    // module when the struct is reused.
    memset(&d, 0, sizeof d);
    d.layout = DiagLayout::kCmis;
    // The lower page is the least there has to be; without it `available` stays false and only the
    // layout and the reason are set.
    if (!image.has(0, 128)) {
        snprintf(d.absentReason, sizeof d.absentReason,
                 "None: the image holds no lower page (%zu bytes)", image.length);
        return;
    }
    const Pages pages = korvel_Pages(image);
    d.available = true;
    // With no page 01h to say which monitors exist, 0xFF takes Tx bias, Tx power and Rx power as
    // implemented.
    const uint8_t laneMonitors =
        pages.page01 ? image.u8(korvel_At(kCmisPage01, kLaneMonitors)) : 0xFF;
    // A clear bit means OMA, but only if page 01h is there to say so; otherwise the flag stays
    // false.
    d.rxPowerOma =
        pages.page01 && (image.u8(korvel_At(kCmisPage01, kMonitorTypes)) & kAveragePower) == 0;
    // A reserved bias scale leaves the bias readings and thresholds without a value.
    const unsigned biasScale = korvel_BiasScale(image, pages);
    // NaN rather than 0, which would turn the bias thresholds into plausible limits of 0 mA.
    const double scale = biasScale != 0 ? biasScale : NAN;
    d.temperatureC = {true, korvel_TemperatureC(image.s16(kTemperature))};
    d.supplyVoltageV = {true, korvel_VoltageV(image.be16(kVoltage))};
    d.hasFlags = true;
    for (const ModuleFlag &f : kModuleFlagBits) {
        // Rows without a target have null member pointers, which must not be followed.
        if (f.flags != nullptr) {
            d.*f.flags.*f.flag = (image.u8(f.byte) & f.mask) != 0;
        }
    }
    if (pages.page02) {
        korvel_ReadThresholds(image, kThresholds, d, korvel_ScaleBias, &scale);
    }
    // Comes before the page 11h check, so that low power is reported for a module without lane
    // data too.
    korvel_OutOfService(image, pages, korvel_MediaLanes(image), d.outOfService);
    if (!pages.page11) {
        d.channelsAbsentReason = "None: the image holds no page 11h";
        return;
    }
    d.channelCount = korvel_MediaLanes(image);
    for (size_t lane = 0; lane < d.channelCount; ++lane) {
        DiagChannel &c = d.channels[lane];
        // Offset of the lane's two-byte reading within a block: index 2 reads Tx power from byte
        // 154 + 4 = 158.
        const size_t two = 2 * lane;
        // The bias needs both an implemented monitor and a known scale; the powers need the
        // monitor alone.
        const bool bias = (laneMonitors & kBiasMonitor) != 0 && biasScale != 0;
        const bool tx = (laneMonitors & kTxPowerMonitor) != 0;
        const bool rx = (laneMonitors & kRxPowerMonitor) != 0;
        c.txBiasMa = {bias,
                      bias ? korvel_BiasMa(image.be16(korvel_At(kCmisPage11, kBias) + two)) * scale
                           : 0.0};
        c.txPowerMw = {tx, tx ? korvel_PowerMw(image.be16(korvel_At(kCmisPage11, kTxPower) + two))
                              : 0.0};
        c.rxPowerMw = {rx, rx ? korvel_PowerMw(image.be16(korvel_At(kCmisPage11, kRxPower) + two))
                              : 0.0};
        if (pages.page10 && (image.u8(korvel_At(kCmisPage10, kTxDisable)) >> lane & 1) != 0) {
            c.txDisabled = true;
            d.txDisabledBy = "Tx disable";
        }
        for (const LaneFlag &f : kLaneFlags) {
            const bool set = korvel_LaneBit(image, f.byte, lane);
            if (f.state != nullptr) {
                // The first value marks the bit as read, so a clear bit differs from the zeroed
                // state of a lane never filled.
                c.*f.state = {true, set};
            } else if (f.flags != nullptr) {
                c.*f.flags.*f.flag = set;
            }
        }
    }
}

void korvel_DecodeCmisModule(const ModuleImage &image, FieldSink &sink) {
    if (image.bytes == nullptr) {
        sink.missingInput();
        return;
    }
    char scratch[kScratchSize];
    const FieldWriter out(sink, scratch);
    const Pages pages = korvel_Pages(image);
    korvel_PrintLowerPage(image, out);
    if (pages.page00) {
        korvel_PrintPage00(image, out);
    } else {
        // Not korvel_PrintAbsent: a flat module has page 00h as well, so only a short image
        // explains its absence.
        out.format("Page 00h", "Absent: the image ends at %zu bytes", image.length);
    }
    if (pages.page01) {
        korvel_PrintPage01(image, out);
    } else {
        korvel_PrintAbsent("Page 01h", image, pages, out);
    }

    // Static, so one decode at a time: a second one running alongside would overwrite these
    // values. The decoder clears it on each call.
    static ModuleDiagnostics s_diagnostics;
    korvel_DecodeCmisDiagnostics(image, s_diagnostics);
    const ModuleDiagnostics &d = s_diagnostics;
    if (pages.page02) {
        for (const DiagThresholdRow &row : kThresholds) {
            korvel_PrintThresholds(d, row.limits, sink);
        }
        korvel_PrintCheckCode(image, "Page 02h check code", korvel_At(kCmisPage02, 128),
                              korvel_At(kCmisPage02, 254), korvel_At(kCmisPage02, kPageCheckCode),
                              out);
    } else {
        korvel_PrintAbsent("Page 02h", image, pages, out);
    }
    if (pages.page10) {
        out.text("Page 10h", "Present (lane controls, not decoded)");
    } else {
        korvel_PrintAbsent("Page 10h", image, pages, out);
    }
    if (!pages.page11) {
        korvel_PrintAbsent("Page 11h", image, pages, out);
        return;
    }
    char label[96];
    // Lane by lane, unlike the diagnostics' lines.
    constexpr DiagValue DiagChannel::*kLaneReadings[] = {
        &DiagChannel::txPowerMw, &DiagChannel::txBiasMa, &DiagChannel::rxPowerMw};
    for (size_t lane = 0; lane < d.channelCount; ++lane) {
        for (DiagValue DiagChannel::*reading : kLaneReadings) {
            korvel_PrintReading(d, reading, lane, sink);
        }
        const uint8_t state = korvel_DataPathState(image, lane);
        snprintf(label, sizeof label, "Data path state (Channel %zu)", lane + 1);
        out.code(label, state, korvel_GetDataPathStateName(state));
        NameList flags;
        for (const LaneFlag &f : kLaneFlags) {
            // Read from the image rather than from `d`, which does not receive the bits that have
            // no target in the table.
            if (korvel_LaneBit(image, f.byte, lane)) {
                flags.add(f.name);
            }
        }
        snprintf(label, sizeof label, "Lane flags (Channel %zu)", lane + 1);
        out.text(label, flags.text());
    }
}
