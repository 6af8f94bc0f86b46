// korvel.module.read on the scripted host: the request, the failure table, the length and
// kind lines, and the decoded fields in the whole document.

#include "fixture_files.h"
#include "module_support.h"
#include "real_images.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

// A zero image with bytes written: {offset, value}.
Bytes image(size_t size, std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
    // Bytes not listed stay zero, and zero fields still produce lines in the expected text. An
    // offset beyond size throws.
    Bytes out(size, 0);
    for (const auto &b : bytes) {
        out.at(b.first) = b.second;
    }
    return out;
}

// Copies the characters alone, with no padding and no terminator, so whatever stood after them in
// the field remains. Fields are written with trailing spaces where the expected line shows them.
void put(Bytes &image, size_t at, const std::string &text) {
    for (size_t i = 0; i < text.size(); ++i) {
        image.at(at + i) = static_cast<uint8_t>(text[i]);
    }
}

// A 10GBASE-SR optic whose vendor name needs escaping in the document.
Bytes sfpImage() {
    // The e2e:: is needed because the new variable hides the function of the same name. The
    // numbers return scaled in sfpFields(): byte 12 is 0x67 = 103, times 100 is 10300; byte 16 is
    // 8, times 10 is 80 m; byte 19 is 30, so 300 m; bytes 60 and 61 form 0x0352 = 850 nm.
    Bytes image = e2e::image(512, {{0, 0x03},
                                   {1, 0x04},
                                   {2, 0x07},
                                   {3, 0x10},
                                   {11, 0x06},
                                   {12, 0x67},
                                   {13, 0x06},
                                   {16, 8},
                                   {17, 3},
                                   {19, 30},
                                   {60, 0x03},
                                   {61, 0x52}});
    // Exactly 16 characters, filling bytes 20 to 35.
    put(image, 20, "A&B <Optics>    ");
    put(image, 40, "SR-10G-1        ");
    put(image, 56, "A   ");
    // Shorter than its field: the zeros after it end the text, so "SN0001" is expected without
    // padding, unlike the space-filled names, whose spaces are kept.
    put(image, 68, "SN0001");
    put(image, 84, "240101  ");
    return image;
}

// The lines in the order the tool prints them. In the document "&" and "<" are escaped while ">"
// stands, and this holds for the tool's own wording too, as the Rate Identifier line shows.
std::string sfpFields() {
    return F("Identifier", "0x03 (SFP/SFP+/SFP28 and later)") +
           F("Ext. Identifier", "0x04 (GBIC/SFP function is defined by 2-wire interface ID only)") +
           F("Connector", "0x07 (LC (Lucent Connector))") +
           F("Transceiver codes", "0x10 0x00 0x00 0x00 0x00 0x00 0x00 0x00") +
           F("Transceiver Type", "10G Ethernet: 10GBASE-SR") +
           F("Transceiver Type", "Extended: Unknown") + F("Encoding", "0x06 (64B/66B)") +
           F("Bitrate, nominal", "10300MBb") +
           F("Rate Identifier", "0x06 (SFF-8431 (8/4/2G Independent Rx &amp; Tx Rate_select))") +
           F("Length (SMF,km)", "0km") + F("Length (SMF, m)", "0m") +
           F("Length (50um, OM2)", "80m") + F("Length (62.5um, OM1)", "30m") +
           F("Length (50um OM4)", "0m") + F("Length (50um, OM3)", "300m") +
           F("Laser wavelength", "850nm") + F("Vendor name", "A&amp;B &lt;Optics>    ") +
           F("Vendor OUI", "00:00:00") + F("Vendor PN", "SR-10G-1        ") +
           F("Vendor rev", "A   ") + F("Options", "0x00 0x00") + F("BR margin, max", "0%") +
           F("BR margin, min", "0%") + F("Vendor SN", "SN0001") + F("Date code", "240101  ");
}

// A QSFP28 copper cable.
Bytes qsfpImage() {
    // Byte 140 is at its maximum of 0xFF, so the bitrate comes from byte 222 instead: 103 * 250 =
    // 25750, not 255 * 100. Bytes 22 and 23 give 0x1980 / 256 = 25.5 C; bytes 26 and 27 give
    // 0x80E8 = 33000 steps of 100 uV, or 3.300 V.
    Bytes image = e2e::image(640, {{128, 0x11},
                                   {130, 0x23},
                                   {131, 0x80},
                                   {192, 0x0B},
                                   {139, 0x05},
                                   {140, 0xFF},
                                   {222, 103},
                                   {146, 2},
                                   {147, 0xA0},
                                   {186, 5},
                                   {22, 0x19},
                                   {23, 0x80},
                                   {26, 0x80},
                                   {27, 0xE8}});
    put(image, 148, "Cables Inc.     ");
    put(image, 168, "CU-100G-2M      ");
    put(image, 184, "B0");
    put(image, 196, "CBL42");
    put(image, 212, "23061500");
    return image;
}

// Several labels repeat with different values, so the order of the lines matters as much as their
// text. Bytes left at zero have results of their own, such as the 70C case temperature.
std::string qsfpFields() {
    const char *d = "Extended identifier description";
    return F("Identifier", "0x11 (QSFP28 or later with SFF-8636 management interface)") +
           F("Ext. Identifier", "0x00") + F(d, "1.5W max. Power consumption") +
           F(d, "No CDR in Tx") + F(d, "No CDR in Rx") + F(d, "Unknown") +
           F(d, "High Power Class (> 3.5 W) not enabled") +
           F("Connector", "0x23 (No separable connector)") +
           F("Transceiver codes", "0x80 0x00 0x00 0x00 0x00 0x00 0x00 0x00") +
           F("Transceiver Type", "Extended: 100GBASE-CR4, 25GBASE-CR CA-25G-L or 50GBASE-CR2 "
                                 "with RS (Clause91) FEC") +
           F("Encoding", "0x05 (64B/66B)") + F("Bitrate, nominal", "25750MBb") +
           F("Ext. Rate Select Compliance", "0x00 (Unknown)") + F("Length (SMF,km)", "0km") +
           F("Length (OM3 50um)", "0m") + F("Length (OM2 50um)", "0m") +
           F("Cu Cable Attenuation (25.78GHz)", "unavailable") +
           F("Length (cable assembly)", "2m") + F("Device Technology", "Transmitter not tunable") +
           F("Device Technology", "Pin detector") +
           F("Device Technology", "Uncooled transmitter device") +
           F("Transmitter Technology", "0xa0 (Copper cable unequalized)") +
           F("Vendor name", "Cables Inc.     ") + F("Vendor OUI", "00:00:00") +
           F("Vendor PN", "CU-100G-2M      ") + F("Vendor rev", "B0") +
           F("Attenuation at 2.5GHz", "5dB") + F("Attenuation at 5.0GHz", "0dB") +
           F("Attenuation at 7.0GHz", "0dB") + F("Attenuation at 12.9GHz", "0dB") +
           F("Options", "0x00 0x00 0x00") + F("Max case temp.", "70C") + F("Vendor SN", "CBL42") +
           F("Date code", "23061500") + F("Revision Compliance", "0x00 (Revision not specified)") +
           F("Module temperature", "25.50C") + F("Module voltage", "3.300V");
}

// The decoded text must not depend on the family: the same optic is read through a port of each,
// and the request must reach the matching driver and device number.
TEST(ModuleRead, DecodesTheModuleOfAPortOfAnyFamily) {
    struct Case {
        const char *port;
        const char *family;
        int id;
    } cases[] = {{"vmnic0", "tolvn", 0}, {"vmnic3", "solq", 3}, {"vmnic6", "tolvn-ens", 6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port);
        Outcome r = run(hostWith({moduleReply(c.port, 512, 1, sfpImage())}),
                        {"korvel.module.read", "-n", c.port});
        expectRun(r, header("SFP+", 512) + sfpFields(), 0);
        expectOneModuleRead(r, c.family, c.id);
    }
}

// Kind 0 means QSFP+ and accepts a length of 640 alone; any other kind byte tried, 0x80 and 0xFF
// included, means SFP+ and accepts 256 or 512.
TEST(ModuleRead, LengthAndKindLines) {
    struct Case {
        uint32_t length;
        uint8_t kind;
        bool wrong;
    } cases[] = {
        {256, 1, false},       {512, 1, false}, {512, 0xFF, false}, {640, 1, true},
        {0, 1, true},          {255, 1, true},  {257, 0x80, true},  {640, 0, false},
        {256, 0, true},        {512, 0, true},  {641, 0, true},     {0xFFFFFFFF, 1, true},
        {0x80000000, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " kind " + std::to_string(c.kind));
        // Sends an image that fits the kind byte, so that a row tests the length and nothing else.
        const bool sfp = c.kind != 0;
        Outcome r =
            run(hostWith({moduleReply("vmnic2", c.length, c.kind, sfp ? sfpImage() : qsfpImage())}),
                {"korvel.module.read", "-n", "vmnic2"});
        // Unlike the diagnostics command, the read prints its full field list whatever the length
        // says, even for 0. The length is shown signed: 0xFFFFFFFF appears as -1 and 0x80000000 as
        // -2147483648. A wrong length adds a line but leaves the exit code at 0.
        expectRun(r,
                  (c.wrong ? kWrongLength : "") +
                      header(sfp ? "SFP+" : "QSFP+", static_cast<int32_t>(c.length)) +
                      (sfp ? sfpFields() : qsfpFields()),
                  0);
        expectOneModuleRead(r, "solq", 2);
    }
}

// The kind byte alone picks the decoder, whatever the image's own identifier says.
TEST(ModuleRead, KindByteAlonePicksTheDecoder) {
    // Both the identifier and the length of 640 point to a QSFP here, but kind 1 still selects the
    // SFP decoder; 640 is then a wrong length.
    Bytes qsfpAsSfp = sfpImage();
    qsfpAsSfp[0] = 0x11;
    Outcome r = run(hostWith({moduleReply("vmnic2", 640, 1, qsfpAsSfp)}),
                    {"korvel.module.read", "-n", "vmnic2"});
    std::string fields = sfpFields();
    // Just the Identifier line changes. Should sfpFields() ever lose this text, find() gives npos
    // and replace() throws, so the test cannot pass by accident.
    fields.replace(fields.find("0x03 (SFP/SFP+/SFP28 and later)"),
                   std::string("0x03 (SFP/SFP+/SFP28 and later)").size(),
                   "0x11 (QSFP28 or later with SFF-8636 management interface)");
    expectRun(r, kWrongLength + header("SFP+", 640) + fields, 0);

    Bytes sfpAsQsfp = qsfpImage();
    // Both copies of the identifier are changed, so the result does not hang on which of them the
    // decoder looks at.
    sfpAsQsfp[0] = 0x03;
    sfpAsQsfp[128] = 0x03;
    r = run(hostWith({moduleReply("vmnic2", 512, 0, sfpAsQsfp)}),
            {"korvel.module.read", "-n", "vmnic2"});
    fields = qsfpFields();
    fields.replace(fields.find("0x11 (QSFP28 or later with SFF-8636 management interface)"),
                   std::string("0x11 (QSFP28 or later with SFF-8636 management interface)").size(),
                   "0x03 (SFP/SFP+/SFP28 and later)");
    expectRun(r, kWrongLength + header("QSFP+", 512) + fields, 0);
}

// Bytes the driver did not write are decoded as the buffer held them.
TEST(ModuleRead, StaleBufferBytesAreSentAndDecoded) {
    // The first rule leaves sixteen "A"s in the buffer while answering sub-command 0 for another
    // family. The second answers the read with a length and a kind byte but no memory: the bytes
    // 00 01 00 00 are 256, lowest byte first. A name in the output can therefore come from the
    // earlier exchange alone.
    json rules = {{{"callback", 18},
                   {"sub", 0},
                   {"family", "tolvn-ens"},
                   {"writes", {{{"at", 29}, {"fill", 0x41}, {"len", 16}}}}},
                  {{"callback", 18},
                   {"sub", 1},
                   {"port", "vmnic2"},
                   {"status", 0},
                   {"writes", {{{"at", 4}, {"hex", "00010000"}}, {{"at", 8}, {"hex", "01"}}}}}};
    Outcome r = run(hostWith(rules), {"korvel.module.read", "-n", "vmnic2"});
    // The exit status means something only if the tool ended by itself, so this check comes first
    // and stops the test.
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    expectOneModuleRead(r, "solq", 2);
    // The stale "A"s at buffer offset 29 are the vendor name at image offset 20.
    EXPECT_NE(r.out.find(F("Vendor name", "AAAAAAAAAAAAAAAA")), std::string::npos) << r.out;
}

// A vendor name carrying terminal controls (ESC, and the C1 CSI U+009B) reaches the document
// with each control byte as "?"; a well-formed accented letter stands.
TEST(ModuleRead, TerminalControlsInModuleTextBecomeQuestionMarks) {
    Bytes image = sfpImage();
    // The literal is split because a hex escape takes in every hex digit that follows: "\x9b31"
    // would be read as one oversized character. The bytes add up to 16, so nothing of the old name
    // is left.
    put(image, 20,
        "\x1b[2J\xc2\x9b"
        "31mVend\xc3\xa9 ");
    Outcome r = run(hostWith({moduleReply("vmnic2", 512, 1, image)}),
                    {"korvel.module.read", "-n", "vmnic2"});
    std::string fields = sfpFields();
    const std::string was = F("Vendor name", "A&amp;B &lt;Optics>    ");
    // The replacement goes byte by byte: the two-byte U+009B gives two question marks, and the
    // field keeps its width of 16.
    fields.replace(fields.find(was), was.size(), F("Vendor name", "?[2J??31mVend\xc3\xa9 "));
    expectRun(r, header("SFP+", 512) + fields, 0);
}

// A line feed, tab or DEL in a module's text cannot forge a field line: each shows as "?",
// and every field keeps to its line.
TEST(ModuleRead, LineBreaksInModuleTextStayInTheirLine) {
    Bytes image = sfpImage();
    // These are 14 bytes; the last two of the field are still spaces from sfpImage(), which is why
    // the expected value ends in two spaces.
    put(image, 20, "A\n\tHealth: OK\x7f");    // vendor name, 16 bytes
    // Fills all 16 bytes of the field. The control bytes at the end must show as "?" as well and
    // not be trimmed away.
    put(image, 68, "S\rN\n1234567890\t\x7f"); // serial number
    Outcome r = run(hostWith({moduleReply("vmnic2", 512, 1, image)}),
                    {"korvel.module.read", "-n", "vmnic2"});
    std::string fields = sfpFields();
    const std::string vendor = F("Vendor name", "A&amp;B &lt;Optics>    ");
    fields.replace(fields.find(vendor), vendor.size(), F("Vendor name", "A??Health: OK?  "));
    const std::string serial = F("Vendor SN", "SN0001");
    fields.replace(fields.find(serial), serial.size(), F("Vendor SN", "S?N?1234567890??"));
    expectRun(r, header("SFP+", 512) + fields, 0);
}

TEST(ModuleRead, LastPortGivenIsRead) {
    // Only vmnic6 has a scripted reply. The unknown option between the two ports is reported on
    // the error output but stops nothing, and the later -n replaces the earlier one.
    Outcome r = run(hostWith({moduleReply("vmnic6", 640, 0, qsfpImage())}),
                    {"korvel.module.read", "-n", "vmnic0", "-x", "-n", "vmnic6"});
    expectRun(r, header("QSFP+", 640) + qsfpFields(), 0,
              "korvel.module.read: invalid option -- 'x'\n");
    // A single read, to vmnic6, shows that vmnic0 was dropped and not read first.
    expectOneModuleRead(r, "tolvn-ens", 6);
}

// A port name without -n does not count as a port, and names must match whole and in the same
// case: "VMNIC2" and "vmnic" are both unknown.
TEST(ModuleRead, MissingOrUnknownPortSendsNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string text;
        std::string err;
    } cases[] = {
        {{"korvel.module.read"}, kMissing, ""},
        {{"korvel.module.read", "-x", "vmnic2"},
         kMissing,
         "korvel.module.read: invalid option -- 'x'\n"},
        {{"korvel.module.read", "-n"},
         kMissing,
         "korvel.module.read: option requires an argument -- 'n'\n"},
        {{"korvel.module.read", "-n", "vmnic7"}, kNotFound, ""},
        {{"korvel.module.read", "-n", "VMNIC2"}, kNotFound, ""},
        {{"korvel.module.read", "-n", "vmnic"}, kNotFound, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(json(c.args).dump());
        // The host would answer for vmnic2, so a looser match of "VMNIC2" or of the bare operand
        // would show up as a successful read.
        Outcome r = run(hostWith({moduleReply("vmnic2", 512, 1, sfpImage())}), c.args);
        expectRun(r, c.text, 255, c.err);
        EXPECT_TRUE(commandCalls(r).empty());
    }
}

// A nonzero call result wins over the driver status: ret 5 with status 16 prints the kernel line
// and exits with 5. The -1 becomes exit code 255. Statuses 1, 4, 8 and 16 are also the exit code,
// while those from 256 up, whose low byte is zero, end as 1. Statuses 4 and 2048 have no message
// of their own.
TEST(ModuleRead, RefusedReadPrintsNoFields) {
    struct Case {
        int ret;
        int32_t status;
        std::string text;
        int exit;
    } cases[] = {
        {-1, 0, "ERROR: Unable to get/set info from the kernel, Status: -1.\n", 255},
        {5, 16, "ERROR: Unable to get/set info from the kernel, Status: 5.\n", 5},
        {0, 4, "", 4},
        {0, 1, "ERROR: Unable to get/set info from the driver, Status: 1,\n", 1},
        {0, 8, "ERROR: Unable to get/set info from the driver, Status: 8,\n", 8},
        {0, 1024, "ERROR: Unable to get/set info from the driver, Status: 1024,\n", 1},
        {0, 16, "ERROR: Device is not supported!\n", 16},
        {0, 256,
         "Setting link privilege is not supported while the Total Port Shutdown feature is "
         "enabled.\n",
         1},
        {0, 2048, "", 1},
        {0, 4096, "ERROR: Reset in progress.\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.ret) + "/" + std::to_string(c.status));
        // The image stays valid in each row, so the missing field lines are due to ret or status
        // and not to bad data.
        json reply = moduleReply("vmnic2", 512, 1, sfpImage());
        reply["ret"] = c.ret;
        reply["status"] = c.status;
        Outcome r = run(hostWith({reply}), {"korvel.module.read", "-n", "vmnic2"});
        expectRun(r, c.text + kUnavailable, c.exit);
        // The request did go out, unlike with a bad port, and is not repeated after a refusal.
        EXPECT_EQ(commandCalls(r).size(), 1u);
    }
}

// The real modules as a driver would hand them over.
TEST(ModuleRead, RealModuleImages) {
    for (const RealImage &real : korvel_RealImagesOf({ImageLayout::Sfp, ImageLayout::Qsfp}, 1)) {
        const std::string name = real.name;
        SCOPED_TRACE(name);
        Bytes image = korvel_FixtureImage(name);
        // Checked before the size is used, since an empty image would otherwise be sent as a QSFP.
        if (image.empty()) {
            KORVEL_SKIP_MISSING_IMAGE(name);
        }
        const bool sfp = image.size() == 512;
        Outcome r = run(hostWith({moduleReply("vmnic3", static_cast<uint32_t>(image.size()),
                                              sfp ? 1 : 0, image)}),
                        {"korvel.module.read", "-n", "vmnic3"});
        // The expected fields are stored under the image's name with ".txt"; the diagnostics test
        // uses ".report.txt" for the same image.
        expectRun(r,
                  header(sfp ? "SFP+" : "QSFP+", static_cast<int>(image.size())) +
                      korvel_FixtureGolden(name + ".txt"),
                  0);
    }
}

} // namespace
} // namespace e2e
