// The verdict on images built byte by byte: a disabled transmitter, a module out of service,
// the lanes a reason names, and a power reading that cannot be.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>

#include "capture.h"
#include "module/cmis_decoder.h"
#include "module/diagnostics.h"
#include "module/module_health.h"
#include "module_fixture.h"

namespace {

constexpr size_t kA2 = 256;
constexpr size_t kPage03 = 512;

// An SFP with flags and every threshold: Tx power 0.1 to 2 mW, Rx power 0.01 to 2 mW, its
// readings within them.
Image sfp() {
    Image image = korvel_TestImage({{0, 0x03}, {92, 0x68}, {93, 0x80}}, 512);
    const unsigned limits[] = {0x5000, 0xF600, 0x4B00, 0xFB00, // temperature
                               36300,  29700,  34650,  31350,  // voltage
                               6000,   500,    5500,   1000,   // bias, 2 uA
                               20000,  1000,   15000,  1500,   // Tx power, 0.1 uW
                               20000,  100,    15000,  200};   // Rx power
    for (size_t i = 0; i < 20; ++i) {
        korvel_TestPut16(image, kA2 + 2 * i, limits[i]);
    }
    korvel_TestPut16(image, kA2 + 96, 0x1403);
    korvel_TestPut16(image, kA2 + 98, 33201);
    korvel_TestPut16(image, kA2 + 100, 3418); // 6.836 mA
    korvel_TestPut16(image, kA2 + 102, 6053); // 0.6053 mW
    korvel_TestPut16(image, kA2 + 104, 5511); // 0.5511 mW
    return image;
}

// Its transmitter dark: no bias, no light, and the low flags that follow.
Image sfpDark(uint8_t status) {
    Image image = sfp();
    korvel_TestPut16(image, kA2 + 100, 0);
    korvel_TestPut16(image, kA2 + 102, 0);
    image[kA2 + 110] = status;
    image[kA2 + 112] = 0x04 | 0x01; // bias low alarm, Tx power low alarm
    image[kA2 + 116] = 0x04 | 0x01;
    return image;
}

// An optical QSFP28 with page 03h: Tx power 0.1 to 2 mW, Rx power 0.005 to 2 mW.
Image qsfp() {
    Image image = korvel_TestImage({{0, 0x11}, {128, 0x11}, {147, 0x40}, {220, 0x0C}}, 640);
    korvel_TestPut16(image, 22, 0x2180);
    korvel_TestPut16(image, 26, 33050);
    for (size_t lane = 0; lane < 4; ++lane) {
        korvel_TestPut16(image, 34 + 2 * lane, 1000 + 100 * lane); // Rx power
        korvel_TestPut16(image, 42 + 2 * lane, 3000 + 500 * lane); // bias
        korvel_TestPut16(image, 50 + 2 * lane, 5000 + 10 * lane);  // Tx power
    }
    korvel_TestPut16(image, kPage03 + 48, 20000); // Rx power high alarm (page byte 176)
    korvel_TestPut16(image, kPage03 + 50, 50);
    korvel_TestPut16(image, kPage03 + 52, 15000);
    korvel_TestPut16(image, kPage03 + 54, 100);
    korvel_TestPut16(image, kPage03 + 64, 20000); // Tx power high alarm (192)
    korvel_TestPut16(image, kPage03 + 66, 1000);  // Tx power low alarm
    korvel_TestPut16(image, kPage03 + 68, 15000);
    korvel_TestPut16(image, kPage03 + 70, 1500);
    return image;
}

// The lanes in `lanes` (bit 0 for lane 1) dark, with their Tx power low alarm and warning.
Image qsfpDark(uint8_t lanes) {
    Image image = qsfp();
    for (size_t lane = 0; lane < 4; ++lane) {
        if ((lanes >> lane & 1) != 0) {
            korvel_TestPut16(image, 42 + 2 * lane, 0);
            korvel_TestPut16(image, 50 + 2 * lane, 0);
            image[13 + lane / 2] |= static_cast<uint8_t>(0x05 << (lane % 2 == 0 ? 4 : 0));
        }
    }
    return image;
}

// A QSFP-DD of four media lanes, monitors on page 01h, in the module and data path states
// given (a nibble per lane for the lanes 1 to 4).
Image cmis(uint8_t moduleState, uint16_t dataPaths) {
    Image image = korvel_TestImage({{0, 0x18},
                                    {1, 0x50},
                                    {3, static_cast<uint8_t>(moduleState << 1)},
                                    {86, 0x11},
                                    {87, 0x10},
                                    {88, 0x84},
                                    {90, 0xFF}},
                                   kCmisImageSize);
    image[kCmisPage01 + 160 - 128] = 0x07; // bias, Tx and Rx power
    image[kCmisPage11] = static_cast<uint8_t>(dataPaths);
    image[kCmisPage11 + 1] = static_cast<uint8_t>(dataPaths >> 8);
    for (size_t lane = 0; lane < 4; ++lane) {
        korvel_TestPut16(image, kCmisPage11 + 154 - 128 + 2 * lane, 5000); // Tx power
        korvel_TestPut16(image, kCmisPage11 + 186 - 128 + 2 * lane, 4000); // Rx power
    }
    return image;
}

enum class Layout { kSfp, kQsfp, kCmis };

struct Judged {
    ModuleHealth health;
    std::string text; // the diagnostics' lines
};

Judged korvel_TestJudge(Layout layout, const Image &image) {
    static ModuleDiagnostics d;
    const ModuleImage view{image.data(), image.size()};
    switch (layout) {
    case Layout::kSfp:
        korvel_DecodeSfpDiagnostics(view, d);
        break;
    case Layout::kQsfp:
        korvel_DecodeQsfpDiagnostics(view, d);
        break;
    case Layout::kCmis:
        korvel_DecodeCmisDiagnostics(view, d);
        break;
    }
    Judged out;
    korvel_AssessModule(d, out.health);
    TextCapture capture;
    TextFieldSink sink;
    ReportLines lines(sink);
    korvel_PrintDiagnostics(d, lines);
    out.text = capture.text();
    return out;
}

const std::string kSfpTxOff =
    " The transmitter is off (soft Tx disable): its low Tx power and bias are not judged.";

TEST(ModuleHealth, VerdictsOnBuiltImages) {
    const struct {
        const char *name;
        Layout layout;
        std::function<Image()> image;
        const char *health;
        std::string reason;
    } cases[] = {
        {"SFP in service", Layout::kSfp, sfp, "OK",
         "Every reading is within its warning thresholds."},
        // A dark transmitter that was not told to be is in alarm; one disabled is not.
        {"SFP transmitter dark", Layout::kSfp, [] { return sfpDark(0x00); }, "ALARM",
         "Laser bias current low alarm is on."},
        {"SFP soft Tx disable", Layout::kSfp, [] { return sfpDark(0x40); }, "OK",
         "Every reading judged is within its warning thresholds." + kSfpTxOff},
        {"SFP Tx disable pin, no flags", Layout::kSfp,
         [] {
             Image image = sfpDark(0x80);
             image[kA2 + 112] = image[kA2 + 116] = 0;
             return image;
         },
         "OK",
         "Every reading judged is within its warning thresholds. The transmitter is off (the Tx "
         "disable pin): its low Tx power and bias are not judged."},
        {"SFP soft Tx disable, receiver dark too", Layout::kSfp,
         [] {
             Image image = sfpDark(0x40 | 0x02);
             korvel_TestPut16(image, kA2 + 104, 10); // 0.001 mW
             image[kA2 + 113] = 0x40;                // Rx power low alarm
             return image;
         },
         "ALARM",
         "Laser rx power low alarm is on: Rx power -30.00 dBm against the low alarm threshold "
         "-20.00 dBm." +
             kSfpTxOff},
        {"SFP soft Tx disable, laser on too hot", Layout::kSfp,
         [] {
             Image image = sfp();
             image[kA2 + 110] = 0x40;
             korvel_TestPut16(image, kA2 + 102, 25000); // 2.5 mW, above the high alarm
             return image;
         },
         "ALARM", "Tx power 3.98 dBm is above the high alarm threshold 3.01 dBm." + kSfpTxOff},
        {"QSFP Tx disable on every lane", Layout::kQsfp,
         [] {
             Image image = qsfpDark(0x0F);
             image[86] = 0x0F;
             return image;
         },
         "OK",
         "Every reading judged is within its warning thresholds. The transmitter is off on lanes "
         "1-4 (Tx disable): its low Tx power and bias are not judged."},
        {"QSFP Tx disable on lane 2, lanes 2 and 3 dark", Layout::kQsfp,
         [] {
             Image image = qsfpDark(0x06);
             image[86] = 0x02;
             return image;
         },
         "ALARM",
         "Laser output power low alarm (Channel 3) is on: Tx power -40.00 dBm on lane 3 against "
         "the low alarm threshold -10.00 dBm. The transmitter is off on lane 2 (Tx disable): its "
         "low Tx power and bias are not judged."},
        // Every lane in the worst state is named, runs of lanes as ranges.
        {"QSFP lanes 1, 3 and 4 dark", Layout::kQsfp, [] { return qsfpDark(0x0D); }, "ALARM",
         "Laser output power low alarm (Channels 1, 3-4) is on: Tx power -40.00 dBm on lanes 1, "
         "3-4 against the low alarm threshold -10.00 dBm."},
        {"QSFP loss of signal on lanes 1, 2 and 4", Layout::kQsfp,
         [] {
             Image image = qsfp();
             image[3] = 0x0B;
             return image;
         },
         "ALARM", "Rx loss of signal (Channels 1-2, 4) is on."},
        {"QSFP Rx power above its alarm on lanes 2 and 3", Layout::kQsfp,
         [] {
             Image image = qsfp();
             korvel_TestPut16(image, 36, 25000);
             korvel_TestPut16(image, 38, 30000);
             return image;
         },
         "ALARM",
         "Rx power up to 4.77 dBm on lanes 2-3 is above the high alarm threshold 3.01 dBm."},
        {"QSFP Rx power above its alarm alike on lanes 1 and 4", Layout::kQsfp,
         [] {
             Image image = qsfp();
             korvel_TestPut16(image, 34, 30000);
             korvel_TestPut16(image, 40, 30000);
             return image;
         },
         "ALARM", "Rx power 4.77 dBm on lanes 1, 4 is above the high alarm threshold 3.01 dBm."},
        {"QSFP Rx power high warning left at 0 mW", Layout::kQsfp,
         [] {
             Image image = qsfp();
             korvel_TestPut16(image, kPage03 + 52, 0);
             return image;
         },
         "OK", "Every reading is within its warning thresholds."},
        // A CMIS module that carries no traffic is not in service; one partly in service is
        // judged.
        {"CMIS in low power", Layout::kCmis, [] { return cmis(1, 0x1111); }, "NOT MONITORED",
         "Not in service: the module is in low power (ModuleLowPwr) and its data paths are all "
         "deactivated, so its readings are not judged."},
        {"CMIS low power, data paths active", Layout::kCmis, [] { return cmis(1, 0x4444); },
         "NOT MONITORED",
         "Not in service: the module is in low power (ModuleLowPwr), so its readings are not "
         "judged."},
        {"CMIS ready, data paths deactivated", Layout::kCmis, [] { return cmis(3, 0x1111); },
         "NOT MONITORED",
         "Not in service: its data paths are all deactivated, so its readings are not judged."},
        {"CMIS ready, lanes 3 and 4 deactivated", Layout::kCmis, [] { return cmis(3, 0x1144); },
         "OK", "Every reading is within its warning thresholds."},
        {"CMIS Tx disable on lane 1 with its low alarm", Layout::kCmis,
         [] {
             Image image = cmis(3, 0x4444);
             image[kCmisPage10 + 130 - 128] = 0x01;
             image[kCmisPage11 + 140 - 128] = 0x01; // Tx power low alarm, lane 1
             korvel_TestPut16(image, kCmisPage11 + 154 - 128, 0);
             return image;
         },
         "OK",
         "Every reading judged is within its warning thresholds. The transmitter is off on lane 1 "
         "(Tx disable): its low Tx power and bias are not judged."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Judged j = korvel_TestJudge(c.layout, c.image());
        EXPECT_STREQ(korvel_HealthName(j.health.state), c.health);
        EXPECT_EQ(j.health.reason, c.reason);
    }
}

// The flags stay listed as they are: the verdict leaves them out, not the facts.
TEST(ModuleHealth, DisabledTransmitterKeepsItsFlagsListed) {
    const Judged j = korvel_TestJudge(Layout::kSfp, sfpDark(0x40));
    EXPECT_STREQ(j.health.alarms, "Laser bias current low alarm, Laser output power low alarm");
    EXPECT_STREQ(j.health.warnings,
                 "Laser bias current low warning, Laser output power low warning");
}

// External calibration that makes a power negative: the line says the reading is invalid,
// the verdict is an error that names it, and nothing is judged against its threshold.
TEST(ModuleHealth, NegativeCalibratedPowerIsAnInvalidReading) {
    Image image = sfp();
    image[92] = 0x58;                               // externally calibrated
    korvel_TestPutFloat(image, kA2 + 68, 1.0f);     // Rx_PWR(1)
    korvel_TestPutFloat(image, kA2 + 72, -6000.0f); // Rx_PWR(0): the reading 5511 becomes -489
    korvel_TestPut16(image, kA2 + 76, 0x0100);      // bias, Tx power, temperature, voltage slopes 1
    korvel_TestPut16(image, kA2 + 80, 0x0100);
    korvel_TestPut16(image, kA2 + 84, 0x0100);
    korvel_TestPut16(image, kA2 + 88, 0x0100);
    const Judged j = korvel_TestJudge(Layout::kSfp, image);
    EXPECT_EQ(korvel_TestValues(j.text, "Receiver signal average optical power"),
              std::vector<std::string>{"-0.0489 mW (invalid reading: below 0 mW)"});
    EXPECT_STREQ(korvel_HealthName(j.health.state), "ERROR");
    EXPECT_STREQ(j.health.reason,
                 "Rx power reading -0.0489 mW is invalid: a power is never below 0 mW.");
    EXPECT_FALSE(j.health.rx.weakestDbm.value.present);
}

} // namespace
