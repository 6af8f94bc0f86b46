// korvel.module.diag.get on the scripted host: the request and failure table it shares with
// korvel.module.read, and the diagnostic lines of what the driver delivered.
#include "fixture_files.h"
#include "module_support.h"
#include "real_images.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

// Stores the low 16 bits of value with the high byte first, as the module's multi-byte fields are
// laid out: 0x1980 becomes 0x19 at at and 0x80 at at + 1. The checked access throws if either byte
// lies outside the image.
void put16(Bytes &image, size_t at, unsigned value) {
    image.at(at) = static_cast<uint8_t>(value >> 8);
    image.at(at + 1) = static_cast<uint8_t>(value);
}

// An SFP with diagnostics: flags not implemented, so the lines stay few.
Bytes sfpImage() {
    // Two pages of 256 bytes one after the other. The monitors sit in the second, so their offsets
    // are written as 256 + n; a read of just 256 bytes covers none of them.
    Bytes image(512, 0);
    image[0] = 0x03;
    // In SFF-8472 this byte declares the diagnostics: bit 6 says they exist, bit 5 internal
    // calibration, bit 3 average receive power. The "Internal" and "average optical power" lines
    // of sfpLines() rest on it.
    image[92] = 0x68;
    // In units of 1/256 degree: 0x1980 is 6528, and 6528 / 256 = 25.5, which is 77.9 F.
    put16(image, 256 + 96, 0x1980); // 25.5 C
    // In units of 100 uV: 33000 is 3.3 V.
    put16(image, 256 + 98, 33000);
    // In units of 2 uA: 3000 is 6 mA.
    put16(image, 256 + 100, 3000);
    // In units of 0.1 uW: 5000 is 0.5 mW, and 10 * log10(0.5) = -3.01 dBm.
    put16(image, 256 + 102, 5000);
    // Zero power has no logarithm, so the expected lines show the floor of -40 dBm instead of a
    // computed value.
    put16(image, 256 + 104, 0);
    image[256 + 110] = 0x02; // Rx loss of signal
    return image;
}

using Lines = std::vector<std::pair<std::string, std::string>>;

// The diagnostics command's lines: every colon in the column of the longest label, at
// least 35 wide.
std::string aligned(const Lines &lines) {
    // The width must be known before the first line is built, hence two passes. "Receiver signal
    // average optical power" has 37 characters, so it widens all of sfpLines(); the copper cable's
    // labels reach 34 and stay at 35.
    size_t width = 35;
    for (const auto &l : lines) {
        width = std::max(width, l.first.size());
    }
    std::string out;
    for (const auto &l : lines) {
        // width is at least as long as each label, so the subtraction cannot wrap below zero.
        out += "\t" + l.first + std::string(width - l.first.size(), ' ') + ": " + l.second + "\n";
    }
    return out;
}

// No light: the loss of signal makes the verdict; no thresholds, so no margins.
Lines sfpLines() {
    return {{"Health", "ALARM"},
            {"Reason", "Rx loss of signal is on."},
            {"Rx power, weakest", "-40.00 dBm"},
            {"Rx margin to low alarm", "no threshold"},
            {"Rx margin to low warning", "no threshold"},
            {"Tx power, weakest", "-3.01 dBm"},
            {"Tx margin to low alarm", "no threshold"},
            {"Tx margin to low warning", "no threshold"},
            {"Calibration", "Internal"},
            {"Module temperature", "25.50 degrees C / 77.90 degrees F"},
            {"Module voltage", "3.3000 V"},
            {"Laser bias current", "6.000 mA"},
            {"Laser output power", "0.5000 mW / -3.01 dBm"},
            {"Receiver signal average optical power", "0.0000 mW / below -40.00 dBm"},
            {"Rx loss of signal", "Yes"},
            {"Tx fault", "No"},
            {"Alarm/warning flags implemented", "No"}};
}

// One port of each family gets the same image and must give the same text; what differs is the
// family and device number that the request goes to.
TEST(ModuleDiagGet, ShowsTheDiagnosticsOfAPortOfAnyFamily) {
    struct Case {
        const char *port;
        const char *family;
        int id;
    } cases[] = {{"vmnic0", "tolvn", 0}, {"vmnic3", "solq", 3}, {"vmnic6", "tolvn-ens", 6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port);
        Outcome r = run(hostWith({moduleReply(c.port, 512, 1, sfpImage())}),
                        {"korvel.module.diag.get", "-n", c.port});
        expectRun(r, header("SFP+", 512) + aligned(sfpLines()), 0);
        expectOneModuleRead(r, c.family, c.id);
    }
}

// A bad command line ends with 255 before the driver is asked for anything, whereas a refusal by
// the driver comes after the request and has its own exit code.
TEST(ModuleDiagGet, SharesTheFailureTableOfModuleRead) {
    struct Case {
        std::vector<std::string> args;
        std::string text;
        std::string err;
    } cases[] = {
        {{"korvel.module.diag.get"}, kMissing, ""},
        {{"korvel.module.diag.get", "-n"},
         kMissing,
         "korvel.module.diag.get: option requires an argument -- 'n'\n"},
        {{"korvel.module.diag.get", "-n", "vmnic9"}, kNotFound, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(json(c.args).dump());
        Outcome r = run(hostWith({moduleReply("vmnic2", 512, 1, sfpImage())}), c.args);
        expectRun(r, c.text, 255, c.err);
        EXPECT_TRUE(commandCalls(r).empty());
    }
    // The refused reply still carries a good image, so field lines in the output would mean the
    // status was ignored. The low byte of 1024 is zero, so it cannot serve as an exit code: 1 is
    // expected.
    json refused = moduleReply("vmnic2", 512, 1, sfpImage());
    refused["status"] = 1024;
    Outcome r = run(hostWith({refused}), {"korvel.module.diag.get", "-n", "vmnic2"});
    expectRun(r, "ERROR: Unable to get/set info from the driver, Status: 1024,\n" + kUnavailable,
              1);
}

// Only the bytes the driver says it delivered are read; the lines say what is missing.
TEST(ModuleDiagGet, ReadsWhatTheLengthCovers) {
    // Carries an identifier at byte 0 and again at byte 128, where the upper page starts.
    // Temperature and voltage lie in the lower page and use the SFP's units.
    Bytes qsfp(640, 0);
    qsfp[0] = 0x11;
    qsfp[128] = 0x11;
    qsfp[147] = 0xA0; // a copper cable
    put16(qsfp, 22, 0x1980);
    put16(qsfp, 26, 33000);
    // Differs from the QSFP in byte 0 alone; byte 128 still says 0x11. Its temperature and voltage
    // are present too, yet must not be shown.
    Bytes cmis = qsfp;
    cmis[0] = 0x18;
    const Lines copper = {
        {"Health", "NOT MONITORED"},
        {"Reason", "No optical monitors: a copper cable assembly measures no light."},
        {"Module temperature", "25.50 degrees C / 77.90 degrees F"},
        {"Module voltage", "3.3000 V"},
        {"Channel monitors", "None: a copper cable assembly measures no light"},
        {"Alarm/warning flags and thresholds",
         "Not shown: the image holds no page 03h (256 bytes)"}};
    // The whole answer for a module without readable diagnostics; the cases differ just in the
    // reason between the brackets.
    auto none = [](const char *why) {
        return aligned({{"Health", "NOT MONITORED"},
                        {"Reason", std::string("The module reports no diagnostics (") + why + ")."},
                        {"Diagnostics", "not monitored"}});
    };
    // length is what the driver claims and need not match image.size(). It is shown as a signed
    // 32-bit number, so 0xFFFFFFFF gives -1 in the header line.
    struct Case {
        const char *name;
        uint32_t length;
        uint8_t kind;
        Bytes image;
        std::string text;
    } cases[] = {
        {"SFP of 256 bytes", 256, 1, sfpImage(),
         header("SFP+", 256) + none("the image holds no A2h page (256 bytes)")},
        {"SFP of 640 bytes", 640, 1, sfpImage(),
         kWrongLength + header("SFP+", 640) + aligned(sfpLines())},
        {"length beyond the buffer", 0xFFFFFFFF, 1, sfpImage(),
         kWrongLength + header("SFP+", -1) + aligned(sfpLines())},
        {"QSFP of 0 bytes", 0, 0, qsfp,
         kWrongLength + header("QSFP+", 0) + none("the image holds no lower page (0 bytes)")},
        {"QSFP of 256 bytes", 256, 0, qsfp, kWrongLength + header("QSFP+", 256) + aligned(copper)},
        {"CMIS module", 640, 0, cmis,
         header("QSFP+", 640) + none("a CMIS module, whose diagnostics this tool does not decode")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The reply writes the whole image whatever length it states. In "SFP of 256 bytes" the
        // monitors are therefore in the buffer, and the tool must leave them out because of the
        // length.
        Outcome r = run(hostWith({moduleReply("vmnic2", c.length, c.kind, c.image)}),
                        {"korvel.module.diag.get", "-n", "vmnic2"});
        // A wrong length is reported ahead of the header but is no failure: the exit code stays 0.
        expectRun(r, c.text, 0);
        expectOneModuleRead(r, "solq", 2);
    }
}

// korvel.module.read is not changed by the new command: it still decodes a CMIS image.
TEST(ModuleDiagGet, ModuleReadStillDecodesEveryImage) {
    Bytes cmis(640, 0);
    cmis[0] = 0x18;
    cmis[128] = 0x18;
    Outcome r = run(hostWith({moduleReply("vmnic2", 640, 0, cmis)}),
                    {"korvel.module.read", "-n", "vmnic2"});
    EXPECT_EQ(r.status, 0);
    // Looks for one line instead of comparing the whole text, so the other fields of this nearly
    // empty image are left open.
    EXPECT_NE(r.text.find(F("Identifier", "0x18 (QSFP-DD Double Density 8X Pluggable "
                                          "Transceiver (INF-8628))")),
              std::string::npos)
        << r.text;
}

// The real modules as a driver would hand them over: the lines korvel-sff prints too.
TEST(ModuleDiagGet, RealModuleImages) {
    for (const RealImage &real : korvel_RealImagesOf({ImageLayout::Sfp, ImageLayout::Qsfp})) {
        const std::string name = real.name;
        SCOPED_TRACE(name);
        const Bytes image = korvel_FixtureImage(name);
        // An empty image must not get past this point: its size is not 512, so it would be sent as
        // a QSFP of 0 bytes.
        if (image.empty()) {
            KORVEL_SKIP_MISSING_IMAGE(name);
        }
        // The size tells the two layouts apart here: 512 bytes go out with kind byte 1, anything
        // else with kind byte 0.
        const bool sfp = image.size() == 512;
        Outcome r = run(hostWith({moduleReply("vmnic3", static_cast<uint32_t>(image.size()),
                                              sfp ? 1 : 0, image)}),
                        {"korvel.module.diag.get", "-n", "vmnic3"});
        // The stored report holds just the diagnostic lines, so the kind and length lines are put
        // in front.
        expectRun(r,
                  header(sfp ? "SFP+" : "QSFP+", static_cast<long long>(image.size())) +
                      korvel_FixtureGolden(name + ".report.txt"),
                  0);
    }
}

} // namespace
} // namespace e2e
