// The eight real module images against their golden outputs, and the values their sources
// state about them. The images stay where they are kept; a missing one is skipped.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capture.h"
#include "module/qsfp_decoder.h"
#include "module/sfp_decoder.h"
#include "module_fixture.h"

namespace {

std::string korvel_TestGolden(const std::string &name) {
    std::ifstream in(std::string(KORVEL_MODULE_GOLDEN_DIR) + "/" + name + ".txt");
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
};

class RealModuleImage : public ::testing::TestWithParam<RealModule> {
  protected:
    Image image() const {
        Image bytes =
            korvel_TestReadFile(std::string(KORVEL_EEPROM_DIR) + "/" + GetParam().name + ".bin");
        return bytes;
    }
    std::string decode(const Image &bytes) const {
        return GetParam().sfp ? korvel_TestDecodeSfp(bytes) : korvel_TestDecodeQsfp(bytes);
    }
};

TEST_P(RealModuleImage, MatchesItsGoldenOutput) {
    Image bytes = image();
    if (bytes.empty()) {
        GTEST_SKIP() << "no module image " << GetParam().name << " in " << KORVEL_EEPROM_DIR;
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
        GTEST_SKIP() << "no module image " << GetParam().name << " in " << KORVEL_EEPROM_DIR;
    }
    const std::string text = decode(bytes);
    for (const Stated &s : GetParam().stated) {
        EXPECT_EQ(korvel_TestValues(text, s.label), s.values) << s.label;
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
