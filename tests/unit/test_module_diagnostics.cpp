// The diagnostics decoders on images built byte by byte: units, external calibration, the
// constants and readings that make no sense, what each layout lacks, and the JSON form.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "capture.h"
#include "json_form.h"
#include "module/diagnostics.h"
#include "module/module_layouts.h"
#include "module_fixture.h"

namespace {

using nlohmann::json;

// Decodes from a heap copy of exactly the image's bytes, so that a read past them is a
// sanitizer report.
struct Decoded {
    ModuleDiagnostics d;
    std::string text;
    json form;
};

Decoded korvel_TestDiagnostics(const Image &image, bool sfp) {
    Decoded out;
    uint8_t *exact = static_cast<uint8_t *>(malloc(image.size() + 1));
    if (!image.empty()) {
        memcpy(exact, image.data(), image.size());
    }
    const ModuleImage view{exact, image.size()};
    if (sfp) {
        korvel_DecodeSfpDiagnostics(view, out.d);
    } else {
        korvel_DecodeQsfpDiagnostics(view, out.d);
    }
    free(exact);
    {
        TextCapture capture;
        TextFieldSink sink;
        korvel_PrintDiagnostics(out.d, sink);
        out.text = capture.text();
    }
    FieldList none;
    out.form = json::parse(korvel_DecodeJson(sfp ? "sfp" : "qsfp", image.size(), none, &out.d))
                   .at("diagnostics");
    return out;
}

std::string value(const Decoded &r, const std::string &label) {
    const std::vector<std::string> values = korvel_TestValues(r.text, label);
    return values.size() == 1 ? values[0] : "<" + std::to_string(values.size()) + " lines>";
}

constexpr size_t kA2 = 256;

// An SFP with diagnostics, internally calibrated, average power, flags implemented.
Image sfpWithDiagnostics() {
    Image image = korvel_TestImage({{0, 0x03}, {92, 0x68}, {93, 0x80}}, 512);
    korvel_TestPut16(image, kA2 + 96, 0x1403); // 20.01171875 C
    korvel_TestPut16(image, kA2 + 98, 33201);  // 3.3201 V
    korvel_TestPut16(image, kA2 + 100, 3418);  // 6.836 mA
    korvel_TestPut16(image, kA2 + 102, 6053);  // 0.6053 mW
    korvel_TestPut16(image, kA2 + 104, 5511);  // 0.5511 mW
    return image;
}

TEST(SfpDiagnostics, ReadingsInTheirUnits) {
    const Decoded r = korvel_TestDiagnostics(sfpWithDiagnostics(), true);
    EXPECT_EQ(value(r, "Calibration"), "Internal");
    EXPECT_EQ(value(r, "Module temperature"), "20.01 degrees C / 68.02 degrees F");
    EXPECT_EQ(value(r, "Module voltage"), "3.3201 V");
    EXPECT_EQ(value(r, "Laser bias current"), "6.836 mA");
    EXPECT_EQ(value(r, "Laser output power"), "0.6053 mW / -2.18 dBm");
    EXPECT_EQ(value(r, "Receiver signal average optical power"), "0.5511 mW / -2.59 dBm");
    EXPECT_EQ(value(r, "Rx loss of signal"), "No");
    EXPECT_EQ(value(r, "Tx fault"), "No");
    EXPECT_EQ(value(r, "Alarm/warning flags implemented"), "Yes");
    // Full precision in JSON, and null for what an SFP does not have.
    EXPECT_EQ(r.form["temperature_c"], 20.01171875);
    EXPECT_EQ(r.form["supply_voltage_v"], 3.3201);
    EXPECT_EQ(r.form["channels"][0]["tx_bias_ma"], 6.836);
    EXPECT_EQ(r.form["channels"][0]["rx_power_mw"], 0.5511);
    EXPECT_TRUE(r.form["channels"][0]["tx_los"].is_null());
    EXPECT_TRUE(r.form["channels"][0]["rx_lol"].is_null());
    EXPECT_EQ(r.form["calibration"], "internal");
    EXPECT_EQ(r.form["rx_power_kind"], "average");
}

TEST(SfpDiagnostics, StatusFlagsAndThresholds) {
    Image image = sfpWithDiagnostics();
    image[kA2 + 110] = 0x06;                      // Tx fault, Rx loss of signal
    image[kA2 + 112] = 0x80 | 0x10 | 0x08 | 0x01; // temp high, Vcc low, bias high, tx low
    image[kA2 + 113] = 0x40;                      // Rx power low alarm
    image[kA2 + 116] = 0x40 | 0x20 | 0x04 | 0x02; // temp low, Vcc high, bias low, tx high
    image[kA2 + 117] = 0x80;                      // Rx power high warning
    korvel_TestPut16(image, kA2 + 0, 0x4B00);     // 75 C
    korvel_TestPut16(image, kA2 + 2, 0xD2FF);     // -45.00390625 C
    korvel_TestPut16(image, kA2 + 16, 6000);      // 12 mA
    korvel_TestPut16(image, kA2 + 34, 0);         // 0 mW: -inf dBm
    const Decoded r = korvel_TestDiagnostics(image, true);
    EXPECT_EQ(value(r, "Rx loss of signal"), "Yes");
    EXPECT_EQ(value(r, "Tx fault"), "Yes");
    const struct {
        const char *label;
        const char *value;
    } flags[] = {
        {"Module temperature high alarm", "On"},  {"Module temperature low alarm", "Off"},
        {"Module temperature low warning", "On"}, {"Module temperature high warning", "Off"},
        {"Module voltage low alarm", "On"},       {"Module voltage high warning", "On"},
        {"Laser bias current high alarm", "On"},  {"Laser bias current low warning", "On"},
        {"Laser output power low alarm", "On"},   {"Laser output power high warning", "On"},
        {"Laser rx power low alarm", "On"},       {"Laser rx power high warning", "On"},
        {"Laser rx power high alarm", "Off"},     {"Laser rx power low warning", "Off"},
    };
    for (const auto &f : flags) {
        EXPECT_EQ(value(r, f.label), f.value) << f.label;
    }
    EXPECT_EQ(value(r, "Module temperature high alarm threshold"),
              "75.00 degrees C / 167.00 degrees F");
    EXPECT_EQ(value(r, "Module temperature low alarm threshold"),
              "-45.00 degrees C / -49.01 degrees F");
    EXPECT_EQ(value(r, "Laser bias current high alarm threshold"), "12.000 mA");
    EXPECT_EQ(value(r, "Laser rx power low alarm threshold"), "0.0000 mW / -inf dBm");
    EXPECT_EQ(r.form["thresholds"]["temperature_c"]["low_alarm"], -45.00390625);
    EXPECT_EQ(r.form["flags"]["module"]["temperature"]["high_alarm"], true);
    EXPECT_EQ(r.form["flags"]["module"]["supply_voltage"]["high_warning"], true);
    EXPECT_EQ(r.form["flags"]["channels"][0]["rx_power"]["low_alarm"], true);
    EXPECT_EQ(r.form["flags"]["channels"][0]["tx_power"]["low_alarm"], true);
    EXPECT_EQ(r.form["channels"][0]["rx_los"], true);
}

Image cut(Image image, size_t size) {
    image.resize(size);
    return image;
}

TEST(SfpDiagnostics, WhyThereAreNone) {
    const struct {
        const char *name;
        Image image;
        const char *line;
    } cases[] = {
        {"256 bytes", cut(sfpWithDiagnostics(), 256),
         "None: the image holds no A2h page (256 bytes)"},
        // A2h cut before the last byte read (its warning flags, A2h 117).
        {"300 bytes", cut(sfpWithDiagnostics(), 300),
         "None: the A2h page is incomplete: 44 of its 256 bytes"},
        {"373 bytes", cut(sfpWithDiagnostics(), 373),
         "None: the A2h page is incomplete: 117 of its 256 bytes"},
        {"monitoring not implemented", korvel_TestImage({{0, 0x03}, {92, 0x28}}, 512),
         "None: digital diagnostic monitoring not implemented"},
    };
    for (const auto &c : cases) {
        const Decoded r = korvel_TestDiagnostics(c.image, true);
        EXPECT_EQ(r.text, korvel_TestField("Diagnostics", c.line)) << c.name;
        EXPECT_TRUE(r.form.is_null()) << c.name;
    }
}

// A truncated paste: an A2h page that holds what is read of it decodes as the whole page.
TEST(SfpDiagnostics, IncompleteA2hPageWithItsReadingsDecodes) {
    Image image = sfpWithDiagnostics();
    image[kA2 + 117] = 0x40; // Rx power low warning, the last byte read
    const Decoded whole = korvel_TestDiagnostics(image, true);
    ASSERT_TRUE(whole.d.available);
    ASSERT_TRUE(whole.d.channels[0].rxPowerFlags.lowWarning);
    for (size_t size : {374, 496, 511}) {
        const Decoded r = korvel_TestDiagnostics(cut(image, size), true);
        EXPECT_EQ(r.text, whole.text) << size;
    }
}

TEST(SfpDiagnostics, FlagsNotImplementedShowNeitherFlagsNorThresholds) {
    Image image = sfpWithDiagnostics();
    image[93] = 0x00;
    image[kA2 + 112] = 0xFF;
    const Decoded r = korvel_TestDiagnostics(image, true);
    EXPECT_EQ(value(r, "Alarm/warning flags implemented"), "No");
    EXPECT_EQ(r.text.find("alarm"), std::string::npos);
    EXPECT_TRUE(r.form["thresholds"].is_null());
    EXPECT_TRUE(r.form["flags"].is_null());
}

// External calibration: slopes (unsigned 8.8) and offsets for temperature, voltage, bias and
// Tx power, a polynomial for Rx power; the thresholds are calibrated the same way.
Image externallyCalibrated() {
    Image image = korvel_TestImage({{0, 0x03}, {92, 0x58}, {93, 0x80}}, 512);
    korvel_TestPutFloat(image, kA2 + 64, 0.5f);  // Rx_PWR(2)
    korvel_TestPutFloat(image, kA2 + 68, 2.0f);  // Rx_PWR(1)
    korvel_TestPutFloat(image, kA2 + 72, 10.0f); // Rx_PWR(0)
    korvel_TestPut16(image, kA2 + 76, 0x0300);   // bias slope 3
    korvel_TestPut16(image, kA2 + 78, 0xFE0C);   // bias offset -500
    korvel_TestPut16(image, kA2 + 80, 0x0100);   // Tx power slope 1
    korvel_TestPut16(image, kA2 + 82, 500);      // Tx power offset
    korvel_TestPut16(image, kA2 + 84, 0x0200);   // temperature slope 2
    korvel_TestPut16(image, kA2 + 86, 0x0100);   // temperature offset 1 C
    korvel_TestPut16(image, kA2 + 88, 0x0080);   // voltage slope 0.5
    korvel_TestPut16(image, kA2 + 90, 1000);     // voltage offset
    korvel_TestPut16(image, kA2 + 96, 0x1000);
    korvel_TestPut16(image, kA2 + 98, 30000);
    korvel_TestPut16(image, kA2 + 100, 1000);
    korvel_TestPut16(image, kA2 + 102, 2000);
    korvel_TestPut16(image, kA2 + 104, 100);
    korvel_TestPut16(image, kA2 + 0, 0x2000); // temperature high alarm
    korvel_TestPut16(image, kA2 + 32, 1000);  // Rx power high alarm
    korvel_TestPut16(image, kA2 + 18, 1000);  // bias low alarm
    return image;
}

TEST(SfpDiagnostics, ExternalCalibrationAppliesToReadingsAndThresholds) {
    const Decoded r = korvel_TestDiagnostics(externallyCalibrated(), true);
    EXPECT_EQ(value(r, "Calibration"), "External");
    EXPECT_EQ(value(r, "Module temperature"), "33.00 degrees C / 91.40 degrees F");
    EXPECT_EQ(value(r, "Module voltage"), "1.6000 V");
    EXPECT_EQ(value(r, "Laser bias current"), "5.000 mA");
    EXPECT_EQ(value(r, "Laser output power"), "0.2500 mW / -6.02 dBm");
    // 0.5 * 100^2 + 2 * 100 + 10 = 5210 units of 0.1 uW.
    EXPECT_EQ(value(r, "Receiver signal average optical power"), "0.5210 mW / -2.83 dBm");
    EXPECT_EQ(value(r, "Module temperature high alarm threshold"),
              "65.00 degrees C / 149.00 degrees F");
    EXPECT_EQ(value(r, "Laser rx power high alarm threshold"), "50.2010 mW / 17.01 dBm");
    EXPECT_EQ(value(r, "Laser bias current low alarm threshold"), "5.000 mA");
    // An offset alone applies to a zero reading; the Rx polynomial's constant term too.
    EXPECT_EQ(value(r, "Laser output power low alarm threshold"), "0.0500 mW / -13.01 dBm");
    EXPECT_EQ(value(r, "Laser rx power low alarm threshold"), "0.0010 mW / -30.00 dBm");
    EXPECT_EQ(r.form["calibration"], "external");
    EXPECT_DOUBLE_EQ(r.form["channels"][0]["rx_power_mw"].get<double>(), 0.521);
}

TEST(SfpDiagnostics, NanAndInfiniteConstantsAreShownNotTrapped) {
    const struct {
        const char *name;
        size_t at;
        float constant;
        const char *text;
    } cases[] = {
        {"NaN constant term", kA2 + 72, NAN, "nan mW / nan dBm"},
        {"infinite linear term", kA2 + 68, INFINITY, "inf mW / inf dBm"},
        {"minus infinity", kA2 + 68, -INFINITY, "-inf mW / nan dBm"},
    };
    for (const auto &c : cases) {
        Image image = externallyCalibrated();
        korvel_TestPutFloat(image, c.at, c.constant);
        const Decoded r = korvel_TestDiagnostics(image, true);
        EXPECT_EQ(value(r, "Receiver signal average optical power"), c.text) << c.name;
        EXPECT_TRUE(r.form["channels"][0]["rx_power_mw"].is_null()) << c.name;
        EXPECT_TRUE(r.form["thresholds"]["rx_power_mw"]["high_alarm"].is_null()) << c.name;
        // The other quantities keep their numbers.
        EXPECT_EQ(r.form["channels"][0]["tx_bias_ma"], 5.0) << c.name;
    }
    // Infinity times a zero reading is no number either.
    Image image = externallyCalibrated();
    korvel_TestPutFloat(image, kA2 + 56, INFINITY); // Rx_PWR(4)
    korvel_TestPut16(image, kA2 + 104, 0);
    EXPECT_EQ(value(korvel_TestDiagnostics(image, true), "Receiver signal average optical power"),
              "nan mW / nan dBm");
}

TEST(SfpDiagnostics, NonsenseBytesAreShownAsRead) {
    Image image = sfpWithDiagnostics();
    for (size_t at = kA2 + 96; at < kA2 + 106; ++at) {
        image[at] = 0xFF;
    }
    korvel_TestPut16(image, kA2 + 8, 29700); // voltage high alarm below its low alarm
    korvel_TestPut16(image, kA2 + 10, 36300);
    image[92] = 0x60; // OMA
    const Decoded r = korvel_TestDiagnostics(image, true);
    EXPECT_EQ(value(r, "Module temperature"), "-0.00 degrees C / 31.99 degrees F");
    EXPECT_EQ(value(r, "Module voltage"), "6.5535 V");
    EXPECT_EQ(value(r, "Laser bias current"), "131.070 mA");
    EXPECT_EQ(value(r, "Receiver signal OMA"), "6.5535 mW / 8.16 dBm");
    EXPECT_EQ(value(r, "Module voltage high alarm threshold"), "2.9700 V");
    EXPECT_EQ(value(r, "Module voltage low alarm threshold"), "3.6300 V");
    EXPECT_EQ(r.form["rx_power_kind"], "oma");
}

constexpr size_t kPage03 = 512;

// An optical QSFP28 with Tx power measured, average Rx power, paged, page 03h present.
Image qsfpWithDiagnostics() {
    Image image = korvel_TestImage({{0, 0x11}, {128, 0x11}, {147, 0x40}, {220, 0x0C}}, 640);
    korvel_TestPut16(image, 22, 0x2180); // 33.5 C
    korvel_TestPut16(image, 26, 33050);
    for (size_t lane = 0; lane < 4; ++lane) {
        korvel_TestPut16(image, 34 + 2 * lane, 1000 + 100 * lane); // Rx power
        korvel_TestPut16(image, 42 + 2 * lane, 3000 + 500 * lane); // bias
        korvel_TestPut16(image, 50 + 2 * lane, 5000 + 10 * lane);  // Tx power
    }
    korvel_TestPut16(image, kPage03 + 0, 0x4B00);   // temperature high alarm (page byte 128)
    korvel_TestPut16(image, kPage03 + 16, 36300);   // voltage high alarm (144)
    korvel_TestPut16(image, kPage03 + 48, 20000);   // Rx power high alarm (176)
    korvel_TestPut16(image, kPage03 + 62, 1500);    // bias low warning (191)
    korvel_TestPut16(image, kPage03 + 64 + 6, 800); // Tx power low warning (198)
    return image;
}

TEST(QsfpDiagnostics, LanesStatusAndThresholds) {
    Image image = qsfpWithDiagnostics();
    image[3] = 0x21;  // Rx LOS lane 1, Tx LOS lane 2
    image[4] = 0x08;  // Tx fault lane 4
    image[5] = 0x42;  // Rx LOL lane 2, Tx LOL lane 3
    image[6] = 0x90;  // temperature high alarm, low warning
    image[7] = 0x40;  // voltage low alarm
    image[9] = 0x84;  // Rx power: lane 1 high alarm, lane 2 low alarm
    image[12] = 0x21; // bias: lane 3 high warning, lane 4 low warning
    image[14] = 0x04; // Tx power: lane 4 low alarm
    const Decoded r = korvel_TestDiagnostics(image, false);
    EXPECT_EQ(value(r, "Module temperature"), "33.50 degrees C / 92.30 degrees F");
    EXPECT_EQ(value(r, "Laser bias current (Channel 2)"), "7.000 mA");
    EXPECT_EQ(value(r, "Laser output power (Channel 4)"), "0.5030 mW / -2.98 dBm");
    EXPECT_EQ(value(r, "Receiver signal average optical power (Channel 3)"),
              "0.1200 mW / -9.21 dBm");
    const struct {
        const char *label;
        const char *value;
    } lines[] = {
        {"Rx loss of signal (Channel 1)", "Yes"},
        {"Rx loss of signal (Channel 2)", "No"},
        {"Tx loss of signal (Channel 2)", "Yes"},
        {"Tx fault (Channel 4)", "Yes"},
        {"Tx fault (Channel 1)", "No"},
        {"Rx loss of lock (Channel 2)", "Yes"},
        {"Tx loss of lock (Channel 3)", "Yes"},
        {"Tx loss of lock (Channel 1)", "No"},
        {"Module temperature high alarm", "On"},
        {"Module temperature low warning", "On"},
        {"Module temperature low alarm", "Off"},
        {"Module voltage low alarm", "On"},
        {"Laser rx power high alarm (Channel 1)", "On"},
        {"Laser rx power low alarm (Channel 2)", "On"},
        {"Laser rx power high alarm (Channel 2)", "Off"},
        {"Laser bias current high warning (Channel 3)", "On"},
        {"Laser bias current low warning (Channel 4)", "On"},
        {"Laser output power low alarm (Channel 4)", "On"},
        {"Module temperature high alarm threshold", "75.00 degrees C / 167.00 degrees F"},
        {"Module voltage high alarm threshold", "3.6300 V"},
        {"Laser rx power high alarm threshold", "2.0000 mW / 3.01 dBm"},
        {"Laser bias current low warning threshold", "3.000 mA"},
        {"Laser output power low warning threshold", "0.0800 mW / -10.97 dBm"},
    };
    for (const auto &l : lines) {
        EXPECT_EQ(value(r, l.label), l.value) << l.label;
    }
    ASSERT_EQ(r.form["channels"].size(), 4u);
    EXPECT_EQ(r.form["channels"][0]["rx_los"], true);
    EXPECT_EQ(r.form["channels"][1]["tx_los"], true);
    EXPECT_EQ(r.form["channels"][2]["tx_lol"], true);
    EXPECT_EQ(r.form["channels"][3]["tx_fault"], true);
    EXPECT_EQ(r.form["channels"][1]["tx_bias_ma"], 7.0);
    EXPECT_EQ(r.form["flags"]["channels"][1]["rx_power"]["low_alarm"], true);
    EXPECT_EQ(r.form["flags"]["channels"][3]["tx_power"]["low_alarm"], true);
    EXPECT_EQ(r.form["thresholds"]["tx_bias_ma"]["low_warning"], 3.0);
}

TEST(QsfpDiagnostics, WhatTheModuleOrImageLacks) {
    // Tx power not measured, OMA: no Tx power lines, null in JSON.
    Image image = qsfpWithDiagnostics();
    image[220] = 0x00;
    Decoded r = korvel_TestDiagnostics(image, false);
    EXPECT_EQ(r.text.find("Laser output power (Channel"), std::string::npos);
    EXPECT_EQ(value(r, "Receiver signal OMA (Channel 1)"), "0.1000 mW / -10.00 dBm");
    EXPECT_TRUE(r.form["channels"][0]["tx_power_mw"].is_null());
    EXPECT_EQ(r.form["rx_power_kind"], "oma");

    // A copper cable: temperature and voltage, no lanes.
    image = qsfpWithDiagnostics();
    image[147] = 0xA0;
    r = korvel_TestDiagnostics(image, false);
    EXPECT_EQ(value(r, "Channel monitors"), "None: a copper cable assembly measures no light");
    EXPECT_EQ(r.text.find("(Channel"), std::string::npos);
    EXPECT_EQ(value(r, "Module voltage"), "3.3050 V");
    EXPECT_EQ(r.form["channels"], json::array());
    EXPECT_EQ(r.form["flags"]["channels"], json::array());

    // No page 03h: flat memory, or an image that ends before it.
    const struct {
        const char *name;
        Image image;
        const char *line;
    } cases[] = {
        {"flat", korvel_TestImage({{2, 0x04}, {147, 0x40}}, 640),
         "Not shown: flat memory, no page 03h"},
        {"256 bytes", korvel_TestImage({{147, 0x40}}, 256),
         "Not shown: the image holds no page 03h (256 bytes)"},
        {"639 bytes", korvel_TestImage({{147, 0x40}}, 639),
         "Not shown: the image holds no page 03h (639 bytes)"},
    };
    for (const auto &c : cases) {
        r = korvel_TestDiagnostics(c.image, false);
        EXPECT_EQ(value(r, "Alarm/warning flags and thresholds"), c.line) << c.name;
        EXPECT_EQ(r.text.find("threshold:"), std::string::npos) << c.name;
        EXPECT_TRUE(r.form["thresholds"].is_null()) << c.name;
        EXPECT_TRUE(r.form["flags"].is_null()) << c.name;
        EXPECT_EQ(r.form["channels"].size(), 4u) << c.name;
    }

    r = korvel_TestDiagnostics(korvel_TestImage({}, 127), false);
    EXPECT_EQ(r.text,
              korvel_TestField("Diagnostics", "None: the image holds no lower page (127 bytes)"));
}

// Any image of any length decodes to field lines and to JSON that parses.
TEST(ModuleDiagnostics, AnyBytesDecode) {
    uint32_t seed = 7;
    for (int round = 0; round < 200; ++round) {
        Image image(static_cast<size_t>(round * 13 % 700));
        for (uint8_t &b : image) {
            seed = seed * 1103515245u + 12345u;
            b = static_cast<uint8_t>(seed >> 16);
        }
        for (bool sfp : {true, false}) {
            const Decoded r = korvel_TestDiagnostics(image, sfp);
            for (const std::string &line : korvel_TestLines(r.text)) {
                EXPECT_EQ(line.substr(0, 1), "\t") << round;
                EXPECT_GE(line.find(": "), 36u) << round;
            }
            EXPECT_FALSE(r.text.empty());
        }
    }
}

TEST(ModuleDiagnostics, CmisModulesAreNamedNotDecoded) {
    for (uint8_t id : {0x18, 0x19, 0x1E}) {
        EXPECT_EQ(korvel_LayoutOf(id), ModuleLayout::kCmis) << int(id);
    }
    for (uint8_t id : {0x00, 0x03, 0x0C, 0x0D, 0x11, 0x17}) {
        EXPECT_NE(korvel_LayoutOf(id), ModuleLayout::kCmis) << int(id);
    }
    ModuleDiagnostics d;
    korvel_NoCmisDiagnostics(d);
    TextCapture capture;
    TextFieldSink sink;
    korvel_PrintDiagnostics(d, sink);
    EXPECT_EQ(capture.text(),
              korvel_TestField("Diagnostics",
                               "None: a CMIS module, whose diagnostics this tool does not decode"));
}

TEST(ModuleImageAccess, ReadsOutsideTheLengthYieldZero) {
    const uint8_t bytes[] = {0x12, 0x34, 0x80, 0x00};
    const ModuleImage image{bytes, 3};
    EXPECT_EQ(image.u8(2), 0x80);
    EXPECT_EQ(image.u8(3), 0);
    EXPECT_EQ(image.be16(0), 0x1234);
    EXPECT_EQ(image.be16(2), 0); // its second byte lies outside
    EXPECT_EQ(image.s16(1), 0x3480);
    EXPECT_EQ(ModuleImage({bytes, 4}).s16(2), -32768);
    EXPECT_EQ(image.be32(0), 0u);
    EXPECT_EQ(ModuleImage({bytes, 4}).be32(0), 0x12348000u);
    EXPECT_FALSE(image.has(static_cast<size_t>(-1), 2)); // no wrap-around
    EXPECT_FALSE(image.has(2, static_cast<size_t>(-1)));
    EXPECT_FALSE(ModuleImage({nullptr, 8}).has(0));
    EXPECT_EQ(image.from(1).u8(0), 0x34);
    EXPECT_EQ(image.from(4).length, 0u);
}

} // namespace
