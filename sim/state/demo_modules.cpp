#include "state/demo_modules.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace ksim {

namespace {

// Writes a memory image field by field; texts are padded with blanks as modules store them.
class ImageWriter {
  public:
    explicit ImageWriter(size_t size) : bytes_(size, 0) {}

    ImageWriter &set(size_t at, uint8_t value) {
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
        return bytes(at, {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
    }
    ImageWriter &text(size_t at, size_t width, const char *value) {
        const size_t n = std::strlen(value);
        for (size_t i = 0; i < width; ++i) {
            bytes_.at(at + i) = static_cast<uint8_t>(i < n ? value[i] : ' ');
        }
        return *this;
    }
    // The check code at `at`: the low eight bits of the sum of bytes first..at-1.
    ImageWriter &checkCode(size_t first, size_t at) {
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
    w.checkCode(0, 63).checkCode(64, 95);
}

// Alarm and warning thresholds of A2h: temperature in 1/256 C, supply in 100 uV, bias in
// 2 uA, optical power in 0.1 uW.
void sfpThresholds(ImageWriter &w) {
    w.be16(kA2 + 0, 0x4b00).be16(kA2 + 2, 0xf600).be16(kA2 + 4, 0x4600).be16(kA2 + 6, 0xfb00);
    w.be16(kA2 + 8, 36300).be16(kA2 + 10, 29700).be16(kA2 + 12, 34650).be16(kA2 + 14, 31350);
    w.be16(kA2 + 16, 6000).be16(kA2 + 18, 1000).be16(kA2 + 20, 5500).be16(kA2 + 22, 1500);
    w.be16(kA2 + 24, 12589).be16(kA2 + 26, 1862).be16(kA2 + 28, 10000).be16(kA2 + 30, 2512);
    w.be16(kA2 + 32, 12589).be16(kA2 + 34, 407).be16(kA2 + 36, 10000).be16(kA2 + 38, 813);
}

// Thresholds and live values of an internally calibrated module.
void sfpDiagnostics(ImageWriter &w) {
    sfpThresholds(w);
    w.checkCode(kA2, kA2 + 95);
    w.be16(kA2 + 96, 0x2180); // 33.50 C
    w.be16(kA2 + 98, 33000);  // 3.300 V
    w.be16(kA2 + 100, 3250);  // 6.5 mA
    w.be16(kA2 + 102, 5623);  // 0.56 mW
    w.be16(kA2 + 104, 4898);  // 0.49 mW
}

ImageWriter &be32(ImageWriter &w, size_t at, uint32_t value) {
    return w.be16(at, static_cast<uint16_t>(value >> 16))
        .be16(at + 2, static_cast<uint16_t>(value));
}

uint32_t floatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// SFF-8636 lower page: revision, temperature, supply; upper page 00h: the identity fields.
void qsfpIdentity(ImageWriter &w, uint8_t extIdentifier, const char *pn, const char *rev,
                  const char *sn, const char *date) {
    w.set(0, 0x11).set(1, 0x08).set(128, 0x11).set(129, extIdentifier);
    w.text(148, 16, kVendor).bytes(165, {kOui[0], kOui[1], kOui[2]});
    w.text(168, 16, pn).text(184, 2, rev).text(196, 16, sn).text(212, 8, date);
}

void qsfpCheckCodes(ImageWriter &w) {
    w.checkCode(128, 191).checkCode(192, 223);
}

} // namespace

// The SR optic's A0h fields.
void sfpSrIdentity(ImageWriter &w, const char *sn) {
    sfpIdentity(w, "VK-SFP10G-SR", "A", sn, "230412  ");
    w.set(2, 0x07).set(3, 0x10).set(11, 0x06).set(12, 103);
    w.set(16, 8).set(17, 3).set(18, 40).set(19, 30); // OM2 80 m, OM1 30 m, OM4 400 m, OM3 300 m
    w.be16(60, 850);
    w.bytes(64, {0x00, 0x1a}).set(93, 0xf0).set(94, 0x08);
}

Module demoSfpSrOptic() {
    ImageWriter w(kSfpImage);
    sfpSrIdentity(w, "VK2315000123");
    w.set(92, 0x68); // monitored, internally calibrated, average power
    sfpCheckCodes(w);
    sfpDiagnostics(w);
    return w.module(true);
}

Module demoSfpSrLowLight() {
    ImageWriter w(kSfpImage);
    sfpSrIdentity(w, "VK2315000124");
    w.set(92, 0x58); // monitored, externally calibrated, average power
    sfpCheckCodes(w);
    sfpThresholds(w);
    // Calibration constants: Rx power = 1.25 raw + 2 (0.1 uW); slopes 1.0, offsets 2 C for
    // temperature and 0.2 mA for bias. Thresholds are stored raw, as the readings.
    be32(w, kA2 + 68, floatBits(1.25f));
    be32(w, kA2 + 72, floatBits(2.0f));
    w.be16(kA2 + 76, 0x0100).be16(kA2 + 78, 100);
    w.be16(kA2 + 80, 0x0100).be16(kA2 + 82, 0);
    w.be16(kA2 + 84, 0x0100).be16(kA2 + 86, 0x0200);
    w.be16(kA2 + 88, 0x0100).be16(kA2 + 90, 0);
    // Rx power high alarm 1.2589 mW, low alarm 0.0407, high warning 1.0, low warning 0.0813.
    w.be16(kA2 + 32, 10070).be16(kA2 + 34, 324).be16(kA2 + 36, 7998).be16(kA2 + 38, 649);
    w.checkCode(kA2, kA2 + 95);
    w.be16(kA2 + 96, 0x1d40); // 29.25 C before the 2 C offset
    w.be16(kA2 + 98, 32950);  // 3.295 V
    w.be16(kA2 + 100, 3100);  // 6.2 mA, and 0.2 mA offset
    w.be16(kA2 + 102, 5400);  // 0.54 mW
    w.be16(kA2 + 104, 200);   // 0.0252 mW: below both low thresholds
    w.set(kA2 + 113, 0x40).set(kA2 + 117, 0x40);
    return w.module(true);
}

Module demoSfp28PassiveDac() {
    ImageWriter w(kSfpImage);
    sfpIdentity(w, "VK-DAC25G-2M", "A1", "VK2242000456", "221107  ");
    w.set(2, 0x23).set(8, 0x04).set(11, 0x06).set(12, 0xff).set(66, 103);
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
    for (size_t lane = 0; lane < 4; ++lane) {
        w.be16(34 + 2 * lane, static_cast<uint16_t>(7400 + 150 * lane)); // rx power
        w.be16(42 + 2 * lane, static_cast<uint16_t>(3700 + 40 * lane));  // tx bias
        w.be16(50 + 2 * lane, static_cast<uint16_t>(7900 - 120 * lane)); // tx power
    }
    w.set(130, 0x0c).set(131, 0x80).set(139, 0x05).set(140, 0xff).set(222, 103);
    w.set(143, 35).set(146, 50).set(147, 0x00); // OM3 70 m, OM4 100 m, 850 nm VCSEL
    w.be16(186, 850 * 20).be16(188, 10 * 200).set(190, 70);
    w.set(192, 0x02).bytes(193, {0x07, 0x3f, 0xde}).set(220, 0x0c);
    qsfpCheckCodes(w);
    // Page 03h: temperature, supply, Rx power, bias and Tx power thresholds (page bytes 128,
    // 144, 176, 184 and 192).
    w.be16(kPage03 + 0, 0x4b00).be16(kPage03 + 2, 0xfb00).be16(kPage03 + 4, 0x4600);
    w.be16(kPage03 + 6, 0x0000).be16(kPage03 + 16, 36300).be16(kPage03 + 18, 29700);
    w.be16(kPage03 + 20, 34650).be16(kPage03 + 22, 31350);
    w.be16(kPage03 + 48, 34674).be16(kPage03 + 50, 1259).be16(kPage03 + 52, 27542);
    w.be16(kPage03 + 54, 2512).be16(kPage03 + 56, 7500).be16(kPage03 + 58, 1000);
    w.be16(kPage03 + 60, 6500).be16(kPage03 + 62, 1500).be16(kPage03 + 64, 34674);
    w.be16(kPage03 + 66, 1585).be16(kPage03 + 68, 27542).be16(kPage03 + 70, 3162);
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
        {"vmnic4", demoSfpBaseT},       {"vmnic6", demoSfpSrLowLight},
    };
    for (const Fitted &f : fitted) {
        if (Port *p = host.findPort(f.port)) {
            p->module = f.make();
        }
    }
}

namespace {

enum class Quantity { kTemperature, kVoltage, kBias, kTxPower, kRxPower };

// Raw units per unit of the value the user gives: 1/256 C, 100 uV, 2 uA, 0.1 uW.
double rawPerUnit(Quantity q) {
    switch (q) {
    case Quantity::kTemperature:
        return 256.0;
    case Quantity::kVoltage:
        return 10000.0;
    case Quantity::kBias:
        return 500.0;
    default:
        return 10000.0;
    }
}

const char *optionOf(Quantity q) {
    switch (q) {
    case Quantity::kTemperature:
        return "--temperature";
    case Quantity::kVoltage:
        return "--voltage";
    case Quantity::kBias:
        return "--bias";
    case Quantity::kTxPower:
        return "--tx-power";
    default:
        return "--rx-power";
    }
}

unsigned be16At(const std::vector<uint8_t> &b, size_t at) {
    return static_cast<unsigned>(b.at(at)) << 8 | b.at(at + 1);
}

void putBe16(std::vector<uint8_t> &b, size_t at, unsigned value) {
    b.at(at) = static_cast<uint8_t>(value >> 8);
    b.at(at + 1) = static_cast<uint8_t>(value);
}

// A reading as the module turns its raw value into the quantity's raw units: as it is, or
// through an SFP's external calibration constants.
class Calibration {
  public:
    Calibration(const std::vector<uint8_t> &image, bool external)
        : image_(image), external_(external) {}

    bool isSigned(Quantity q) const { return q == Quantity::kTemperature; }

    double apply(Quantity q, int raw) const {
        if (!external_) {
            return raw;
        }
        if (q == Quantity::kRxPower) {
            double result = 0.0;
            for (size_t i = 0; i < 5; ++i) { // Rx_PWR(4) first
                result = result * raw + rxCoefficient(kA2 + 56 + 4 * i);
            }
            return result;
        }
        const size_t slope = kA2 + 76 + 4 * static_cast<size_t>(slopeIndex(q));
        const int offset = static_cast<int16_t>(be16At(image_, slope + 2));
        return be16At(image_, slope) / 256.0 * raw + offset;
    }

    // The raw value whose reading comes closest to `value` (in the quantity's units).
    int rawFor(Quantity q, double value) const {
        const double target = value * rawPerUnit(q);
        const int low = isSigned(q) ? -32768 : 0;
        const int high = isSigned(q) ? 32767 : 65535;
        int best = low;
        double bestDistance = INFINITY;
        if (!external_) {
            const double rounded = std::round(target);
            best = rounded < low ? low : rounded > high ? high : static_cast<int>(rounded);
            bestDistance = std::fabs(best - target);
        } else {
            for (int raw = low; raw <= high; ++raw) {
                const double distance = std::fabs(apply(q, raw) - target);
                if (distance < bestDistance) {
                    bestDistance = distance;
                    best = raw;
                }
            }
        }
        const double step = std::fabs(apply(q, best < high ? best + 1 : best - 1) - apply(q, best));
        if (!(bestDistance <= step + 1.0)) {
            char text[160];
            std::snprintf(text, sizeof text, "%s: %g is beyond what the module can report",
                          optionOf(q), value);
            throw std::invalid_argument(text);
        }
        return best;
    }

  private:
    int slopeIndex(Quantity q) const {
        switch (q) {
        case Quantity::kBias:
            return 0;
        case Quantity::kTxPower:
            return 1;
        case Quantity::kTemperature:
            return 2;
        default:
            return 3;
        }
    }
    double rxCoefficient(size_t at) const {
        const uint32_t bits =
            static_cast<uint32_t>(be16At(image_, at)) << 16 | be16At(image_, at + 2);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

    const std::vector<uint8_t> &image_;
    bool external_;
};

int rawAt(const std::vector<uint8_t> &b, size_t at, bool isSigned) {
    const unsigned raw = be16At(b, at);
    return isSigned ? static_cast<int16_t>(raw) : static_cast<int>(raw);
}

// High alarm, low alarm, high warning, low warning of a reading against its four
// thresholds (stored in that order from `limits`).
unsigned flagNibble(const Calibration &c, Quantity q, const std::vector<uint8_t> &b, size_t at,
                    size_t limits) {
    const double value = c.apply(q, rawAt(b, at, c.isSigned(q)));
    double limit[4];
    for (size_t i = 0; i < 4; ++i) {
        limit[i] = c.apply(q, rawAt(b, limits + 2 * i, c.isSigned(q)));
    }
    return (value > limit[0] ? 8u : 0u) | (value < limit[1] ? 4u : 0u) |
           (value > limit[2] ? 2u : 0u) | (value < limit[3] ? 1u : 0u);
}

// Every lane's values: one value for all lanes, or one per lane.
std::vector<double> perLane(const std::vector<double> &values, size_t lanes, Quantity q) {
    if (values.size() == 1) {
        return std::vector<double>(lanes, values[0]);
    }
    if (values.size() != lanes) {
        throw std::invalid_argument(std::string(optionOf(q)) + ": give one value or " +
                                    std::to_string(lanes) + ", one per lane");
    }
    return values;
}

// The values given for a quantity, empty if none.
std::vector<double> givenFor(const ModuleReadings &r, Quantity quantity) {
    switch (quantity) {
    case Quantity::kTemperature:
        return r.temperatureC ? std::vector<double>{*r.temperatureC} : std::vector<double>{};
    case Quantity::kVoltage:
        return r.voltageV ? std::vector<double>{*r.voltageV} : std::vector<double>{};
    case Quantity::kBias:
        return r.biasMa;
    case Quantity::kTxPower:
        return r.txPowerMw;
    default:
        return r.rxPowerMw;
    }
}

void setSfpReadings(Module &m, const ModuleReadings &r) {
    std::vector<uint8_t> &b = m.image;
    if (b.size() < kSfpImage || (b[92] & 0x40) == 0) {
        throw std::invalid_argument("the module reports no diagnostics (no A2h page or no "
                                    "monitoring)");
    }
    const Calibration c(b, (b[92] & 0x10) != 0);
    struct Row {
        Quantity q;
        size_t at;
        size_t limits;
        size_t flagByte;
        unsigned shift; // of the high alarm bit, the low alarm bit below it
    };
    const Row rows[] = {
        {Quantity::kTemperature, kA2 + 96, kA2 + 0, 0, 7},
        {Quantity::kVoltage, kA2 + 98, kA2 + 8, 0, 5},
        {Quantity::kBias, kA2 + 100, kA2 + 16, 0, 3},
        {Quantity::kTxPower, kA2 + 102, kA2 + 24, 0, 1},
        {Quantity::kRxPower, kA2 + 104, kA2 + 32, 1, 7},
    };
    for (const Row &row : rows) {
        std::vector<double> values = givenFor(r, row.q);
        if (values.empty()) {
            continue;
        }
        values = perLane(values, 1, row.q);
        putBe16(b, row.at, static_cast<unsigned>(c.rawFor(row.q, values[0])) & 0xFFFF);
    }
    if ((b[93] & 0x80) == 0) {
        return;
    }
    // A module raises its own flags: the alarm bits at 112-113, the warning bits at 116-117.
    for (const Row &row : rows) {
        const unsigned n = flagNibble(c, row.q, b, row.at, row.limits);
        const unsigned mask = 3u << (row.shift - 1);
        uint8_t &alarms = b[kA2 + 112 + row.flagByte];
        uint8_t &warnings = b[kA2 + 116 + row.flagByte];
        alarms = static_cast<uint8_t>((alarms & ~mask) | ((n >> 2) & 3u) << (row.shift - 1));
        warnings = static_cast<uint8_t>((warnings & ~mask) | (n & 3u) << (row.shift - 1));
    }
}

void setQsfpReadings(Module &m, const ModuleReadings &r) {
    std::vector<uint8_t> &b = m.image;
    if (b.size() < 128) {
        throw std::invalid_argument("the module's image holds no lower page");
    }
    const Calibration c(b, false);
    constexpr size_t kLanes = 4;
    if (r.temperatureC) {
        putBe16(b, 22,
                static_cast<unsigned>(c.rawFor(Quantity::kTemperature, *r.temperatureC)) & 0xFFFF);
    }
    if (r.voltageV) {
        putBe16(b, 26, static_cast<unsigned>(c.rawFor(Quantity::kVoltage, *r.voltageV)));
    }
    struct Lane {
        Quantity q;
        size_t at;
        size_t limits; // page 03h page byte
        size_t flags;
    };
    const Lane lanes[] = {{Quantity::kRxPower, 34, 176, 9},
                          {Quantity::kBias, 42, 184, 11},
                          {Quantity::kTxPower, 50, 192, 13}};
    for (const Lane &lane : lanes) {
        const std::vector<double> given = givenFor(r, lane.q);
        if (given.empty()) {
            continue;
        }
        const std::vector<double> values = perLane(given, kLanes, lane.q);
        for (size_t i = 0; i < kLanes; ++i) {
            putBe16(b, lane.at + 2 * i, static_cast<unsigned>(c.rawFor(lane.q, values[i])));
        }
    }
    const bool page03 = (b[2] & 0x04) == 0 && b.size() >= kQsfpImage;
    if (!page03) {
        return;
    }
    auto page = [](size_t byte) { return kPage03 + byte - 128; };
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) |
                                flagNibble(c, Quantity::kTemperature, b, 22, page(128)) << 4);
    b[7] = static_cast<uint8_t>((b[7] & 0x0F) | flagNibble(c, Quantity::kVoltage, b, 26, page(144))
                                                    << 4);
    for (const Lane &lane : lanes) {
        for (size_t i = 0; i < kLanes; ++i) {
            const unsigned n = flagNibble(c, lane.q, b, lane.at + 2 * i, page(lane.limits));
            uint8_t &byte = b[lane.flags + i / 2];
            byte = i % 2 == 0 ? static_cast<uint8_t>((byte & 0x0F) | n << 4)
                              : static_cast<uint8_t>((byte & 0xF0) | n);
        }
    }
}

} // namespace

void setModuleReadings(Module &module, const ModuleReadings &readings) {
    if (module.sfp) {
        setSfpReadings(module, readings);
    } else {
        setQsfpReadings(module, readings);
    }
}

void lowerRxPower(Module &module, double db) {
    const std::vector<uint8_t> &b = module.image;
    // In long double: powl keeps the C library version the host build is held to (pow's
    // current one is newer).
    const double factor =
        static_cast<double>(std::pow(10.0L, static_cast<long double>(-db) / 10.0L));
    ModuleReadings r;
    if (module.sfp) {
        if (b.size() < kSfpImage || (b[92] & 0x40) == 0) {
            return;
        }
        const Calibration c(b, (b[92] & 0x10) != 0);
        const double mw = c.apply(Quantity::kRxPower, rawAt(b, kA2 + 104, false)) /
                          rawPerUnit(Quantity::kRxPower);
        r.rxPowerMw = {mw * factor};
    } else {
        if (b.size() < 128) {
            return;
        }
        for (size_t lane = 0; lane < 4; ++lane) {
            r.rxPowerMw.push_back(rawAt(b, 34 + 2 * lane, false) / rawPerUnit(Quantity::kRxPower) *
                                  factor);
        }
    }
    setModuleReadings(module, r);
}

// Written on every save of the host, for every module: a table, not a formatted print per byte.
std::string moduleImageText(const std::vector<uint8_t> &image) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(image.size() * 2, '0');
    for (size_t i = 0; i < image.size(); ++i) {
        text[2 * i] = kDigits[image[i] >> 4];
        text[2 * i + 1] = kDigits[image[i] & 0xf];
    }
    return text;
}

namespace {

// The value of each hex digit, 16 for any other byte: an image is most of a state file, read
// on every run.
constexpr std::array<uint8_t, 256> kHexValue = [] {
    std::array<uint8_t, 256> v{};
    for (uint8_t &x : v) {
        x = 16;
    }
    for (int c = 0; c < 10; ++c) {
        v['0' + c] = static_cast<uint8_t>(c);
    }
    for (int c = 0; c < 6; ++c) {
        v['a' + c] = v['A' + c] = static_cast<uint8_t>(10 + c);
    }
    return v;
}();

} // namespace

bool parseModuleImage(const std::string &text, std::vector<uint8_t> &image) {
    if (text.size() % 2 != 0 || text.size() / 2 > kMaxModuleImage) {
        return false;
    }
    image.resize(text.size() / 2);
    const auto *digits = reinterpret_cast<const unsigned char *>(text.data());
    for (size_t i = 0; i < image.size(); ++i) {
        const uint8_t high = kHexValue[digits[2 * i]];
        const uint8_t low = kHexValue[digits[2 * i + 1]];
        if ((high | low) > 15) {
            image.clear();
            return false;
        }
        image[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

} // namespace ksim
