// The real module images against their golden outputs (identification fields, diagnostics,
// the JSON form), and the values their sources state about them. The images stay where they
// are kept; a missing one is skipped, or fails under CI.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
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
#include "module_fixture.h"

namespace {

std::string korvel_TestGolden(const std::string &name, const char *suffix = ".txt") {
    std::ifstream in(std::string(KORVEL_MODULE_GOLDEN_DIR) + "/" + name + suffix);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Stated {
    const char *label;
    std::vector<std::string> values;
};

struct RealModule {
    const char *name;
    bool sfp;
    size_t size;
    std::vector<Stated> stated;
};

void PrintTo(const RealModule &m, std::ostream *os) {
    *os << m.name;
}

const std::vector<RealModule> kRealModules = {
    {"sfp-10gsr-finisar",
     true,
     512,
     {{"Vendor name", {"FINISAR CORP.   "}},
      {"Vendor PN", {"FTLX8571D3BCL   "}},
      {"Vendor SN", {"AUJ0RCJ         "}},
      {"Date code", {"151029  "}},
      {"Length (50um, OM2)", {"80m"}},
      {"Length (62.5um, OM1)", {"30m"}},
      {"Length (50um, OM3)", {"300m"}},
      {"Laser wavelength", {"850nm"}},
      {"Vendor OUI", {"00:90:65"}},
      {"Bitrate, nominal", {"10300MBb"}}}},
    {"sfp-10glr-arista",
     true,
     512,
     {{"Vendor name", {"Arista Networks "}},
      {"Vendor PN", {"SFP-10GLR-31    "}},
      {"Vendor rev", {"0002"}},
      {"Vendor SN", {"F2032002143     "}},
      {"Identifier", {"0x03 (SFP/SFP+/SFP28 and later)"}},
      {"Ext. Identifier", {"0x04 (GBIC/SFP function is defined by 2-wire interface ID only)"}},
      {"Connector", {"0x07 (LC (Lucent Connector))"}},
      {"Laser wavelength", {"1310nm"}},
      {"Date code", {"200811  "}},
      {"Length (SMF,km)", {"10km"}}}},
    {"sfp-1g-copper-rj45-oem",
     true,
     512,
     {{"Vendor name", {"OEM             "}},
      {"Vendor PN", {"GLC-T           "}},
      {"Vendor rev", {"B   "}},
      {"Vendor SN", {"M0312A887       "}},
      {"Identifier", {"0x03 (SFP/SFP+/SFP28 and later)"}},
      {"Connector", {"0x00 (Unknown)"}},
      {"Transceiver Type", {"Ethernet: 1000BASE-T", "Extended: Unknown"}},
      {"Laser wavelength", {"0nm"}},
      {"Date code", {"130823  "}}}},
    {"sfp-10g-dac-amphenol",
     true,
     512,
     {{"Vendor name", {"Amphenol        "}},
      {"Vendor PN", {"571540007       "}},
      {"Vendor rev", {"M   "}},
      {"Vendor SN", {"APF112500749A3  "}},
      {"Connector", {"0x21 (Copper pigtail)"}},
      {"Transceiver Type", {"Passive Cable", "Extended: Unknown"}},
      {"Passive Cu cmplnce.", {"Compliant to SFF-8431 Appendix E"}},
      {"Laser wavelength", {}},
      {"Date code", {"110624  "}}}},
    {"sfp28-25g-dac-ubiquiti",
     true,
     512,
     {{"Vendor name", {"Ubiquiti Inc.   "}},
      {"Vendor PN", {"DAC-SFP28-1M    "}},
      {"Vendor rev", {"A1  "}},
      {"Vendor SN", {"AH22091000096   "}},
      {"Connector", {"0x23 (No separable connector)"}},
      {"Date code", {"221013  "}},
      {"Bitrate, nominal", {"25750MBb"}},
      {"BR margin, max", {"0%"}}}},
    {"qsfpp-40g-dac-molex",
     false,
     640,
     {{"Vendor name", {"Molex Inc.      "}},
      {"Vendor PN", {"1110401054      "}},
      {"Vendor SN", {"611030929       "}},
      {"Date code", {"160419  "}},
      {"Transmitter Technology", {"0xa0 (Copper cable unequalized)"}},
      {"Length (cable assembly)", {"1m"}}}},
    {"qsfp28-100ger4-qsfptek",
     false,
     640,
     {{"Vendor SN", {"QT14241028003   "}},
      {"Length (SMF,km)", {"40km"}},
      {"Laser wavelength", {"1310.00nm"}}}},
    {"qsfp28-100g-breakout-dac-oem",
     false,
     640,
     {{"Vendor SN", {"CSC240413670047 "}},
      {"Transceiver Type",
       {"Extended: 100GBASE-CR4, 25GBASE-CR CA-25G-L or 50GBASE-CR2 with RS (Clause91) FEC"}},
      {"Length (cable assembly)", {"1m"}}}},
    {"sfp-10gsr-intel",
     true,
     512,
     {{"Vendor name", {"Intel Corp      "}},
      {"Transceiver Type", {"10G Ethernet: 10GBASE-SR", "Extended: Unknown"}}}},
    {"sfp-1gsx-mikrotik",
     true,
     512,
     {{"Vendor name", {"Mikrotik        "}},
      {"Vendor PN", {"S-85DLC05D      "}},
      {"Vendor SN", {"SG85M31401687   "}},
      {"Vendor rev", {""}},
      {"Date code", {"130424  "}},
      {"Laser wavelength", {"850nm"}},
      {"Length (62.5um, OM1)", {"500m"}},
      {"Length (50um, OM2)", {"550m"}}}},
    {"sfp-10gbx-fs",
     true,
     512,
     {{"Vendor name", {"FS              "}},
      {"Vendor PN", {"SFP-10G-BX      "}},
      {"Vendor SN", {"F2010715769     "}},
      {"Identifier", {"0x03 (SFP/SFP+/SFP28 and later)"}},
      {"Ext. Identifier", {"0x04 (GBIC/SFP function is defined by 2-wire interface ID only)"}},
      {"Connector", {"0x07 (LC (Lucent Connector))"}},
      {"Laser wavelength", {"1270nm"}},
      {"Date code", {"191204  "}}}},
    {"sfp-10gdwdm-fs",
     true,
     512,
     {{"Vendor name", {"FS              "}},
      {"Vendor PN", {"DW44-10G-80-4214"}},
      {"Vendor rev", {"0001"}},
      {"Vendor SN", {"C2007088821     "}},
      {"Connector", {"0x07 (LC (Lucent Connector))"}},
      {"Transceiver codes", {"0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00"}},
      {"Laser wavelength", {"1542nm"}},
      {"Date code", {"200729  "}}}},
};

class RealModuleImage : public ::testing::TestWithParam<RealModule> {
  protected:
    Image image() const {
        return korvel_TestReadFile(std::string(KORVEL_EEPROM_DIR) + "/" + GetParam().name + ".bin");
    }
    std::string decode(const Image &bytes) const {
        return GetParam().sfp ? korvel_TestDecodeSfp(bytes) : korvel_TestDecodeQsfp(bytes);
    }
};

TEST_P(RealModuleImage, MatchesItsGoldenOutput) {
    Image bytes = image();
    if (bytes.empty()) {
        KORVEL_SKIP_MISSING_IMAGE(GetParam().name);
    }
    ASSERT_EQ(bytes.size(), GetParam().size);
    const std::string golden = korvel_TestGolden(GetParam().name);
    ASSERT_FALSE(golden.empty()) << "no golden output for " << GetParam().name;
    EXPECT_EQ(decode(bytes), golden);

    // Through the tool's writer nothing changes: no module text holds "&", "<" or controls.
    TextCapture capture;
    if (GetParam().sfp) {
        korvel_DecodeSfpModule(bytes.data());
    } else {
        korvel_DecodeQsfpModule(bytes.data());
    }
    EXPECT_EQ(capture.text(), golden);
}

TEST_P(RealModuleImage, ShowsWhatItsSourceStates) {
    Image bytes = image();
    if (bytes.empty()) {
        KORVEL_SKIP_MISSING_IMAGE(GetParam().name);
    }
    const std::string text = decode(bytes);
    for (const Stated &s : GetParam().stated) {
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
        TextCapture report;
        ModuleHealth health;
        korvel_PrintDiagnosticsReport(out.d, health);
        out.report = report.text();
    }
    out.json = korvel_DecodeJson(sfp ? "sfp" : "qsfp", bytes.size(), fields, &out.d);
    return out;
}

std::string korvel_TestRounded(const nlohmann::json &number, const char *format) {
    char text[64];
    snprintf(text, sizeof text, format, number.get<double>());
    return text;
}

TEST_P(RealModuleImage, DiagnosticsAndJsonMatchTheirGoldens) {
    Image bytes = image();
    if (bytes.empty()) {
        KORVEL_SKIP_MISSING_IMAGE(GetParam().name);
    }
    const Diagnosed r = korvel_TestDiagnose(bytes, GetParam().sfp);
    EXPECT_EQ(r.text, korvel_TestGolden(GetParam().name, ".diag.txt"));
    EXPECT_EQ(r.report, korvel_TestGolden(GetParam().name, ".report.txt"));
    const nlohmann::json form = nlohmann::json::parse(r.json);
    // The keys scripts already read come first and are as they were.
    nlohmann::ordered_json legacy;
    const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(r.json);
    for (const char *key : {"layout", "length", "fields", "diagnostics"}) {
        legacy[key] = ordered[key];
    }
    EXPECT_EQ(legacy.dump() + "\n", korvel_TestGolden(GetParam().name, ".json"));
    EXPECT_EQ(ordered.begin().key(), "layout");

    EXPECT_EQ(form["layout"], GetParam().sfp ? "sfp" : "qsfp");
    EXPECT_EQ(form["length"], bytes.size());
    std::string fields;
    for (const auto &f : form["fields"]) {
        fields += korvel_TestField(f["label"], f["value"]);
    }
    EXPECT_EQ(fields, decode(bytes));

    const nlohmann::json &d = form["diagnostics"];
    if (d.is_null()) {
        EXPECT_EQ(korvel_TestValues(r.text, "Diagnostics").size(), 1u);
        return;
    }
    EXPECT_EQ(korvel_TestValues(r.text, "Module voltage"),
              std::vector<std::string>{korvel_TestRounded(d["supply_voltage_v"], "%.4f V")});
    const std::string temperature = korvel_TestValues(r.text, "Module temperature").at(0);
    EXPECT_EQ(temperature.substr(0, temperature.find(' ')),
              korvel_TestRounded(d["temperature_c"], "%.2f"));
    const bool lanes = !GetParam().sfp;
    const char *rx = d["rx_power_kind"] == "oma" ? "Receiver signal OMA"
                                                 : "Receiver signal average optical power";
    for (size_t i = 0; i < d["channels"].size(); ++i) {
        const nlohmann::json &c = d["channels"][i];
        const std::string suffix = lanes ? " (Channel " + std::to_string(i + 1) + ")" : "";
        EXPECT_EQ(korvel_TestValues(r.text, "Laser bias current" + suffix).at(0),
                  korvel_TestRounded(c["tx_bias_ma"], "%.3f mA"));
        const std::string power = korvel_TestValues(r.text, rx + suffix).at(0);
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
    Image bytes = image();
    if (bytes.empty()) {
        KORVEL_SKIP_MISSING_IMAGE(GetParam().name);
    }
    const Diagnosed r = korvel_TestDiagnose(bytes, GetParam().sfp);
    const nlohmann::json form = nlohmann::json::parse(r.json);
    const nlohmann::json &id = form["identification"];
    for (const char *key : {"vendor", "part_number", "serial_number", "identifier"}) {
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
        for (const auto &lane : form["flags"]["lanes"]) {
            for (const char *q : {"tx_bias_ma", "tx_power_mw", "rx_power_mw"}) {
                EXPECT_TRUE(lane.contains(q) && form["thresholds"].contains(q)) << q;
            }
        }
    }
    // The verdict as the list has it.
    ModuleHealth health;
    korvel_AssessModule(r.d, health);
    EXPECT_EQ(form["health"], korvel_HealthName(health.state));
    EXPECT_EQ(form["reason"], health.reason);
    for (const char *key : {"rx_power_min_dbm", "rx_power_min_lane", "rx_power_low_alarm_dbm",
                            "rx_power_low_warning_dbm", "rx_margin_db", "tx_margin_db",
                            "tx_power_min_dbm", "tx_bias_max_ma"}) {
        EXPECT_TRUE(form["margins"].contains(key)) << key;
    }
    const nlohmann::json &margin = form["margins"]["rx_margin_db"];
    if (!margin.is_null()) {
        EXPECT_NEAR(margin.get<double>(),
                    form["margins"]["rx_power_min_dbm"].get<double>() -
                        form["margins"]["rx_power_low_alarm_dbm"].get<double>(),
                    1e-9);
    }
}

// What the sources state about the modules' diagnostics.
TEST(RealModuleDiagnostics, ShowWhatTheirSourcesState) {
    struct Case {
        const char *name;
        std::vector<Stated> lines;
    } cases[] = {
        {"sfp-10gsr-finisar",
         {{"Module temperature", {"20.01 degrees C / 68.01 degrees F"}},
          {"Module voltage", {"3.3201 V"}},
          {"Laser bias current", {"6.836 mA"}},
          {"Laser output power", {"0.6053 mW / -2.18 dBm"}},
          {"Receiver signal average optical power", {"0.5511 mW / -2.59 dBm"}}}},
        // RouterOS cuts temperature and bias to whole units: 33C, 2mA.
        {"sfp-1gsx-mikrotik",
         {{"Module temperature", {"33.48 degrees C / 92.27 degrees F"}},
          {"Module voltage", {"3.2370 V"}},
          {"Laser bias current", {"2.638 mA"}},
          {"Laser output power", {"0.2635 mW / -5.79 dBm"}},
          {"Receiver signal average optical power", {"0.3006 mW / -5.22 dBm"}}}},
        {"sfp-10gsr-intel", {{"Rx loss of signal", {"Yes"}}}},
        {"sfp-10gdwdm-fs",
         {{"Laser bias current low alarm", {"On"}},
          {"Laser output power low alarm", {"On"}},
          {"Laser rx power low alarm", {"On"}},
          {"Laser bias current low warning", {"Off"}},
          {"Laser output power low warning", {"Off"}},
          {"Laser rx power low warning", {"Off"}}}},
        {"qsfp28-100ger4-qsfptek", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Image bytes = korvel_TestReadFile(std::string(KORVEL_EEPROM_DIR) + "/" + c.name + ".bin");
        if (bytes.empty()) {
            KORVEL_SKIP_MISSING_IMAGE(c.name);
        }
        const Diagnosed r = korvel_TestDiagnose(bytes, bytes.size() == 512);
        for (const Stated &s : c.lines) {
            EXPECT_EQ(korvel_TestValues(r.text, s.label), s.values) << s.label;
        }
        if (std::string(c.name) == "sfp-10gdwdm-fs") {
            // Laser off: alarms, but no warning flag at all.
            for (const std::string &line : korvel_TestLines(r.text)) {
                if (line.find(" warning ") != std::string::npos &&
                    line.find("threshold") == std::string::npos) {
                    EXPECT_EQ(line.substr(line.size() - 5), ": Off") << line;
                }
            }
        }
        if (std::string(c.name) == "sfp-1gsx-mikrotik") {
            // Its temperature low alarm and warning thresholds are negative with a fraction.
            for (double t : {r.d.temperatureLimits.lowAlarm, r.d.temperatureLimits.lowWarning}) {
                EXPECT_LT(t, 0.0);
                EXPECT_NE(t, floor(t));
            }
        }
        if (std::string(c.name) == "qsfp28-100ger4-qsfptek") {
            // A link with no light: loss of signal and Rx power low alarm on all four lanes.
            ASSERT_EQ(r.d.channelCount, 4u);
            for (int lane = 1; lane <= 4; ++lane) {
                const std::string n = " (Channel " + std::to_string(lane) + ")";
                EXPECT_EQ(korvel_TestValues(r.text, "Rx loss of signal" + n),
                          std::vector<std::string>{"Yes"});
                EXPECT_EQ(korvel_TestValues(r.text, "Laser rx power low alarm" + n),
                          std::vector<std::string>{"On"});
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Eeprom, RealModuleImage, ::testing::ValuesIn(kRealModules),
                         [](const ::testing::TestParamInfo<RealModule> &info) {
                             std::string name = info.param.name;
                             for (char &c : name) {
                                 c = c == '-' ? '_' : c;
                             }
                             return name;
                         });

} // namespace
