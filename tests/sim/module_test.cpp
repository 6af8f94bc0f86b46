// Transceiver modules on the simulated host: every demo module reads and decodes through
// korvelcli, korvel-sim puts and takes out modules, and korvel-sff prints the same field
// lines from image files, raw or as hex dumps.
#include "fixture_files.h"
#include "hex_dumps.h"
#include "real_images.h"
#include "simhost_test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>

namespace simtest {
namespace {

using Bytes = std::vector<uint8_t>;

// Puts the four fixed arguments ahead of the caller's, so args starts with the command name, such
// as korvel.module.read. The vector is taken by value because it is changed here.
Process esxcli(const TempState &state, std::vector<std::string> args) {
    args.insert(args.begin(), {"esxcli", "--tool", KORVELCLI_PATH, "--raw"});
    return sim(state, args);
}

// Runs the decoder directly, with no simulated host around it. The arguments keep their order, so
// a test can put an option before or after the file name.
Process sff(const std::vector<std::string> &args) {
    std::vector<std::string> argv{KORVEL_SFF_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

// Builds one complete output line, from its leading tab to its newline, so a search for it cannot
// match just a part of a longer label or value.
std::string field(const std::string &label, const std::string &value) {
    std::string padded = label;
    // The max keeps resize from cutting a long label. "Vendor PN" has 9 characters and gets 26
    // spaces; "Receiver signal average optical power" has 37 and stays as it is, with its colon
    // further right.
    padded.resize(std::max<size_t>(35, label.size()), ' ');
    return "\t" + padded + ": " + value + "\n";
}

// The field lines of a text with their colons at column 35, as field() writes them: the
// diagnostics command widens its column for its longest label.
std::string atColumn35(const std::string &text) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // end points one past the newline, so each piece keeps its line end; an unterminated last
        // line runs to the end of the text.
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(at, end - at);
        // The first ": " splits the line, so a value may hold another one. Lines without a leading
        // tab or without this separator pass through unchanged.
        const size_t colon = line.find(": ");
        if (!line.empty() && line[0] == '\t' && colon != std::string::npos) {
            std::string label = line.substr(1, colon - 1);
            // Removes the padding the tool added. For a label of blanks alone the search gives
            // npos, npos + 1 wraps to 0, and the label becomes empty.
            label.erase(label.find_last_not_of(' ') + 1);
            std::string value = line.substr(colon + 2);
            // field() adds a newline itself, so the old one has to go or the line would be
            // followed by an empty one.
            if (!value.empty() && value.back() == '\n') {
                value.pop_back();
            }
            line = field(label, value);
        }
        out += line;
        at = end;
    }
    return out;
}

// Turns two digits at a time into a byte: "03ff" gives 0x03 and 0xff. A single digit left at the
// end is dropped, and std::stoi throws on a pair that does not start with a number.
Bytes fromHex(const std::string &hex) {
    Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The string is built from a range and not from a C string, so zero bytes inside an image are
// written too.
void writeBytes(const std::string &path, const Bytes &bytes) {
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

// As xxd -p prints a file: 30 bytes a line, nothing else.
std::string xxdPlain(const Bytes &bytes) {
    std::string text;
    char cell[4];
    for (size_t at = 0; at < bytes.size(); ++at) {
        std::snprintf(cell, sizeof cell, "%02x", bytes[at]);
        text += cell;
        // Ends the line after bytes 29, 59 and so on, and after the last byte. An image of 512
        // bytes gives 17 full lines and one of 2 bytes; when the last byte also fills a line,
        // there is still one newline. Empty input gives empty text.
        if (at % 30 == 29 || at + 1 == bytes.size()) {
            text += "\n";
        }
    }
    return text;
}

// Writes a carriage return before every newline and copies other characters unchanged, so the text
// must come in with plain newlines.
std::string crlf(const std::string &text) {
    std::string out;
    for (char c : text) {
        out += c == '\n' ? "\r\n" : std::string(1, c);
    }
    return out;
}

// As hexdump -C prints a file, with "*" for repeated lines.
std::string hexdumpC(const Bytes &bytes) {
    std::string text, previous;
    bool starred = false;
    char cell[32];
    for (size_t at = 0; at < bytes.size(); at += 16) {
        std::string hex, shown;
        // Reads a full row of 16 without checking the end, so the image size must be a multiple of
        // 16, as 512, 640 and 768 are.
        for (size_t i = at; i < at + 16; ++i) {
            // The eighth byte of a row is followed by two spaces, which makes the gap between the
            // two halves.
            std::snprintf(cell, sizeof cell, i % 16 == 7 ? "%02x  " : "%02x ", bytes[i]);
            hex += cell;
            shown += bytes[i] >= 0x20 && bytes[i] < 0x7f ? static_cast<char>(bytes[i]) : '.';
        }
        // The first row of a run is printed, the second becomes "*", and further ones print
        // nothing. previous starts empty and hex never is, so the row at offset 0 is printed even
        // when it is all zeros.
        if (hex == previous) {
            if (!starred) {
                text += "*\n";
                starred = true;
            }
            continue;
        }
        // A different row ends the run, so a later run gets a "*" of its own.
        starred = false;
        previous = hex;
        std::snprintf(cell, sizeof cell, "%08zx  ", at);
        text += cell + hex + " |" + shown + "|\n";
    }
    // The closing line holds the total size, 00000200 for 512 bytes. Without it a reader could not
    // tell how far a "*" at the end of the dump reaches.
    std::snprintf(cell, sizeof cell, "%08zx\n", bytes.size());
    return text + cell;
}

// What korvelcli printed, without its kind and length lines.
std::string fieldsOf(const std::string &out) {
    // Looks for the second newline and returns what follows it. With fewer than two newlines the
    // result is empty; if there are none, npos + 1 wraps to 0 and the second search fails as well.
    size_t second = out.find('\n', out.find('\n') + 1);
    return second == std::string::npos ? "" : out.substr(second + 1);
}

// korvel-sff's first line: the layout it decoded, and the image's size.
std::string layoutLine(const Bytes &image) {
    // The size alone picks the name: 512 is SFP, 768 is CMIS and any other size is QSFP. The
    // identifier byte is not looked at, so this fits just the images whose size and layout go
    // together in this way.
    const char *layout = image.size() == 512   ? "SFP (SFF-8472)"
                         : image.size() == 768 ? "CMIS"
                                               : "QSFP (SFF-8636)";
    return field("Layout", std::string(layout) + ", " + std::to_string(image.size()) + " bytes");
}

// What korvel.module.read must show for one port: the kind and length in its two head lines, and
// some of its field lines. The tests look for each line separately, so neither the list's order
// nor its completeness matters.
struct DemoModule {
    const char *port;
    const char *kind;
    int length;
    std::vector<std::string> lines; // what the module is, line by line
};

// vmnic5 is left out because its port is empty in the demo state, and the loops over this table
// need a module in each port. The part numbers keep their trailing spaces: the module stores 16
// characters, and the tool prints them all.
const DemoModule kDemoModules[] = {
    {"vmnic0",
     "SFP+",
     512,
     {field("Transceiver Type", "10G Ethernet: 10GBASE-SR"),
      field("Connector", "0x07 (LC (Lucent Connector))"), field("Laser wavelength", "850nm"),
      field("Length (50um, OM3)", "300m"), field("Vendor PN", "VK-SFP10G-SR    ")}},
    {"vmnic1",
     "SFP+",
     512,
     {field("Transceiver Type", "Passive Cable"),
      field("Passive Cu cmplnce.", "Compliant to SFF-8431 Appendix E"),
      field("Bitrate, nominal", "25750MBb"), field("Length (min)", "2m"),
      field("Vendor PN", "VK-DAC25G-2M    ")}},
    {"vmnic2",
     "QSFP+",
     640,
     {field("Transceiver Type", "Extended: 100GBASE-SR4 or 25GBASE-SR"),
      field("Laser wavelength", "850.00nm"), field("Module temperature", "28.25C"),
      field("Module voltage", "3.305V"), field("Length (OM4)", "100m")}},
    {"vmnic3",
     "QSFP+",
     640,
     {field("Transmitter Technology", "0xa0 (Copper cable unequalized)"),
      field("Length (cable assembly)", "3m"), field("Attenuation at 12.9GHz", "9dB"),
      field("Cu Cable Attenuation (25.78GHz)", "15dB")}},
    {"vmnic4",
     "SFP+",
     512,
     {field("Transceiver Type", "Ethernet: 1000BASE-T"),
      field("Connector", "0x22 (RJ45 (Registered Jack))"), field("Encoding", "0x01 (8B/10B)"),
      field("Bitrate, nominal", "1300MBb")}},
    {"vmnic6", "SFP+", 512, {field("Transceiver Type", "10G Ethernet: 10GBASE-SR")}},
};

// Reads the state file again on each call, so it returns the image as the last korvel-sim command
// left it. The file must exist, which is why its callers run init first. An unknown port and a
// port without a module both give an empty vector.
Bytes demoImage(const TempState &state, const std::string &port) {
    const Json host = state.read();
    for (const Json &p : host["ports"]) {
        if (p["name"] == port && p.contains("module")) {
            return fromHex(p["module"]["image"].get<std::string>());
        }
    }
    return {};
}

// Adds the bytes from first up to but not including end and keeps the low 8 bits, as the SFF check
// codes do: 0xf0 + 0x20 = 0x110 gives 0x10.
unsigned checkSum(const Bytes &b, size_t first, size_t end) {
    unsigned sum = 0;
    for (size_t i = first; i < end; ++i) {
        sum += b[i];
    }
    return sum & 0xff;
}

// Runs without an init: the demo ports are expected to be there on the first command against a new
// state.
TEST(ModuleFlow, EachDemoModuleReadsAndDecodes) {
    TempState state;
    for (const DemoModule &m : kDemoModules) {
        SCOPED_TRACE(m.port);
        Process p = esxcli(state, {"korvel.module.read", "-n", m.port});
        EXPECT_EQ(p.status, 0) << p.err;
        EXPECT_EQ(p.err, "");
        // Cuts the output after its second newline and compares the two head lines exactly, so a
        // warning printed ahead of them would fail here.
        EXPECT_EQ(p.out.substr(0, p.out.find('\n', p.out.find('\n') + 1) + 1),
                  std::string("Module inserted is ") + m.kind +
                      "\nLength of the Module read = " + std::to_string(m.length) + " bytes\n");
        // The demo modules share one vendor name, padded with spaces to the 16 characters of the
        // stored field.
        EXPECT_NE(p.out.find(field("Vendor name", "VORKA CORP      ")), std::string::npos);
        for (const std::string &line : m.lines) {
            EXPECT_NE(p.out.find(line), std::string::npos) << line << p.out;
        }
    }
}

// The demo images are whole: size, identifier and check codes as a module stores them.
TEST(ModuleFlow, DemoImagesCarryValidCheckCodes) {
    TempState state;
    // demoImage() reads the state file itself, so init has to write it first.
    ASSERT_EQ(sim(state, {"init"}).status, 0);
    for (const DemoModule &m : kDemoModules) {
        SCOPED_TRACE(m.port);
        Bytes image = demoImage(state, m.port);
        // This has to be an ASSERT: the fixed indexes below would read past the end of a shorter
        // image.
        ASSERT_EQ(image.size(), static_cast<size_t>(m.length));
        // An SFP image is two pages of 256 bytes, one after the other. In the first, byte 63
        // covers bytes 0 to 62 and byte 95 covers bytes 64 to 94.
        if (image.size() == 512) {
            EXPECT_EQ(image[0], 0x03);
            EXPECT_EQ(image[63], checkSum(image, 0, 63));
            EXPECT_EQ(image[95], checkSum(image, 64, 95));
            if (image[92] != 0) { // diagnostics implemented
                // The diagnostics page starts at 256, so its check code is at index 351 and covers
                // indexes 256 to 350. A module without diagnostics, with byte 92 at zero, has no
                // such code to check.
                EXPECT_EQ(image[256 + 95], checkSum(image, 256, 256 + 95));
            }
        } else {
            // A QSFP image holds the 128-byte lower page first, so the identification starts at
            // index 128. Byte 191 covers 128 to 190, and byte 223 covers 192 to 222.
            EXPECT_EQ(image[128], 0x11);
            EXPECT_EQ(image[191], checkSum(image, 128, 191));
            EXPECT_EQ(image[223], checkSum(image, 192, 223));
        }
    }
}

// The refusal comes on standard output, not on standard error, together with status 1. The text is
// compared whole, including the comma after 1024 and the space before the last newline.
TEST(ModuleFlow, EmptyPortIsRefusedByTheDriver) {
    TempState state;
    Process p = esxcli(state, {"korvel.module.read", "-n", "vmnic5"});
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.out, "ERROR: Unable to get/set info from the driver, Status: 1024,\n"
                     "ERROR: Module is unavailable or incompatible, requested information "
                     "cannot be retrieved \n");
}

// The steps build on one another: vmnic5 is filled and then refilled from the same file, vmnic0 is
// emptied, and the refusals below count on vmnic0 being empty.
TEST(ModuleFlow, KorvelSimPutsAndRemovesModules) {
    TempState state;
    ASSERT_EQ(sim(state, {"init"}).status, 0);
    const std::string file = state.dir() + "/qsfp.bin";
    writeBytes(file, demoImage(state, "vmnic2"));

    // The file holds 640 bytes but the module reports a length of 256, which the tool should
    // notice.
    Process put =
        sim(state, {"module", "put", "vmnic5", file, "--kind", "qsfp", "--length", "256"});
    ASSERT_EQ(put.status, 0) << put.err;
    Process read = esxcli(state, {"korvel.module.read", "-n", "vmnic5"});
    EXPECT_EQ(read.status, 0);
    Process original = esxcli(state, {"korvel.module.read", "-n", "vmnic2"});
    // The unusual length adds a warning and changes the length line, but the fields must still be
    // those of vmnic2, where the image came from.
    EXPECT_EQ(read.out, "ERROR: wrong length of module's memory read\nModule inserted is QSFP+\n"
                        "Length of the Module read = 256 bytes\n" +
                            fieldsOf(original.out));

    // The kind the driver reports picks the decoder: the same image as an SFP.
    ASSERT_EQ(sim(state, {"module", "put", "vmnic5", file, "--kind", "sfp"}).status, 0);
    // This put replaced the module already in vmnic5. It gave no --length, so the reported length
    // is the file's 640 bytes, which the tool calls wrong for an SFP+.
    read = esxcli(state, {"korvel.module.read", "-n", "vmnic5"});
    const std::string head = "ERROR: wrong length of module's memory read\nModule inserted is "
                             "SFP+\nLength of the Module read = 640 bytes\n";
    // Just the head and the identifier are compared, because QSFP bytes read with the SFP layout
    // give no meaningful values for the other fields. The identifier line shows that the byte
    // itself still says QSFP28.
    EXPECT_EQ(read.out.substr(0, head.size()), head);
    EXPECT_NE(read.out.find(field("Identifier", "0x11 (QSFP28 or later with SFF-8636 management "
                                                "interface)")),
              std::string::npos);

    ASSERT_EQ(sim(state, {"module", "remove", "vmnic0"}).status, 0);
    EXPECT_EQ(esxcli(state, {"korvel.module.read", "-n", "vmnic0"}).status, 1);
    // vmnic0 is the first port in the state, hence index 0. Removing a module takes away the whole
    // key instead of leaving an empty object.
    EXPECT_FALSE(state.read()["ports"][0].contains("module"));

    // Each command has one thing wrong with it, so the message can be tied to that cause. The
    // first relies on vmnic0 having been emptied just above.
    struct Refused {
        std::vector<std::string> args;
        const char *message;
    } refused[] = {
        {{"module", "remove", "vmnic0"}, "port vmnic0 has no module"},
        {{"module", "remove", "vmnic99"}, "no port named vmnic99"},
        {{"module", "put", "vmnic0", file, "--kind", "xfp"}, "--kind: give sfp or qsfp"},
        {{"module", "put", "vmnic0", state.dir() + "/none.bin", "--kind", "sfp"},
         "cannot read module image"},
        {{"module", "put", "vmnic0", file, "--kind", "sfp", "--length", "-1"}, "--length"},
    };
    for (const Refused &r : refused) {
        Process p = sim(state, r.args);
        EXPECT_EQ(p.status, 1) << r.message;
        EXPECT_NE(p.err.find(r.message), std::string::npos) << p.err;
    }
    // 641 bytes is one more than the largest image accepted, so this pins the upper limit.
    writeFile(state.dir() + "/big.bin", std::string(641, 'x'));
    Process big =
        sim(state, {"module", "put", "vmnic0", state.dir() + "/big.bin", "--kind", "sfp"});
    EXPECT_EQ(big.status, 1);
    EXPECT_NE(big.err.find("must hold 1 to 640 bytes"), std::string::npos) << big.err;
}

// The demo modules' diagnostics: every quantity of an SFP and a QSFP, the low light of the
// externally calibrated SFP, and the copper cable's lack of lanes.
TEST(ModuleFlow, DemoModulesShowTheirDiagnostics) {
    TempState state;
    // The expected numbers can be checked by hand. For vmnic6, 0.0252 mW is 10 * log10(0.0252) =
    // -15.99 dBm; the low alarm threshold of 0.0407 mW is -13.90 dBm; the margin is 10 *
    // log10(0.0252 / 0.0407) = -2.08 dB. Being negative, it goes with the alarm being on.
    struct Case {
        const char *port;
        std::vector<std::string> lines;
    } cases[] = {
        {"vmnic0",
         {field("Calibration", "Internal"),
          field("Module temperature", "33.50 degrees C / 92.30 degrees F"),
          field("Module voltage", "3.3000 V"), field("Laser bias current", "6.500 mA"),
          field("Laser output power", "0.5623 mW / -2.50 dBm"),
          field("Receiver signal average optical power", "0.4898 mW / -3.10 dBm"),
          field("Rx loss of signal", "No"), field("Alarm/warning flags implemented", "Yes"),
          field("Laser rx power low alarm", "Off"),
          field("Laser rx power low alarm threshold", "0.0407 mW / -13.90 dBm")}},
        {"vmnic6",
         {field("Health", "ALARM"), field("Rx margin to low alarm", "-2.08 dB"),
          field("Calibration", "External"),
          field("Module temperature", "31.25 degrees C / 88.25 degrees F"),
          field("Laser bias current", "6.400 mA"),
          field("Receiver signal average optical power", "0.0252 mW / -15.99 dBm"),
          field("Laser rx power low alarm", "On"), field("Laser rx power low warning", "On"),
          field("Laser rx power high alarm", "Off"),
          field("Laser rx power low alarm threshold", "0.0407 mW / -13.90 dBm")}},
        {"vmnic2",
         {field("Module temperature", "28.25 degrees C / 82.85 degrees F"),
          field("Laser bias current (Channel 4)", "7.640 mA"),
          field("Laser output power (Channel 2)", "0.7780 mW / -1.09 dBm"),
          field("Receiver signal average optical power (Channel 3)", "0.7700 mW / -1.14 dBm"),
          field("Tx fault (Channel 1)", "No"), field("Rx loss of lock (Channel 4)", "No"),
          field("Laser rx power low alarm (Channel 1)", "Off"),
          field("Module voltage high alarm threshold", "3.6300 V"),
          field("Laser bias current high alarm threshold", "15.000 mA"),
          field("Laser output power low alarm threshold", "0.1585 mW / -8.00 dBm")}},
        {"vmnic3",
         {field("Health", "NOT MONITORED"),
          field("Channel monitors", "None: a copper cable assembly measures no light"),
          field("Module temperature", "not monitored")}},
        {"vmnic1", {field("Health", "NOT MONITORED"), field("Diagnostics", "not monitored")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port);
        Process p = esxcli(state, {"korvel.module.diag.get", "-n", c.port});
        EXPECT_EQ(p.status, 0) << p.err;
        for (const std::string &line : c.lines) {
            // The output is first brought to column 35, since its own column depends on the
            // longest label and field() would not match it.
            EXPECT_NE(atColumn35(p.out).find(line), std::string::npos) << line << p.out;
        }
    }
    // Both commands must refuse an empty port in the same words; EmptyPortIsRefusedByTheDriver
    // fixes what those words are.
    Process empty = esxcli(state, {"korvel.module.diag.get", "-n", "vmnic5"});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.out, esxcli(state, {"korvel.module.read", "-n", "vmnic5"}).out);
}

// korvel-sim sets a module's readings; its flags follow its thresholds, so an alarm appears
// and goes again.
TEST(ModuleFlow, KorvelSimSetsReadingsAndTheAlarmsFollow) {
    TempState state;
    ASSERT_EQ(sim(state, {"init"}).status, 0);
    // Runs the tool anew on each call, so the text shows the state after the latest set.
    auto diag = [&state](const char *port) {
        return atColumn35(esxcli(state, {"korvel.module.diag.get", "-n", port}).out);
    };
    // Sets every reading in one command. The temperature is a separate argument that starts with a
    // dash and must be taken as a value, not as an option.
    ASSERT_EQ(sim(state, {"module", "set", "vmnic0", "--rx-power", "0.03", "--temperature", "-12.5",
                          "--voltage", "3.31", "--bias", "6.25", "--tx-power", "0.6"})
                  .status,
              0);
    // 0.03 mW is 10 * log10(0.03) = -15.23 dBm, under the low alarm threshold of 0.0407 mW, so
    // both low flags come on. -12.5 degrees C is -12.5 * 1.8 + 32 = 9.5 degrees F.
    std::string out = diag("vmnic0");
    for (const std::string &line :
         {field("Receiver signal average optical power", "0.0300 mW / -15.23 dBm"),
          field("Module temperature", "-12.50 degrees C / 9.50 degrees F"),
          field("Module voltage", "3.3100 V"), field("Laser bias current", "6.250 mA"),
          field("Laser output power", "0.6000 mW / -2.22 dBm"),
          field("Laser rx power low alarm", "On"), field("Laser rx power low warning", "On"),
          field("Module temperature low alarm", "On"),
          field("Module temperature high alarm", "Off")}) {
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    }
    // The identification fields do not change.
    const Bytes image = demoImage(state, "vmnic0");
    // This code covers the thresholds and calibration constants, which come before the readings in
    // the page. It must still be right after a set.
    EXPECT_EQ(image[256 + 95], checkSum(image, 256, 256 + 95));

    // Through the external calibration of vmnic6: the reading is what was asked for.
    ASSERT_EQ(sim(state, {"module", "set", "vmnic6", "--rx-power", "0.5"}).status, 0);
    // With external calibration the stored number is not the power itself: the tool applies the
    // module's constants to it. The set has to work backwards through them for the tool to show
    // exactly 0.5 mW, and the alarm that is on in the demo state then goes off.
    out = diag("vmnic6");
    EXPECT_NE(out.find(field("Receiver signal average optical power", "0.5000 mW / -3.01 dBm")),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(field("Laser rx power low alarm", "Off")), std::string::npos) << out;

    // A QSFP: one value for all lanes, or one per lane.
    ASSERT_EQ(
        sim(state, {"module", "set", "vmnic2", "--rx-power", "0.5,0.01,0.7,0.8", "--bias", "16"})
            .status,
        0);
    // The four powers go to channels 1 to 4 in order, so 0.01 lands on channel 2 and raises the
    // alarm there but not on channel 1. The single bias value reaches channel 3 too, where 16 mA
    // is above the high alarm threshold of 15 mA.
    out = diag("vmnic2");
    for (const std::string &line :
         {field("Receiver signal average optical power (Channel 2)", "0.0100 mW / -20.00 dBm"),
          field("Laser rx power low alarm (Channel 2)", "On"),
          field("Laser rx power low alarm (Channel 1)", "Off"),
          field("Laser bias current (Channel 3)", "16.000 mA"),
          field("Laser bias current high alarm (Channel 3)", "On")}) {
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    }

    // Power is stored as 16 bits in steps of 0.1 uW, at most 6.5535 mW, so 7 cannot be
    // represented. "nan" needs a refusal of its own because the C library's number parsing accepts
    // it. A list must have one value or as many as there are lanes: 4 for the QSFP, 1 for the SFP.
    struct Refused {
        std::vector<std::string> args;
        const char *message;
    } refused[] = {
        {{"module", "set", "vmnic2", "--rx-power", "1,2"}, "give one value or 4, one per lane"},
        {{"module", "set", "vmnic0", "--rx-power", "1,2"}, "give one value or 1, one per lane"},
        {{"module", "set", "vmnic1", "--voltage", "3.3"}, "reports no diagnostics"},
        {{"module", "set", "vmnic0", "--rx-power", "7"}, "--rx-power: 7 is beyond"},
        {{"module", "set", "vmnic0", "--temperature", "warm"}, "is not a number"},
        {{"module", "set", "vmnic0", "--voltage", "nan"}, "is not a number"},
        {{"module", "set", "vmnic5", "--voltage", "3.3"}, "port vmnic5 has no module"},
    };
    for (const Refused &r : refused) {
        Process p = sim(state, r.args);
        EXPECT_EQ(p.status, 1) << r.message;
        EXPECT_NE(p.err.find(r.message), std::string::npos) << p.err;
    }
}

// A fading module: each read applies the loss since the drift began, on its clock, to the
// readings set last; the alarm flags follow, and a rate of 0 brings the readings back.
TEST(ModuleFlow, RxPowerDriftsOnTheModulesClock) {
    TempState state;
    ASSERT_EQ(sim(state, {"init"}).status, 0);
    auto diag = [&state](const char *port) {
        return atColumn35(esxcli(state, {"korvel.module.diag.get", "-n", port}).out);
    };
    // The drift works from the readings set last, so known powers are set before it starts.
    ASSERT_EQ(sim(state, {"module", "set", "vmnic0", "--rx-power", "0.5"}).status, 0);
    ASSERT_EQ(sim(state, {"module", "set", "vmnic2", "--rx-power", "0.5,0.01,0.7,0.8"}).status, 0);
    // 6 dB an hour on a clock running at twice the speed is 12 dB for each hour of real time.
    for (const char *port : {"vmnic0", "vmnic2"}) {
        ASSERT_EQ(
            sim(state, {"module", "drift", port, "--rx-db-per-hour", "6", "--clock-rate", "2"})
                .status,
            0);
    }
    // An hour ago on the wall clock: two hours on the module's clock, 12 dB less light, and
    // a little more for every second this test takes (a loaded machine takes several).
    const time_t movedAt = time(nullptr);
    // Moving the start back 3600 seconds in the state file stands in for an hour of waiting. Ports
    // without a drift are left as they are.
    Json s = state.read();
    for (Json &port : s["ports"]) {
        if (port.contains("module") && port["module"].contains("drift")) {
            EXPECT_EQ(port["module"]["drift"]["clock_rate"], 2.0);
            port["module"]["drift"]["since"] =
                port["module"]["drift"]["since"].get<double>() - 3600;
        }
    }
    state.write(s);
    // Both outputs are taken before the clock is read again below, so the time allowed for covers
    // both reads.
    std::string out = diag("vmnic0");
    std::string out2 = diag("vmnic2");
    // The module keeps power in steps of 0.1 uW: at 30 uW a step is 0.015 dB.
    const double stepDb = 0.02;
    // Seconds passed, plus one for the whole-second clock, times 2 * 6 / 3600 dB a second, plus
    // one storage step. If 10 seconds go by, that is 11 * 12 / 3600 + 0.02, about 0.057 dB.
    const double slackDb = double(time(nullptr) - movedAt + 1) * 2 * 6 / 3600 + stepDb;
    // setDbm is the power before the drift: 0.5 mW is -3.0103 dBm and 0.7 mW is -1.5490 dBm.
    // Channel 2 is not in the list; its 0.01 mW fades to about 0.6 uW, where one storage step of
    // 0.1 uW is already some 0.7 dB, far beyond the tolerance.
    struct Faded {
        const std::string *text;
        const char *label;
        double setDbm;
    } faded[] = {
        {&out, "Receiver signal average optical power", -3.0103},
        {&out2, "Receiver signal average optical power (Channel 1)", -3.0103},
        {&out2, "Receiver signal average optical power (Channel 3)", -1.5490},
    };
    for (const Faded &f : faded) {
        // Pads the label as field() does, but stops before the value, which is not known exactly
        // here.
        std::string label = f.label;
        label.resize(std::max<size_t>(35, label.size()), ' ');
        size_t at = f.text->find("\t" + label + ": ");
        ASSERT_NE(at, std::string::npos) << f.label << *f.text;
        size_t slash = f.text->find(" mW / ", at);
        ASSERT_NE(slash, std::string::npos) << *f.text;
        // " mW / " has 6 characters, so the number starts right behind it, and strtod stops at the
        // space before "dBm".
        double dbm = std::strtod(f.text->c_str() + slash + 6, nullptr);
        // The loss must be at least 12 dB, give or take one storage step, and at most 12 dB plus
        // the slack. For 0.5 mW the result lies close to -15.01 dBm.
        EXPECT_LE(dbm, f.setDbm - 12 + stepDb) << f.label;
        EXPECT_GE(dbm, f.setDbm - 12 - slackDb) << f.label;
    }
    // 0.5 mW less 12 dB is about 0.032 mW, under the module's threshold of 0.0407 mW. The flag
    // must follow the faded value and not the one that was set.
    EXPECT_NE(out.find(field("Laser rx power low alarm", "On")), std::string::npos) << out;
    for (const std::string &line : {field("Laser rx power low alarm (Channel 1)", "On"),
                                    field("Laser rx power low alarm (Channel 3)", "On")}) {
        EXPECT_NE(out2.find(line), std::string::npos) << line << out2;
    }
    // The image keeps what was set; stopping the drift shows it again.
    ASSERT_EQ(sim(state, {"module", "drift", "vmnic0", "--rx-db-per-hour", "0"}).status, 0);
    // A rate of 0 removes the drift entry altogether, so no start time remains from which a later
    // read could go on counting.
    EXPECT_FALSE(state.read()["ports"][0]["module"].contains("drift"));
    out = diag("vmnic0");
    EXPECT_NE(out.find(field("Receiver signal average optical power", "0.5000 mW / -3.01 dBm")),
              std::string::npos)
        << out;

    // A clock rate of 0 is refused along with text, since the drift divides no time at all on a
    // clock that stands still.
    struct Refused {
        std::vector<std::string> args;
        const char *message;
    } refused[] = {
        {{"module", "drift", "vmnic5", "--rx-db-per-hour", "1"}, "port vmnic5 has no module"},
        {{"module", "drift", "vmnic0", "--rx-db-per-hour", "fast"}, "is not a number"},
        {{"module", "drift", "vmnic0", "--rx-db-per-hour", "1", "--clock-rate", "0"},
         "--clock-rate: give a positive number"},
    };
    for (const Refused &r : refused) {
        Process p = sim(state, r.args);
        EXPECT_EQ(p.status, 1) << r.message;
        EXPECT_NE(p.err.find(r.message), std::string::npos) << p.err;
    }
}

TEST(ModuleFlow, StateFileRejectsABadModule) {
    // Each case puts one bad value into the first port's module, and the message must give the
    // path to it. 1282 digits are 641 bytes, one above the limit, and all valid digits, so the
    // size alone is at fault. "0x" has an even length but holds a character that is no hex digit.
    // "slot" is a key the format does not know.
    struct Case {
        const char *key;
        Json value;
        const char *message;
    } cases[] = {
        {"kind", "xfp", "ports[0].module.kind: expected sfp or qsfp"},
        {"image", std::string(1282, '0'), "ports[0].module.image: expected hex digits"},
        {"image", "0x", "ports[0].module.image: expected hex digits"},
        {"length", -1, "ports[0].module.length"},
        {"slot", 1, "slot"},
        {"drift", Json{{"rx_db_per_hour", "1"}, {"since", 0}, {"clock_rate", 1}},
         "ports[0].module.drift.rx_db_per_hour: expected a number"},
        {"drift", Json{{"rx_db_per_hour", 1}, {"since", 0}, {"clock_rate", 0}},
         "ports[0].module.drift.clock_rate: expected a positive number"},
    };
    for (const Case &c : cases) {
        // Each case gets a fresh state, or the bad value of an earlier case would be reported in
        // place of its own.
        TempState state;
        state.editDemo([&c](Json &s) { s["ports"][0]["module"][c.key] = c.value; });
        // show is enough to have the file read and checked.
        Process p = sim(state, {"show"});
        EXPECT_EQ(p.status, 1) << c.key;
        EXPECT_NE(p.err.find(c.message), std::string::npos) << p.err;
    }
}

// korvel-sff prints exactly the tool's field lines, identification and diagnostics, from a raw
// image and from each dump form.
TEST(ModuleFlow, KorvelSffDecodesTheDemoImagesLikeTheTool) {
    TempState state;
    ASSERT_EQ(sim(state, {"init"}).status, 0);
    for (const DemoModule &m : kDemoModules) {
        SCOPED_TRACE(m.port);
        const Bytes image = demoImage(state, m.port);
        // The expected text is the layout line, then the fields of both tool commands without
        // their head lines. atColumn35() is not used, so korvel-sff must also match the column
        // each command chooses.
        const std::string fields =
            layoutLine(image) + fieldsOf(esxcli(state, {"korvel.module.read", "-n", m.port}).out) +
            fieldsOf(esxcli(state, {"korvel.module.diag.get", "-n", m.port}).out);
        ASSERT_FALSE(fields.empty());
        const std::string base = state.dir() + "/" + m.port;
        writeBytes(base + ".bin", image);
        writeFile(base + ".ethtool", korvel_EthtoolDump(image));
        writeFile(base + ".xxd", korvel_XxdDump(image));
        writeFile(base + ".hexdump", hexdumpC(image));
        // As tickets and mail bring them: CRLF line ends, a byte-order mark, colour codes.
        writeFile(base + ".ethtool-crlf", crlf(korvel_EthtoolDump(image)));
        writeFile(base + ".xxd-crlf", crlf(korvel_XxdDump(image)));
        writeFile(base + ".hexdump-crlf", crlf(hexdumpC(image)));
        // This form has no offsets at all; the bytes have to be taken in order.
        writeFile(base + ".xxd-p", xxdPlain(image));
        writeFile(base + ".xxd-p-crlf", crlf(xxdPlain(image)));
        writeFile(base + ".bom-colour",
                  "\xef\xbb\xbf\x1b[1;32m" + korvel_EthtoolDump(image) + "\x1b[0m");
        for (const char *form :
             {".bin", ".ethtool", ".xxd", ".hexdump", ".ethtool-crlf", ".xxd-crlf", ".hexdump-crlf",
              ".xxd-p", ".xxd-p-crlf", ".bom-colour"}) {
            // Ten forms of one image must give one and the same text, with nothing on standard
            // error.
            Process p = sff({base + form});
            EXPECT_EQ(p.status, 0) << form << p.err;
            EXPECT_EQ(p.out, fields) << form;
            EXPECT_EQ(p.err, "") << form;
        }
        // "-" reads standard input, a pipe as well as a file.
        for (const char *form : {".bin", ".xxd-p"}) {
            // The shell gets the file as $0 and the program as $1, so neither path needs quoting
            // inside the script. A pipeline ends with the status of its last command, which here
            // is korvel-sff.
            Process p =
                run({"/bin/sh", "-c", "cat \"$0\" | \"$1\" -", base + form, KORVEL_SFF_PATH});
            EXPECT_EQ(p.status, 0) << form << p.err;
            EXPECT_EQ(p.out, fields) << form;
        }
    }
}

// `module save` writes a port's module memory as a raw file: its bytes are the module's,
// korvel-sff decodes it as the tool reads the port, and `module put` takes it back into another
// port, where the tool reads the same fields.
TEST(ModuleFlow, SavedImageIsReadByKorvelSffAndPutBack) {
    TempState state;
    ASSERT_EQ(sim(state, {"init"}).status, 0);
    // One SFP with diagnostics, one optical QSFP and one copper QSFP, so both kinds of image are
    // saved and put back.
    for (const char *port : {"vmnic0", "vmnic2", "vmnic3"}) {
        SCOPED_TRACE(port);
        const std::string file = state.dir() + "/" + port + ".bin";
        const Bytes image = demoImage(state, port);
        const bool sfp = image.size() == 512;
        Process save = sim(state, {"module", "save", port, file});
        ASSERT_EQ(save.status, 0) << save.err;
        EXPECT_EQ(save.out, std::string("Saved the ") + (sfp ? "SFP" : "QSFP") +
                                " module memory of " + port + " (" + std::to_string(image.size()) +
                                " bytes) to " + file + "\n");
        const std::string bytes = readFile(file);
        // Compares byte for byte, so a save that converted the image to text or cut it at a zero
        // byte would fail.
        EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), image);
        const std::string fields =
            fieldsOf(esxcli(state, {"korvel.module.read", "-n", port}).out) +
            fieldsOf(esxcli(state, {"korvel.module.diag.get", "-n", port}).out);
        Process decoded = sff({file});
        EXPECT_EQ(decoded.status, 0) << decoded.err;
        EXPECT_EQ(decoded.out, layoutLine(image) + fields);

        // The first pass fills the empty vmnic5; the later ones replace the module put there by
        // the pass before.
        ASSERT_EQ(
            sim(state, {"module", "put", "vmnic5", file, "--kind", sfp ? "sfp" : "qsfp"}).status,
            0);
        EXPECT_EQ(demoImage(state, "vmnic5"), image);
        // The fields are compared without the head lines, identification first and then
        // diagnostics, against what the original port gave.
        EXPECT_EQ(fieldsOf(esxcli(state, {"korvel.module.read", "-n", "vmnic5"}).out) +
                      fieldsOf(esxcli(state, {"korvel.module.diag.get", "-n", "vmnic5"}).out),
                  fields);
    }

    // A link where the file goes is replaced, not written through.
    const std::string target = state.dir() + "/target";
    writeFile(target, "kept");
    const std::string link = state.dir() + "/link.bin";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(sim(state, {"module", "save", "vmnic0", link}).status, 0);
    // The target still has its old text, and the name that was a link is now a regular file with
    // the 512 bytes of the image.
    EXPECT_EQ(readFile(target), "kept");
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readFile(link).size(), 512u);

    // vmnic5 still holds the module from the loop's last pass; the first refusal below needs it
    // empty.
    ASSERT_EQ(sim(state, {"module", "remove", "vmnic5"}).status, 0);
    const struct {
        std::vector<std::string> args;
        const char *message;
    } refused[] = {
        {{"module", "save", "vmnic5", state.dir() + "/none.bin"}, "port vmnic5 has no module"},
        {{"module", "save", "vmnic9", state.dir() + "/none.bin"}, "no port named vmnic9"},
        {{"module", "save", "vmnic0", state.dir()}, "is a folder"},
        {{"module", "save", "vmnic0", state.dir() + "/missing/none.bin"}, "cannot create a file"},
    };
    for (const auto &c : refused) {
        Process p = sim(state, c.args);
        EXPECT_EQ(p.status, 1) << c.message;
        EXPECT_NE(p.err.find(c.message), std::string::npos) << p.err;
    }
    // The refused saves must not leave a file behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(state.dir() + "/none.bin"));
}

// The layout, the identification fields, then the diagnostics (a CMIS decode has its
// readings among its fields, and only the verdict after them).
std::string golden(const std::string &name, const Bytes &image) {
    // The last part depends on the size: 768 bytes takes the verdict file, any other size the full
    // report.
    return layoutLine(image) + korvel_FixtureGolden(name + ".txt") +
           korvel_FixtureGolden(name + (image.size() == 768 ? ".verdict.txt" : ".report.txt"));
}

TEST(KorvelSff, RealImagesInEveryForm) {
    for (const RealImage &real :
         korvel_RealImagesOf({ImageLayout::Sfp, ImageLayout::Qsfp, ImageLayout::Cmis})) {
        const std::string name = real.name;
        SCOPED_TRACE(name);
        const std::string path = korvel_FixtureImagePath(name);
        const Bytes image = korvel_FixtureImage(name);
        // An empty result means the fixture image is not there to test with.
        if (image.empty()) {
            KORVEL_SKIP_MISSING_IMAGE(name);
        }
        Process raw = sff({path});
        EXPECT_EQ(raw.status, 0) << raw.err;
        EXPECT_EQ(raw.out, golden(name, image));
        // Serves just as a scratch folder for the dumps; no simulated host is run on it.
        TempState dir;
        writeFile(dir.dir() + "/dump.txt", korvel_EthtoolDump(image));
        writeFile(dir.dir() + "/dump.hexdump", hexdumpC(image));
        EXPECT_EQ(sff({dir.dir() + "/dump.txt"}).out, golden(name, image));
        EXPECT_EQ(sff({dir.dir() + "/dump.hexdump"}).out, golden(name, image));

        // One JSON object that parses, its fields the text form's lines.
        for (const std::string &file : {path, dir.dir() + "/dump.txt"}) {
            // Runs once on the raw file and once on its dump, so the JSON must not depend on the
            // form of the input.
            Process json = sff({"--json", file});
            EXPECT_EQ(json.status, 0) << json.err;
            const Json form = Json::parse(json.out);
            EXPECT_EQ(korvel_FixtureJsonHead(json.out), korvel_FixtureGolden(name + ".json"));
            EXPECT_TRUE(form["health"].is_string());
            EXPECT_TRUE(form["identification"]["vendor"].is_string());
            std::string fields;
            // Rebuilds text lines from the label and value pairs. They are compared with the start
            // of the text output only, because the text goes on with the diagnostics after these
            // fields.
            for (const Json &f : form["fields"]) {
                fields += field(f["label"], f["value"]);
            }
            EXPECT_EQ(raw.out.substr(0, layoutLine(image).size() + fields.size()),
                      layoutLine(image) + fields);
            EXPECT_EQ(form["length"], image.size());
        }
    }
}

// A CMIS image is decoded as CMIS; only --qsfp makes korvel-sff read it with the SFF-8636
// layout.
TEST(KorvelSff, CmisImagesAreNeverReadAsSff8636UnlessForced) {
    const std::string path = korvel_FixtureImagePath("qsfpdd-400g-zrp-acacia");
    if (korvel_FixtureImage("qsfpdd-400g-zrp-acacia").empty()) {
        KORVEL_SKIP_MISSING_IMAGE("qsfpdd-400g-zrp-acacia");
    }
    Process cmis = sff({path});
    EXPECT_EQ(cmis.status, 0);
    // The expected line's own length sets how much is compared, so the fields after it do not
    // matter here.
    EXPECT_EQ(cmis.out.substr(0, field("Layout", "CMIS, 768 bytes").size()),
              field("Layout", "CMIS, 768 bytes"));
    // This label belongs to the SFF-8636 decode. It must be missing when the image is read as
    // CMIS, and it shows up below once --qsfp forces the other layout.
    EXPECT_EQ(cmis.out.find("Ext. Rate Select Compliance"), std::string::npos);
    EXPECT_EQ(Json::parse(sff({"--json", path}).out)["layout"], "cmis");
    Process forced = sff({"--qsfp", path});
    EXPECT_EQ(forced.status, 0);
    EXPECT_EQ(forced.out.substr(0, field("Layout", "QSFP (SFF-8636), 768 bytes").size()),
              field("Layout", "QSFP (SFF-8636), 768 bytes"));
    EXPECT_NE(forced.out.find("Ext. Rate Select Compliance"), std::string::npos);
}

// A named layout decodes an image whatever its identifier byte, raw or as a dump, and says
// what it overrode; unnamed, such an image is refused with a hint.
TEST(KorvelSff, ForcedLayout) {
    TempState state;
    ASSERT_EQ(sim(state, {"init"}).status, 0);
    Bytes image = demoImage(state, "vmnic0");
    // Changing this byte also puts the check code in byte 63 out of step with its data. A forced
    // decode must succeed all the same.
    image[0] = 0x00; // no known identifier
    const std::string raw = state.dir() + "/unknown.bin";
    writeBytes(raw, image);
    const std::string path = state.dir() + "/unknown.txt";
    writeFile(path, korvel_EthtoolDump(image));
    Process refusedRaw = sff({raw});
    EXPECT_EQ(refusedRaw.status, 1);
    EXPECT_EQ(refusedRaw.out, "");
    // The start and the end of the message are compared; the description of valid raw images
    // between them is checked in SaysWhatIsWrongWithAFile.
    EXPECT_NE(refusedRaw.err.find(" is neither a hex dump nor a raw module memory image: "),
              std::string::npos)
        << refusedRaw.err;
    const std::string hint = "; give --sfp, --qsfp or --cmis to decode it anyway\n";
    // Guards the subtraction on the next line, which would wrap around if the message were shorter
    // than the hint.
    ASSERT_GT(refusedRaw.err.size(), hint.size());
    EXPECT_EQ(refusedRaw.err.substr(refusedRaw.err.size() - hint.size()), hint);
    Process refused = sff({path});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    // The dump is recognised as hex, so the message can name the identifier byte; the raw file was
    // refused as neither form.
    EXPECT_EQ(refused.err, "korvel-sff: " + path +
                               " is not an SFP, QSFP or CMIS memory image: identifier byte 0x00; "
                               "give --sfp, --qsfp or --cmis to decode it anyway\n");
    // The same sentence is expected as the Note line of the text form and as the single entry of
    // "notes" in the JSON form.
    const std::string overridden =
        "identifier 0x00 (Unknown) overridden: decoded as SFP (SFF-8472), as --sfp asks";
    for (const std::string &file : {raw, path}) {
        Process sfp = sff({"--sfp", file});
        EXPECT_EQ(sfp.status, 0) << sfp.err;
        // The note comes between the layout and the first field, so a reader sees the override
        // before any decoded value.
        const std::string first = field("Layout", "SFP (SFF-8472), 512 bytes") +
                                  field("Note", overridden) +
                                  field("Identifier", "0x00 (Unknown)") + "\tExt. Identifier";
        EXPECT_EQ(sfp.out.substr(0, first.size()), first);
        EXPECT_EQ(sfp.err, "");
        // Here the option follows the file, and it must work in that place too.
        Process qsfp = sff({file, "--qsfp"});
        EXPECT_EQ(qsfp.status, 0);
        EXPECT_NE(qsfp.out.find(field("Ext. Rate Select Compliance", "0x00 (Unknown)")),
                  std::string::npos);
        // CMIS accepts an image of 512 bytes and reports a page beyond its end as absent instead
        // of failing.
        Process cmis = sff({"--cmis", file});
        EXPECT_EQ(cmis.status, 0);
        EXPECT_NE(cmis.out.find(field("Layout", "CMIS, 512 bytes")), std::string::npos);
        EXPECT_NE(cmis.out.find(field("Page 11h", "Absent: the image ends at 512 bytes")),
                  std::string::npos);
        const Json json = Json::parse(sff({"--json", "--sfp", file}).out);
        EXPECT_EQ(json["notes"], Json::array({overridden}));
        EXPECT_EQ(json["fields"][0]["value"], "0x00 (Unknown)");
    }
    // Two different layouts contradict each other and count as wrong usage, status 2. Naming the
    // same one twice is harmless.
    EXPECT_EQ(sff({"--sfp", "--qsfp", path}).status, 2);
    EXPECT_EQ(sff({"--cmis", "--qsfp", path}).status, 2);
    EXPECT_EQ(sff({"--cmis", "--cmis", path}).status, 0);
}

// A bad file gives status 1, wrong usage gives status 2, and in both cases the explanation goes to
// standard error. The messages for files are compared whole, so any change of wording has to be
// made here too.
TEST(KorvelSff, SaysWhatIsWrongWithAFile) {
    TempState state;
    const std::string d = state.dir();
    // 255 bytes is one short of the smallest image, and the first byte is a valid SFP identifier,
    // so only the size is wrong.
    writeBytes(d + "/short.bin", Bytes(255, 0x03));
    writeFile(d + "/short.txt", "0x0000:\t\t03 04 07 10\n");
    writeFile(d + "/empty.bin", "");
    // This is the decoder's kind of output given back as input. The tab takes column 1, so the
    // word that is refused starts at column 2.
    writeFile(d + "/decoded.txt", "\tIdentifier : 0x03 (SFP/SFP+/SFP28 and later)\n");
    // The first line holds two bytes from offset 0, so the next must start at 0x2. The jump to
    // 0x100 is refused instead of being filled with zeros.
    writeFile(d + "/gap.txt", "0x0000: 03 04\n0x0100: 00\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{d + "/short.bin"},
         1,
         "korvel-sff: " + d +
             "/short.bin is neither a hex dump nor a raw module memory image: a raw image is "
             "256, 512 or 640 bytes that begin with an SFP or QSFP identifier (0x02, 0x03, 0x0c, "
             "0x0d, 0x11), or 256, 512 or 768 bytes that begin with a CMIS one; this file has "
             "255 bytes and begins with 0x03\n"},
        {{d + "/short.txt"},
         1,
         "korvel-sff: " + d +
             "/short.txt is too short for a module memory image: 4 bytes, at least 256 needed\n"},
        {{d + "/empty.bin"}, 1, "korvel-sff: " + d + "/empty.bin is empty\n"},
        {{d + "/decoded.txt"},
         1,
         "korvel-sff: " + d +
             "/decoded.txt is text but not a module memory hex dump: line 1, column 2: "
             "\"Identifier\" is no offset; expected an offset (0x0000:, 00000000: or 00000000) "
             "and hex bytes, or hex bytes alone (03 04, 0x03 0x04, 0304)\n"},
        {{d + "/gap.txt"},
         1,
         "korvel-sff: " + d +
             "/gap.txt is text but not a module memory hex dump: line 2, column 1: offset "
             "0x100; expected 0x2, where the line before ends\n"},
        {{d + "/missing.bin"},
         1,
         "korvel-sff: " + d + "/missing.bin cannot be opened: No such file or directory\n"},
        {{d}, 1, "korvel-sff: " + d + " is not a regular file\n"},
        // Neither waits: a FIFO without a writer, a device without an end.
        {{d + "/fifo"}, 1, "korvel-sff: " + d + "/fifo is not a regular file\n"},
        {{"/dev/zero"}, 1, "korvel-sff: /dev/zero is not a regular file\n"},
    };
    // The FIFO has to exist before the loop reaches its case. An ordinary open for reading would
    // block until a writer came, and the test would hang.
    ASSERT_EQ(mkfifo((d + "/fifo").c_str(), 0644), 0);
    for (const Case &c : cases) {
        Process p = sff(c.args);
        EXPECT_EQ(p.status, c.status) << c.args[0];
        EXPECT_EQ(p.out, "");
        EXPECT_EQ(p.err, c.err);
    }
    Process usage = sff({});
    EXPECT_EQ(usage.status, 2);
    // 44 is the length of the expected text, so the rest of the usage line is free to change.
    EXPECT_EQ(usage.err.substr(0, 44), "usage: korvel-sff [--sfp | --qsfp | --cmis] ");
    // The unknown option decides the status: 2 for usage, not the 1 that this file would give.
    EXPECT_EQ(sff({"--bogus", d + "/short.bin"}).status, 2);
    EXPECT_EQ(sff({"--help"}).status, 0);
}

// Whatever a file holds, korvel-sff ends with a status and never dies of a signal.
TEST(KorvelSff, NeverCrashesOnAnyFile) {
    TempState state;
    // A fixed seed makes every run produce the same files, so a failing round can be repeated. The
    // generator carries on from round to round, which gives each one different bytes.
    uint32_t seed = 12345;
    for (int round = 0; round < 40; ++round) {
        // The sizes go from 0 in round 0 through 37 and 74 up to 669 in round 37, wrapping at 700:
        // round 19 gives 703 % 700 = 3.
        Bytes bytes(static_cast<size_t>(round * 37 % 700));
        for (uint8_t &b : bytes) {
            // Unsigned arithmetic wraps at 32 bits by definition, as this generator needs. The
            // byte is taken from the upper half because the lowest bits of such a sequence repeat
            // quickly.
            seed = seed * 1103515245u + 12345u;
            b = static_cast<uint8_t>(seed >> 16);
        }
        if (!bytes.empty()) {
            // Even rounds start like an SFP and odd ones like a QSFP28, so a file is not turned
            // down merely for an unknown first byte.
            bytes[0] = round % 2 == 0 ? 0x03 : 0x11;
        }
        const std::string path = state.dir() + "/random.bin";
        writeBytes(path, bytes);
        Process p = sff({path});
        EXPECT_TRUE(p.status == 0 || p.status == 1) << round << " " << p.status;
        // Random bytes may land in text fields, and none may reach the output as control
        // characters or as bytes above 0x7e. The test holds whether char is signed or not, since a
        // negative value fails the first comparison.
        for (char c : p.out) {
            EXPECT_TRUE((c >= 0x20 && c < 0x7f) || c == '\t' || c == '\n') << round;
        }
    }
}

} // namespace
} // namespace simtest
