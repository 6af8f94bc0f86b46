// module: put a transceiver module's memory image into a port, take the module out, or set
// the readings it reports.
#include "cli/cli.h"

#include "module/module_layout_facts.h"
#include "state/demo_modules.h"

#include "state/json_fields.h"
#include "state/state_file.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace ksim {

namespace {

// A layout the drivers report as a kind of its own, by its name ("sfp", "qsfp"); null for
// any other name.
const LayoutFacts *driverKindNamed(const std::string &name) {
    for (const LayoutFacts *facts : kLayoutFacts) {
        if (facts->driverKind != nullptr && name == facts->name) {
            return facts;
        }
    }
    return nullptr;
}

// A failed read becomes a UsageError that says what the file was wanted for. An empty result is
// refused as well, so the caller always gets at least one byte.
std::vector<uint8_t> readImageFile(const std::string &path) {
    std::string bytes;
    bool tooBig = false;
    try {
        bytes = readRegularFile(path, kMaxModuleImage, &tooBig);
    } catch (const StateError &e) {
        throw UsageError(std::string("cannot read module image ") + e.what());
    }
    if (bytes.empty()) {
        throw UsageError("module image " + path + " must hold 1 to " +
                         std::to_string(kMaxModuleImage) + " bytes");
    }
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The reference points into the given host, so it is good only inside the editHost callback that
// supplied that host.
Port &portNamed(Host &host, const std::string &name) {
    Port *p = host.findPort(name);
    if (p == nullptr) {
        throw UsageError("no port named " + name);
    }
    return *p;
}

// A number in the unit the option names.
double parseReading(const std::string &text, const std::string &what) {
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so "3.3V" is refused because end is not
    // at the end of the text. Empty text needs its own test, since end would then match. strtod
    // also accepts "inf" and "nan" and turns "1e999" into infinity; isfinite refuses all three.
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value)) {
        throw UsageError(what + ": \"" + text + "\" is not a number");
    }
    return value;
}

// "1.5" or "1.5,1.6,1.7,1.8": one value for every lane, or one per lane.
std::vector<double> parseLanes(const std::string &text, const std::string &what) {
    // An empty result stands for an option that was not given. The number of values is not checked
    // here, because the module's lane count is not known yet.
    std::vector<double> values;
    if (text.empty()) {
        return values;
    }
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        // For "1.5,1.6" the first comma is at 3, giving "1.5", and start becomes 4. The next find
        // returns npos; npos minus 4 is still far longer than the text, so substr takes the rest,
        // "1.6". A trailing comma leaves an empty last piece, which parseReading refuses.
        values.push_back(parseReading(text.substr(start, comma - start), what));
        if (comma == std::string::npos) {
            return values;
        }
        start = comma + 1;
    }
}

} // namespace

void addModuleCommands(CLI::App &app, Context &ctx) {
    // The numbers are kept as text so that an option left out, an empty string, can be told from a
    // reading of 0.
    struct Options {
        std::string port, file, kind, length;
        std::string temperature, voltage, bias, txPower, rxPower;
        std::string rxDbPerHour, clockRate;
    };
    auto o = std::make_shared<Options>();

    auto *module =
        app.add_subcommand("module", "Put a transceiver module into a port or take it out");
    module->require_subcommand(1);
    auto *put = module->add_subcommand(
        "put", "Put a module whose memory is a raw image file (SFP: A0h then A2h; QSFP: lower "
               "page, then upper pages) into a port, replacing any module there");
    put->add_option("PORT", o->port, "vmnic name")->required();
    put->add_option("FILE", o->file, "Raw memory image, 1 to 640 bytes")->required();
    put->add_option("--kind", o->kind, "sfp or qsfp: the memory map the driver reports")
        ->required();
    put->add_option("--length", o->length,
                    "Length the driver reports with the memory (default: the file's size)")
        ->type_name("N");
    put->callback([&ctx, o] {
        ctx.action = [&ctx, o] {
            const LayoutFacts *kind = driverKindNamed(o->kind);
            if (kind == nullptr) {
                throw UsageError("--kind: give sfp or qsfp");
            }
            Module m;
            // The layout's kind byte tells the two kinds apart: non-zero means SFP, zero means
            // QSFP.
            m.sfp = kind->driverKindByte != 0;
            m.image = readImageFile(o->file);
            // The reported length is independent of the image and is not compared with it. A
            // 512-byte file with "--length 256" keeps all 512 bytes and stores 256 as the length;
            // 0 is allowed too.
            m.length =
                o->length.empty()
                    ? static_cast<uint32_t>(m.image.size())
                    : static_cast<uint32_t>(parseNumber(o->length, 0, UINT32_MAX, "--length"));
            // The whole Module is assigned, so a drift set on the former module goes with it.
            editHost(ctx.statePath(), [&o, &m](Host &h) { portNamed(h, o->port).module = m; });
            return 0;
        };
    });
    auto *set = module->add_subcommand(
        "set", "Change the readings a module reports, in its image as the module stores them; "
               "its alarm and warning flags follow its thresholds");
    set->add_option("PORT", o->port, "vmnic name")->required();
    set->add_option("--temperature", o->temperature, "Module temperature")->type_name("C");
    set->add_option("--voltage", o->voltage, "Supply voltage")->type_name("V");
    set->add_option("--bias", o->bias, "Laser bias current: one value, or one per lane")
        ->type_name("MA[,MA...]");
    set->add_option("--tx-power", o->txPower, "Laser output power: one value, or one per lane")
        ->type_name("MW[,MW...]");
    set->add_option("--rx-power", o->rxPower, "Received optical power: one value, or one per lane")
        ->type_name("MW[,MW...]");
    set->callback([&ctx, o] {
        ctx.action = [&ctx, o] {
            // Only the options given are filled in; the rest of r stays unset. With no option at
            // all, r goes on empty and is no error here.
            ModuleReadings r;
            if (!o->temperature.empty()) {
                r.temperatureC = parseReading(o->temperature, "--temperature");
            }
            if (!o->voltage.empty()) {
                r.voltageV = parseReading(o->voltage, "--voltage");
            }
            r.biasMa = parseLanes(o->bias, "--bias");
            r.txPowerMw = parseLanes(o->txPower, "--tx-power");
            r.rxPowerMw = parseLanes(o->rxPower, "--rx-power");
            editHost(ctx.statePath(), [&o, &r](Host &h) {
                Port &p = portNamed(h, o->port);
                if (!p.module) {
                    throw UsageError("port " + o->port + " has no module");
                }
                // Whether the readings suit this module shows only when they are applied to its
                // image. The exception is rethrown so that the message names the port.
                try {
                    setModuleReadings(*p.module, r);
                } catch (const std::invalid_argument &e) {
                    throw UsageError("module in " + o->port + ": " + e.what());
                }
            });
            return 0;
        };
    });
    auto *drift = module->add_subcommand(
        "drift", "Let a module's received light fade from now on by a steady number of dB per "
                 "hour, on every Rx lane, as each read of the module then shows; 0 stops it and "
                 "the readings are again those set last");
    drift->add_option("PORT", o->port, "vmnic name")->required();
    drift->add_option("--rx-db-per-hour", o->rxDbPerHour, "Rx power lost per hour")
        ->type_name("DB")
        ->required();
    drift
        ->add_option("--clock-rate", o->clockRate,
                     "Hours of fading per hour of the wall clock (default 1), so that a lab "
                     "can show days of fading in minutes")
        ->type_name("RATE");
    drift->callback([&ctx, o] {
        ctx.action = [&ctx, o] {
            ModuleDrift d;
            d.rxDbPerHour = parseReading(o->rxDbPerHour, "--rx-db-per-hour");
            if (!o->clockRate.empty()) {
                d.clockRate = parseReading(o->clockRate, "--clock-rate");
                // parseReading has already refused NaN and infinity, so this stops zero and
                // negative rates. With "--rx-db-per-hour 0.5 --clock-rate 24", one hour of wall
                // clock counts as 24 hours of fading, which is 12 dB.
                if (!(d.clockRate > 0)) {
                    throw UsageError("--clock-rate: give a positive number");
                }
            }
            using namespace std::chrono;
            // Stored as seconds of the wall clock, because later runs of other processes must
            // measure from it. A steady clock has no epoch that holds across a reboot.
            d.since = duration<double>(system_clock::now().time_since_epoch()).count();
            editHost(ctx.statePath(), [&o, &d](Host &h) {
                Port &p = portNamed(h, o->port);
                if (!p.module) {
                    throw UsageError("port " + o->port + " has no module");
                }
                // A new drift replaces the old one whole and starts from now, so fading gathered
                // under the old one is dropped, not carried over. Zero removes the record instead
                // of storing a rate of 0. Neither branch writes to the module's image.
                if (d.rxDbPerHour == 0) {
                    p.module->drift.reset();
                } else {
                    p.module->drift = d;
                }
            });
            return 0;
        };
    });
    auto *remove = module->add_subcommand("remove", "Take the module out of a port");
    remove->add_option("PORT", o->port, "vmnic name")->required();
    remove->callback([&ctx, o] {
        ctx.action = [&ctx, o] {
            editHost(ctx.statePath(), [&o](Host &h) {
                Port &p = portNamed(h, o->port);
                // An empty port is an error, not a silent success, so a script notices that it
                // named the wrong port.
                if (!p.module) {
                    throw UsageError("port " + o->port + " has no module");
                }
                p.module.reset();
            });
            return 0;
        };
    });
}

} // namespace ksim
