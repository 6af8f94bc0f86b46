/*
 * Builds the memory images of a few sample SFP and QSFP modules, fits them to named ports, and
 * converts images to and from hex text. Each sample starts as a zeroed buffer in an ImageWriter,
 * receives its identity fields and then those of its own kind, and only then its check codes,
 * because these are sums over the bytes already written. The finished buffer is copied into a
 * Module. The offsets and units follow SFF-8472 for SFP and SFF-8636 for QSFP.
 */
#include "host/demo_modules.h"

#include <cstdio>
#include <cstring>

namespace ksim {

namespace {

// Writes a memory image field by field; texts are padded with blanks as modules store them.
class ImageWriter {
  public:
    // Bytes that no call sets stay 0.
    explicit ImageWriter(size_t size) : bytes_(size, 0) {}

    ImageWriter &set(size_t at, uint8_t value) {
        // at() throws std::out_of_range for an offset beyond the image instead of writing past the
        // buffer.
        bytes_.at(at) = value;
        return *this;
    }
    ImageWriter &bytes(size_t at, std::initializer_list<uint8_t> values) {
        for (uint8_t v : values) {
            bytes_.at(at++) = v;
        }
        return *this;
    }
    ImageWriter &be16(size_t at, uint16_t value) {
        // High byte first: 850 is 0x0352 and is stored as 03 52.
        return bytes(at, {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
    }
    ImageWriter &text(size_t at, size_t width, const char *value) {
        const size_t n = std::strlen(value);
        for (size_t i = 0; i < width; ++i) {
            // A value longer than the field is cut at its width, and no terminating NUL is stored.
            bytes_.at(at + i) = static_cast<uint8_t>(i < n ? value[i] : ' ');
        }
        return *this;
    }
    // The check code at `at`: the low eight bits of the sum of bytes first..at-1.
    ImageWriter &checkCode(size_t first, size_t at) {
        // The byte at `at` is not part of its own sum. Bytes 03, 04 and ff add up to 0x106, so 06
        // is stored.
        unsigned sum = 0;
        for (size_t i = first; i < at; ++i) {
            sum += bytes_.at(i);
        }
        return set(at, static_cast<uint8_t>(sum));
    }
    Module module(bool sfp) const {
        Module m;
        m.sfp = sfp;
        m.image = bytes_;
        m.length = static_cast<uint32_t>(bytes_.size());
        return m;
    }

  private:
    std::vector<uint8_t> bytes_;
};

constexpr size_t kSfpImage = 512;
constexpr size_t kA2 = 256; // A2h, the diagnostics page, follows A0h
constexpr size_t kQsfpImage = 640;
// Each upper page takes 128 bytes after the 128-byte lower page, so page 03h starts at 128 + 3 *
// 128 = 512 and ends with the image at 640.
constexpr size_t kPage03 = 512;

const char kVendor[] = "VORKA CORP";
constexpr uint8_t kOui[] = {0x02, 0x4b, 0x56};

// SFF-8472 A0h fields every demo SFP has, and the check codes.
void sfpIdentity(ImageWriter &w, const char *pn, const char *rev, const char *sn,
                 const char *date) {
    w.set(0, 0x03).set(1, 0x04);
    w.text(20, 16, kVendor).bytes(37, {kOui[0], kOui[1], kOui[2]});
    w.text(40, 16, pn).text(56, 4, rev).text(68, 16, sn).text(84, 8, date);
}

void sfpCheckCodes(ImageWriter &w) {
    // The sums cover bytes 0 to 62 and 64 to 94. Setting any of these bytes after this call would
    // leave a stale code behind.
    w.checkCode(0, 63).checkCode(64, 95);
}

// Alarm and warning thresholds and live values of A2h: temperature in 1/256 C, supply in
// 100 uV, bias in 2 uA, optical power in 0.1 uW.
void sfpDiagnostics(ImageWriter &w) {
    // Each group of four holds high alarm, low alarm, high warning and low warning. Temperatures
    // are signed: 0x4b00 / 256 is 75 C, and 0xf600 is -2560 / 256 = -10 C.
    w.be16(kA2 + 0, 0x4b00).be16(kA2 + 2, 0xf600).be16(kA2 + 4, 0x4600).be16(kA2 + 6, 0xfb00);
    w.be16(kA2 + 8, 36300).be16(kA2 + 10, 29700).be16(kA2 + 12, 34650).be16(kA2 + 14, 31350);
    w.be16(kA2 + 16, 6000).be16(kA2 + 18, 1000).be16(kA2 + 20, 5500).be16(kA2 + 22, 1500);
    w.be16(kA2 + 24, 12589).be16(kA2 + 26, 1862).be16(kA2 + 28, 10000).be16(kA2 + 30, 2512);
    w.be16(kA2 + 32, 12589).be16(kA2 + 34, 407).be16(kA2 + 36, 10000).be16(kA2 + 38, 813);
    // Covers the thresholds only; the live values start at byte 96, outside the sum.
    w.checkCode(kA2, kA2 + 95);
    w.be16(kA2 + 96, 0x2180); // 33.50 C
    w.be16(kA2 + 98, 33000);  // 3.300 V
    w.be16(kA2 + 100, 3250);  // 6.5 mA
    w.be16(kA2 + 102, 5623);  // 0.56 mW
    w.be16(kA2 + 104, 4898);  // 0.49 mW
}

// SFF-8636 lower page: revision, temperature, supply; upper page 00h: the identity fields.
void qsfpIdentity(ImageWriter &w, uint8_t extIdentifier, const char *pn, const char *rev,
                  const char *sn, const char *date) {
    w.set(0, 0x11).set(1, 0x08).set(128, 0x11).set(129, extIdentifier);
    w.text(148, 16, kVendor).bytes(165, {kOui[0], kOui[1], kOui[2]});
    w.text(168, 16, pn).text(184, 2, rev).text(196, 16, sn).text(212, 8, date);
}

void qsfpCheckCodes(ImageWriter &w) {
    // Bytes 128 to 190 and 192 to 222 are summed, so the rate in byte 222 must be set before this
    // call.
    w.checkCode(128, 191).checkCode(192, 223);
}

} // namespace

Module demoSfpSrOptic() {
    ImageWriter w(kSfpImage);
    sfpIdentity(w, "VK-SFP10G-SR", "A", "VK2315000123", "230412  ");
    w.set(2, 0x07).set(3, 0x10).set(11, 0x06).set(12, 103);
    // These lengths count in steps of 10 m, so 40 stands for 400 m.
    w.set(16, 8).set(17, 3).set(18, 40).set(19, 30); // OM2 80 m, OM1 30 m, OM4 400 m, OM3 300 m
    w.be16(60, 850);
    // Byte 92 announces the diagnostics that sfpDiagnostics fills in below. The two copper SFP
    // samples leave both the byte and the page at 0.
    w.bytes(64, {0x00, 0x1a}).set(92, 0x68).set(93, 0xf0).set(94, 0x08);
    sfpCheckCodes(w);
    sfpDiagnostics(w);
    return w.module(true);
}

Module demoSfp28PassiveDac() {
    ImageWriter w(kSfpImage);
    sfpIdentity(w, "VK-DAC25G-2M", "A1", "VK2242000456", "221107  ");
    // Byte 12 counts in 100 MBd and cannot express this rate, so it holds 0xff and byte 66 gives
    // the rate in steps of 250 MBd: 103 * 250 = 25750.
    w.set(2, 0x23).set(8, 0x04).set(11, 0x06).set(12, 0xff).set(66, 103);
    // On a copper cable byte 18 counts single metres, so this is 2 m, not the 10 m steps of the
    // optic.
    w.set(18, 2).set(36, 0x0b);
    w.bytes(60, {0x01, 0x00});
    sfpCheckCodes(w);
    return w.module(true);
}

Module demoSfpBaseT() {
    ImageWriter w(kSfpImage);
    sfpIdentity(w, "VK-SFP1G-T", "B", "VK2108000789", "210219  ");
    w.set(2, 0x22).set(6, 0x08).set(11, 0x01).set(12, 13).set(18, 100); // 100 m of copper
    w.bytes(64, {0x00, 0x10});
    sfpCheckCodes(w);
    return w.module(true);
}

Module demoQsfp28Sr4Optic() {
    ImageWriter w(kQsfpImage);
    qsfpIdentity(w, 0xcc, "VK-QSFP28-SR4", "A0", "VK2347001011", "231120  ");
    w.be16(22, 0x1c40); // 28.25 C
    w.be16(26, 33050);  // 3.305 V
    // Each lane has a two-byte value in each group. Lane 3 gets 7850 (0.785 mW) at byte 40, 3820
    // (7.64 mA) at 48 and 7540 (0.754 mW) at 56.
    for (size_t lane = 0; lane < 4; ++lane) {
        w.be16(34 + 2 * lane, static_cast<uint16_t>(7400 + 150 * lane)); // rx power
        w.be16(42 + 2 * lane, static_cast<uint16_t>(3700 + 40 * lane));  // tx bias
        w.be16(50 + 2 * lane, static_cast<uint16_t>(7900 - 120 * lane)); // tx power
    }
    w.set(130, 0x0c).set(131, 0x80).set(139, 0x05).set(140, 0xff).set(222, 103);
    w.set(143, 35).set(146, 50).set(147, 0x00); // OM3 70 m, OM4 100 m, 850 nm VCSEL
    // The wavelength counts in 0.05 nm and its tolerance in 0.005 nm, hence the factors 20 and
    // 200.
    w.be16(186, 850 * 20).be16(188, 10 * 200).set(190, 70);
    w.set(192, 0x02).bytes(193, {0x07, 0x3f, 0xde}).set(220, 0x0c);
    // Page 03h lies outside both sums, so it can be filled in afterwards.
    qsfpCheckCodes(w);
    // Page 03h: temperature and supply thresholds.
    w.be16(kPage03 + 0, 0x4b00).be16(kPage03 + 2, 0xfb00).be16(kPage03 + 4, 0x4600);
    w.be16(kPage03 + 6, 0x0000).be16(kPage03 + 16, 36300).be16(kPage03 + 18, 29700);
    return w.module(false);
}

Module demoQsfp28PassiveDac() {
    ImageWriter w(kQsfpImage);
    qsfpIdentity(w, 0x00, "VK-QSFP28-CU3M", "B0", "VK2251002022", "221219  ");
    w.set(130, 0x23).set(131, 0x80).set(139, 0x05).set(140, 0xff).set(222, 103);
    w.set(145, 15).set(146, 3).set(147, 0xa0); // 15 dB at 25.78 GHz, 3 m, unequalized
    w.bytes(186, {3, 5, 6, 9});                // attenuation at 2.5, 5, 7 and 12.9 GHz
    w.set(192, 0x0b);
    qsfpCheckCodes(w);
    return w.module(false);
}

void putDemoModules(Host &host) {
    struct Fitted {
        const char *port;
        Module (*make)();
    };
    // vmnic5 stays empty: its driver refuses the read.
    const Fitted fitted[] = {
        {"vmnic0", demoSfpSrOptic},     {"vmnic1", demoSfp28PassiveDac},
        {"vmnic2", demoQsfp28Sr4Optic}, {"vmnic3", demoQsfp28PassiveDac},
        {"vmnic4", demoSfpBaseT},       {"vmnic6", demoSfpSrOptic},
    };
    // Ports the host lacks are skipped, and a module already on a listed port is replaced. vmnic0
    // and vmnic6 get equal but separate images.
    for (const Fitted &f : fitted) {
        if (Port *p = host.findPort(f.port)) {
            p->module = f.make();
        }
    }
}

std::string moduleImageText(const std::vector<uint8_t> &image) {
    std::string text;
    char pair[3];
    for (uint8_t b : image) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

// Reverses moduleImageText, and also takes upper-case digits. Empty text gives an empty image and
// true. After a bad digit the image holds the bytes decoded so far, so use it only when the result
// is true.
bool parseModuleImage(const std::string &text, std::vector<uint8_t> &image) {
    if (text.size() % 2 != 0 || text.size() / 2 > kMaxModuleImage) {
        return false;
    }
    image.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        for (size_t k = i; k < i + 2; ++k) {
            const char c = text[k];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) {
                return false;
            }
            // The first digit ends up as the high half: "1a" gives 1, then 1 * 16 + 10 = 26.
            value = value * 16 + static_cast<unsigned>(digit);
        }
        image.push_back(static_cast<uint8_t>(value));
    }
    return true;
}

} // namespace ksim
