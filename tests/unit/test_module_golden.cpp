// The real module images against their golden outputs (identification fields, diagnostics,
// the JSON form), and the values their sources state about them. The images stay where they
// are kept; a missing one is skipped, or fails under CI.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <math.h>
#include <stdio.h>

#include <nlohmann/json.hpp>

#include "capture.h"
#include "json_form.h"
#include "module/diagnostics.h"
#include "module/module_health.h"
#include "module/qsfp_decoder.h"
#include "module/sfp_decoder.h"
#include "fixture_files.h"
#include "module_fixture.h"
#include "real_images.h"

namespace {

// Runs each real SFP and QSFP image through the decoders and compares the results with stored
// outputs and with values stated beside the image. SetUp loads the bytes, and the parameter's
// layout picks the SFP or QSFP decoder. korvel_TestDiagnose then produces the diagnostics text,
// the report and the JSON from one decoded ModuleDiagnostics, so that the tests can hold these
// forms against each other. A separate test walks the same images for their stated diagnostics and
// for a few traits of single modules.
class RealModuleImage : public ::testing::TestWithParam<RealImage> {
  protected:
    void SetUp() override {
        bytes = korvel_FixtureImage(GetParam().name);
        if (bytes.empty()) {
            // GoogleTest leaves out the test body after a skip or a fatal failure in SetUp, so the
            // tests can rely on bytes not being empty.
            KORVEL_SKIP_MISSING_IMAGE(GetParam().name);
        }
    }
    std::string decode(const Image &image) const {
        return sfp() ? korvel_TestDecodeSfp(image) : korvel_TestDecodeQsfp(image);
    }
    bool sfp() const { return GetParam().layout == ImageLayout::Sfp; }
    Image bytes; // the image, read before each test
};

TEST_P(RealModuleImage, MatchesItsGoldenOutput) {
    // This has to come before the decoding: the calls further down hand over only a pointer, so a
    // shortened file could not be noticed there.
    ASSERT_EQ(bytes.size(), GetParam().size);
    const std::string golden = korvel_FixtureGolden(std::string(GetParam().name) + ".txt");
    ASSERT_FALSE(golden.empty()) << "no golden output for " << GetParam().name;
    EXPECT_EQ(decode(bytes), golden);

    // Through the tool's writer nothing changes: no module text holds "&", "<" or controls.
    TextCapture capture;
    if (sfp()) {
        korvel_DecodeSfpModule(bytes.data());
    } else {
        korvel_DecodeQsfpModule(bytes.data());
    }
    // A new image whose text holds an ampersand would pass the comparison above and fail here,
    // because this path escapes it.
    EXPECT_EQ(capture.text(), golden);
}

TEST_P(RealModuleImage, ShowsWhatItsSourceStates) {
    const std::string text = decode(bytes);
    // The whole list of values is compared, so a label that is printed twice or not at all fails
    // as well as a wrong value.
    for (const StatedLines &s : GetParam().fields) {
        EXPECT_EQ(korvel_TestValues(text, s.label), s.values) << s.label;
    }
}

// The diagnostics and the JSON form: both pinned by goldens, the JSON's fields are the text
// form's lines, and its numbers are the text's before rounding.
struct Diagnosed {
    ModuleDiagnostics d;
    std::string text;
    std::string report; // as korvel.module.diag.get shows it after its header
    std::string json;
};

// Decodes one image once and renders it in three ways. Identification goes into the FieldList and
// only reaches the JSON; the diagnostics are printed into captures. The image view borrows the
// bytes, which have to outlive the call.
Diagnosed korvel_TestDiagnose(const Image &bytes, bool sfp) {
    Diagnosed out;
    const ModuleImage image{bytes.data(), bytes.size()};
    FieldList fields;
    TextCapture capture;
    TextFieldSink sink;
    if (sfp) {
        korvel_DecodeSfpModule(image, fields);
        korvel_DecodeSfpDiagnostics(image, out.d);
    } else {
        korvel_DecodeQsfpModule(image, fields);
        korvel_DecodeQsfpDiagnostics(image, out.d);
    }
    korvel_PrintDiagnostics(out.d, sink);
    out.text = capture.text();
    {
        // The report gets a capture of its own, after the plain text has been taken, so neither
        // string contains the other's lines.
        TextCapture report;
        ModuleHealth health;
        korvel_PrintDiagnosticsReport(out.d, health);
        out.report = report.text();
    }
    // The JSON is made last because it needs both the filled field list and the decoded
    // diagnostics.
    out.json = korvel_DecodeJson(sfp ? "sfp" : "qsfp", bytes.size(), fields, &out.d);
    return out;
}

std::string korvel_TestRounded(const nlohmann::json &number, const char *format) {
    char text[64];
    snprintf(text, sizeof text, format, number.get<double>());
    return text;
}

TEST_P(RealModuleImage, DiagnosticsAndJsonMatchTheirGoldens) {
    const Diagnosed r = korvel_TestDiagnose(bytes, sfp());
    EXPECT_EQ(r.text, korvel_FixtureGolden(std::string(GetParam().name) + ".diag.txt"));
    EXPECT_EQ(r.report, korvel_FixtureGolden(std::string(GetParam().name) + ".report.txt"));
    const nlohmann::json form = nlohmann::json::parse(r.json);
    // The keys scripts already read come first and are as they were.
    EXPECT_EQ(korvel_FixtureJsonHead(r.json),
              korvel_FixtureGolden(std::string(GetParam().name) + ".json"));
    // The default json type sorts its keys, so only ordered_json can tell which key the document
    // really starts with.
    EXPECT_EQ(nlohmann::ordered_json::parse(r.json).begin().key(), "layout");

    EXPECT_EQ(form["layout"], sfp() ? "sfp" : "qsfp");
    EXPECT_EQ(form["length"], bytes.size());
    std::string fields;
    // Rebuilding the lines from the JSON pairs and comparing them as one string checks the order
    // and number of fields along with their contents.
    for (const auto &f : form["fields"]) {
        fields += korvel_TestField(f["label"], f["value"]);
    }
    EXPECT_EQ(fields, decode(bytes));

    const nlohmann::json &d = form["diagnostics"];
    // Without diagnostics the text is expected to have a single line giving the reason, and the
    // checks below have no numbers to read.
    if (d.is_null()) {
        EXPECT_EQ(korvel_TestValues(r.text, "Diagnostics").size(), 1u);
        return;
    }
    EXPECT_EQ(korvel_TestValues(r.text, "Module voltage"),
              std::vector<std::string>{korvel_TestRounded(d["supply_voltage_v"], "%.4f V")});
    const std::string temperature = korvel_TestValues(r.text, "Module temperature").at(0);
    // Only the Celsius number before the first space is compared: "33.50 degrees C / 92.30 degrees
    // F" is cut to "33.50".
    EXPECT_EQ(temperature.substr(0, temperature.find(' ')),
              korvel_TestRounded(d["temperature_c"], "%.2f"));
    const bool lanes = !sfp();
    const char *rx = d["rx_power_kind"] == "oma" ? "Receiver signal OMA"
                                                 : "Receiver signal average optical power";
    for (size_t i = 0; i < d["channels"].size(); ++i) {
        const nlohmann::json &c = d["channels"][i];
        // The text counts channels from 1 and the JSON array from 0. An SFP has one channel, and
        // its labels carry no suffix.
        const std::string suffix = lanes ? " (Channel " + std::to_string(i + 1) + ")" : "";
        EXPECT_EQ(korvel_TestValues(r.text, "Laser bias current" + suffix).at(0),
                  korvel_TestRounded(c["tx_bias_ma"], "%.3f mA"));
        const std::string power = korvel_TestValues(r.text, rx + suffix).at(0);
        // The cut before the slash leaves the milliwatts: "0.5511 mW / -2.59 dBm" becomes "0.5511
        // mW". The dBm half is not compared here.
        EXPECT_EQ(power.substr(0, power.find(" /")),
                  korvel_TestRounded(c["rx_power_mw"], "%.4f mW"));
        EXPECT_EQ(korvel_TestValues(r.text, "Rx loss of signal" + suffix).at(0),
                  c["rx_los"].get<bool>() ? "Yes" : "No");
    }
}

// The JSON's vocabulary: identification with unique keys, trimmed texts and numbers as
// numbers; dBm beside every mW; the verdict and margins under the ModuleDiagnostics fields'
// names in snake case.
TEST_P(RealModuleImage, JsonNamesEveryQuantityOneWay) {
    const Diagnosed r = korvel_TestDiagnose(bytes, sfp());
    const nlohmann::json form = nlohmann::json::parse(r.json);
    const nlohmann::json &id = form["identification"];
    for (const char *key : {"vendor", "part_number", "serial_number", "identifier"}) {
        // The conversion to a string below throws on another JSON type, so this check has to stop
        // the test first.
        ASSERT_TRUE(id[key].is_string()) << key;
        const std::string text = id[key];
        EXPECT_FALSE(text.empty()) << key;
        EXPECT_NE(text.back(), ' ') << key;
        EXPECT_NE(text.front(), ' ') << key;
    }
    EXPECT_TRUE(id["identifier_code"].is_number_integer());
    if (id.contains("wavelength_nm")) {
        EXPECT_TRUE(id["wavelength_nm"].is_number()) << id["wavelength_nm"];
    }
    EXPECT_TRUE(id["transceiver_type"].is_string() || id["transceiver_type"].is_array());
    if (std::string(GetParam().name) == "sfp-10gsr-finisar") {
        EXPECT_EQ(id["wavelength_nm"], 850);
        EXPECT_EQ(id["bitrate_nominal_mbd"], 10300);
        EXPECT_EQ(id["vendor"], "FINISAR CORP.");
    }

    // Every mW has its dBm twin, in the readings and the thresholds.
    std::vector<const nlohmann::json *> groups;
    // The group pointers refer into form, which is const and lives to the end of the test, so they
    // stay valid.
    if (!form["readings"].is_null()) {
        for (const auto &lane : form["readings"]["lanes"]) {
            groups.push_back(&lane);
        }
    }
    if (!form["thresholds"].is_null()) {
        groups.push_back(&form["thresholds"]);
    }
    for (const nlohmann::json *g : groups) {
        for (const auto &[key, value] : g->items()) {
            // The suffix is swapped, so tx_power_mw asks for tx_power_dbm. The length check comes
            // first because size minus 3 would wrap around for a shorter key.
            if (key.size() > 3 && key.compare(key.size() - 3, 3, "_mw") == 0) {
                EXPECT_TRUE(g->contains(key.substr(0, key.size() - 3) + "_dbm")) << key;
            }
        }
    }
    // Readings, thresholds and flags name each quantity alike.
    if (!form["flags"].is_null() && !form["thresholds"].is_null()) {
        for (const char *q : {"temperature_c", "supply_voltage_v"}) {
            EXPECT_TRUE(form["flags"].contains(q) && form["thresholds"].contains(q) &&
                        form["readings"].contains(q))
                << q;
        }
        // Flags are kept per lane while one set of thresholds serves all lanes, so each lane's
        // keys are looked up in the same thresholds object.
        for (const auto &lane : form["flags"]["lanes"]) {
            for (const char *q : {"tx_bias_ma", "tx_power_mw", "rx_power_mw"}) {
                EXPECT_TRUE(lane.contains(q) && form["thresholds"].contains(q)) << q;
            }
        }
    }
    // The verdict as the list has it.
    ModuleHealth health;
    // The verdict is worked out again from the decoded struct, so the JSON has to agree with
    // korvel_AssessModule in both state and reason.
    korvel_AssessModule(r.d, health);
    EXPECT_EQ(form["health"], korvel_HealthName(health.state));
    EXPECT_EQ(form["reason"], health.reason);
    for (const char *key : {"rx_power_min_dbm", "rx_power_min_lane", "rx_power_low_alarm_dbm",
                            "rx_power_low_warning_dbm", "rx_margin_db", "tx_margin_db",
                            "tx_power_min_dbm", "tx_bias_max_ma"}) {
        // A key has to be present even where its value is null, so that readers of the JSON can
        // rely on the full set of names.
        EXPECT_TRUE(form["margins"].contains(key)) << key;
    }
    const nlohmann::json &margin = form["margins"]["rx_margin_db"];
    // The margin is a difference of two dBm values: a weakest lane at -5 dBm over a low alarm at
    // -15 dBm gives 10 dB. It may be null, and then there is nothing to subtract.
    if (!margin.is_null()) {
        EXPECT_NEAR(margin.get<double>(),
                    form["margins"]["rx_power_min_dbm"].get<double>() -
                        form["margins"]["rx_power_low_alarm_dbm"].get<double>(),
                    1e-9);
    }
}

// What the sources state about the modules' diagnostics.
TEST(RealModuleDiagnostics, ShowWhatTheirSourcesState) {
    for (const RealImage &c : korvel_RealImagesOf({ImageLayout::Sfp, ImageLayout::Qsfp})) {
        SCOPED_TRACE(c.name);
        Image bytes = korvel_FixtureImage(c.name);
        if (bytes.empty()) {
            KORVEL_SKIP_MISSING_IMAGE(c.name);
        }
        const Diagnosed r = korvel_TestDiagnose(bytes, c.layout == ImageLayout::Sfp);
        for (const StatedLines &s : c.diagnostics) {
            EXPECT_EQ(korvel_TestValues(r.text, s.label), s.values) << s.label;
        }
        if (std::string(c.name) == "sfp-10gdwdm-fs") {
            // Laser off: alarms, but no warning flag at all.
            for (const std::string &line : korvel_TestLines(r.text)) {
                // Threshold lines contain the word warning too, but they end in a value and not in
                // On or Off, so they are left out.
                if (line.find(" warning ") != std::string::npos &&
                    line.find("threshold") == std::string::npos) {
                    EXPECT_EQ(line.substr(line.size() - 5), ": Off") << line;
                }
            }
        }
        if (std::string(c.name) == "sfp-1gsx-mikrotik") {
            // Its temperature low alarm and warning thresholds are negative with a fraction.
            for (double t : {r.d.temperatureLimits.lowAlarm, r.d.temperatureLimits.lowWarning}) {
                // Such values show whether the sign and the fraction survive decoding. The raw
                // word 0xD2FF is -11521 as a signed number, and divided by 256 that is
                // -45.00390625; read as unsigned it would be about 211.
                EXPECT_LT(t, 0.0);
                EXPECT_NE(t, floor(t));
            }
        }
        if (std::string(c.name) == "qsfp28-100ger4-qsfptek") {
            // A link with no light: loss of signal and Rx power low alarm on all four lanes.
            ASSERT_EQ(r.d.channelCount, 4u);
            for (int lane = 1; lane <= 4; ++lane) {
                const std::string n = " (Channel " + std::to_string(lane) + ")";
                // Comparing with a one-element list also demands that the line appears exactly
                // once for the lane.
                EXPECT_EQ(korvel_TestValues(r.text, "Rx loss of signal" + n),
                          std::vector<std::string>{"Yes"});
                EXPECT_EQ(korvel_TestValues(r.text, "Laser rx power low alarm" + n),
                          std::vector<std::string>{"On"});
            }
        }
    }
}

// Every SFP and QSFP image becomes its own instance of each TEST_P above, so an image added to the
// list is covered without a new test but needs its golden files.
INSTANTIATE_TEST_SUITE_P(Eeprom, RealModuleImage,
                         ::testing::ValuesIn(korvel_RealImagesOf({ImageLayout::Sfp,
                                                                  ImageLayout::Qsfp})),
                         [](const ::testing::TestParamInfo<RealImage> &info) {
                             std::string name = info.param.name;
                             for (char &c : name) {
                                 // GoogleTest accepts only letters, digits and underscores in
                                 // these names, so sfp-10gsr-finisar becomes sfp_10gsr_finisar.
                                 // The results must stay unique: two images that differ only in a
                                 // dash and an underscore would collide.
                                 c = c == '-' ? '_' : c;
                             }
                             return name;
                         });

} // namespace
