// The CMIS decoder over the real QSFP-DD images and over images built byte by byte: pages
// the image lacks, check codes that do not match, descriptor lists that never end, lane
// counts and bias scales out of range.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "json_form.h"
#include "module/cmis_decoder.h"
#include "fixture_files.h"
#include "module_fixture.h"
#include "real_images.h"

namespace {

using nlohmann::json;

struct Decoded {
    std::string text;
    ModuleDiagnostics d;
    std::string jsonText;
    json form;
};

// The fields as plain text and the JSON form, decoded from exactly the image's bytes.
Decoded korvel_TestCmis(const Image &image) {
    Decoded out;
    uint8_t *exact = static_cast<uint8_t *>(malloc(image.size() + 1));
    if (!image.empty()) {
        memcpy(exact, image.data(), image.size());
    }
    const ModuleImage view{exact, image.size()};
    FieldList fields;
    korvel_DecodeCmisModule(view, fields);
    korvel_DecodeCmisDiagnostics(view, out.d);
    free(exact);
    for (const auto &f : fields.fields()) {
        out.text += korvel_TestField(f.first, f.second);
    }
    out.jsonText = korvel_DecodeJson("cmis", image.size(), fields, &out.d);
    out.form = json::parse(out.jsonText);
    return out;
}

std::string value(const Decoded &r, const std::string &label) {
    const std::vector<std::string> values = korvel_TestValues(r.text, label);
    return values.size() == 1 ? values[0] : "<" + std::to_string(values.size()) + " lines>";
}

TEST(CmisDecoder, RealImagesMatchTheirGoldensAndSources) {
    for (const RealImage &m : korvel_RealImagesOf({ImageLayout::Cmis})) {
        SCOPED_TRACE(m.name);
        const Image bytes = korvel_FixtureImage(m.name);
        if (bytes.empty()) {
            KORVEL_SKIP_MISSING_IMAGE(m.name);
        }
        ASSERT_EQ(bytes.size(), kCmisImageSize);
        const Decoded r = korvel_TestCmis(bytes);
        EXPECT_EQ(r.text, korvel_FixtureGolden(std::string(m.name) + ".txt"));
        // The keys scripts already read are as they were; the new ones follow them.
        const nlohmann::ordered_json form = nlohmann::ordered_json::parse(r.jsonText);
        EXPECT_EQ(korvel_FixtureJsonHead(r.jsonText),
                  korvel_FixtureGolden(std::string(m.name) + ".json"));
        EXPECT_TRUE(form["identification"]["vendor"].is_string());
        EXPECT_TRUE(form["health"].is_string());
        for (const StatedLines &s : m.fields) {
            EXPECT_EQ(korvel_TestValues(r.text, s.label), s.values) << s.label;
        }
        for (const char *page :
             {"Page 00h check code", "Page 01h check code", "Page 02h check code"}) {
            const std::string code = value(r, page);
            EXPECT_EQ(code.substr(code.size() - 10), "(verified)") << page;
        }
        EXPECT_EQ(r.form["layout"], "cmis");
        EXPECT_EQ(r.form["diagnostics"]["channels"].size(), m.channels);
        EXPECT_FALSE(r.form["diagnostics"]["thresholds"].is_null());
    }
}

// A QSFP-DD built byte by byte: paged, four media lanes, page 01h and 11h filled in.
Image cmisImage(size_t size = kCmisImageSize) {
    Image image(size, 0);
    const Patches patches = {
        {0, 0x18},  {1, 0x52},  {3, 0x06},  {14, 0x1E}, {16, 0x80}, {17, 0xE8},  {85, 0x01},
        {86, 0x11}, {87, 0x10}, {88, 0x84}, {89, 0x01}, {90, 0xFF}, {128, 0x18},
    };
    for (const auto &p : patches) {
        if (p.first < size) {
            image[p.first] = p.second;
        }
    }
    korvel_TestPut(image, 129, "VORKA CORP      ");
    if (size >= 384) {
        image[kCmisPage01 + 160 - 128] = 0x0F; // bias, Tx and Rx power, bias scale x2
        image[kCmisPage01 + 151 - 128] = 0x10; // average power
    }
    if (size >= 768) {
        image[kCmisPage11 + 128 - 128] = 0x44;     // lanes 1 and 2 DPActivated
        image[kCmisPage11 + 147 - 128] = 0x02;     // Rx LOS on lane 2
        image[kCmisPage11 + 150 - 128] = 0x02;     // Rx power low alarm on lane 2
        image[kCmisPage11 + 170 - 128 + 2] = 0x0B; // lane 2 bias 0x0BB8 = 3000 * 2 uA * 2
        image[kCmisPage11 + 170 - 128 + 3] = 0xB8;
    }
    return image;
}

TEST(CmisDecoder, LanesOfPage11h) {
    const Decoded r = korvel_TestCmis(cmisImage());
    EXPECT_EQ(value(r, "Identifier"),
              "0x18 (QSFP-DD Double Density 8X Pluggable Transceiver (INF-8628))");
    EXPECT_EQ(value(r, "Module state"), "0x03 (ModuleReady)");
    EXPECT_EQ(value(r, "Module temperature"), "30.00 degrees C / 86.00 degrees F");
    EXPECT_EQ(value(r, "Module voltage"), "3.3000 V");
    EXPECT_EQ(value(r, "Application 1"),
              "0x11 (400GAUI-8 C2M (Annex 120E)) / 0x10 (400GBASE-SR8 (Clause 138))");
    EXPECT_EQ(value(r, "Tx bias scale"), "x2");
    EXPECT_EQ(value(r, "Laser bias current (Channel 2)"), "12.000 mA");
    EXPECT_EQ(value(r, "Data path state (Channel 2)"), "0x04 (DPActivated)");
    EXPECT_EQ(value(r, "Data path state (Channel 3)"), "0x00 (Reserved)");
    EXPECT_EQ(value(r, "Lane flags (Channel 2)"), "Rx loss of signal, Rx power low alarm");
    EXPECT_EQ(value(r, "Lane flags (Channel 1)"), "None");
    EXPECT_EQ(korvel_TestValues(r.text, "Lane flags (Channel 5)").size(), 0u);
    const json &d = r.form["diagnostics"];
    ASSERT_EQ(d["channels"].size(), 4u);
    EXPECT_EQ(d["channels"][1]["tx_bias_ma"], 12.0);
    EXPECT_EQ(d["channels"][1]["rx_los"], true);
    EXPECT_EQ(d["channels"][0]["rx_los"], false);
    EXPECT_EQ(d["flags"]["channels"][1]["rx_power"]["low_alarm"], true);
    EXPECT_EQ(d["rx_power_kind"], "average");
}

TEST(CmisDecoder, PagesTheImageLacksAreAbsent) {
    const struct {
        const char *name;
        Image image;
        std::vector<std::pair<const char *, const char *>> lines;
    } cases[] = {
        {"256 bytes",
         cmisImage(256),
         {{"Page 01h", "Absent: the image ends at 256 bytes"},
          {"Page 02h", "Absent: the image ends at 256 bytes"},
          {"Page 11h", "Absent: the image ends at 256 bytes"}}},
        {"512 bytes",
         cmisImage(512),
         {{"Page 10h", "Absent: the image ends at 512 bytes"},
          {"Page 11h", "Absent: the image ends at 512 bytes"}}},
        {"flat",
         korvel_TestImage({{0, 0x18}, {2, 0x80}}, 768),
         {{"Memory model", "Flat"},
          {"Page 01h", "Absent: flat memory"},
          {"Page 11h", "Absent: flat memory"}}},
        {"127 bytes",
         korvel_TestImage({{0, 0x19}}, 127),
         {{"Page 00h", "Absent: the image ends at 127 bytes"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded r = korvel_TestCmis(c.image);
        for (const auto &l : c.lines) {
            EXPECT_EQ(value(r, l.first), l.second) << l.first;
        }
        EXPECT_EQ(korvel_TestValues(r.text, "Lane flags (Channel 1)").size(), 0u);
    }
    const Decoded flat = korvel_TestCmis(korvel_TestImage({{0, 0x18}, {2, 0x80}}, 768));
    EXPECT_EQ(flat.form["diagnostics"]["channels"], json::array());
    EXPECT_TRUE(flat.form["diagnostics"]["thresholds"].is_null());
    const Decoded tiny = korvel_TestCmis(korvel_TestImage({{0, 0x19}}, 127));
    EXPECT_TRUE(tiny.form["diagnostics"].is_null());
}

TEST(CmisDecoder, BadBytesGiveClearOutput) {
    Image image = cmisImage();
    // Eight descriptors and no end marker; lane counts above 8.
    for (size_t i = 0; i < 8; ++i) {
        image[86 + 4 * i] = 0x11;
        image[86 + 4 * i + 1] = 0x7F;
        image[86 + 4 * i + 2] = 0xF9;
    }
    image[1 + 84] = 0x77;                  // a media type no table has
    image[3] = 0x0E;                       // module state 7
    image[kCmisPage01 + 160 - 128] = 0x1F; // reserved bias scale
    image[kCmisPage00 + 222 - 128] = 0x5A; // a check code that does not match
    image[0] = 0x7E;                       // an identifier no table has
    const Decoded r = korvel_TestCmis(image);
    EXPECT_EQ(korvel_TestValues(r.text, "Application 8 lanes").size(), 1u);
    EXPECT_EQ(korvel_TestValues(r.text, "Application 9").size(), 0u);
    EXPECT_EQ(value(r, "Application 1 lanes"), "host 15 (more than 8), media 9 (more than 8)");
    EXPECT_EQ(value(r, "Application 1"),
              "0x11 (400GAUI-8 C2M (Annex 120E)) / 0x7f (Unknown media type)");
    EXPECT_EQ(value(r, "Media type"), "0x77 (Unknown)");
    EXPECT_EQ(value(r, "Module state"), "0x07 (Reserved)");
    EXPECT_EQ(value(r, "Identifier"), "0x7e (Unknown)");
    EXPECT_EQ(value(r, "Tx bias scale"), "Reserved (bits 4-3 = 3)");
    unsigned sum = 0;
    for (size_t at = 128; at <= 221; ++at) {
        sum += image[at];
    }
    char expected[64];
    snprintf(expected, sizeof expected, "0x5a (does not match, computed 0x%02x)", sum & 0xFF);
    EXPECT_EQ(value(r, "Page 00h check code"), expected);
    // Decoding goes on past the mismatch; the lanes follow the media lane count limit.
    EXPECT_EQ(value(r, "Hardware revision"), "0.0");
    EXPECT_EQ(r.form["diagnostics"]["channels"].size(), 8u);
    EXPECT_TRUE(r.form["diagnostics"]["channels"][1]["tx_bias_ma"].is_null());
    EXPECT_EQ(korvel_TestValues(r.text, "Laser bias current (Channel 2)").size(), 0u);
    EXPECT_EQ(value(r, "Laser bias current high alarm threshold"), "nan mA");
}

// Every image length and any bytes: a read past the image is a sanitizer report.
TEST(CmisDecoder, AnyLengthAnyBytes) {
    uint32_t seed = 99;
    for (size_t size = 0; size <= 800; size += 7) {
        Image image(size);
        for (uint8_t &b : image) {
            seed = seed * 1103515245u + 12345u;
            b = static_cast<uint8_t>(seed >> 16);
        }
        const Decoded r = korvel_TestCmis(image);
        EXPECT_FALSE(r.text.empty()) << size;
    }
}

} // namespace
