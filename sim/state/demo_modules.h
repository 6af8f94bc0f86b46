// The transceiver modules of the demo host, and module images in the state file.
#ifndef KORVEL_SIM_STATE_DEMO_MODULES_H
#define KORVEL_SIM_STATE_DEMO_MODULES_H

#include "state/host.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ksim {

// Full memory images, as the drivers read them out: SFP modules 512 bytes (A0h, then A2h),
// QSFP modules 640 bytes (lower page, upper pages 00h to 03h).
Module demoSfpSrOptic();       // SFP+ 10GBASE-SR, LC, 850 nm, with diagnostics in range
Module demoSfpSrLowLight();    // the same, externally calibrated, Rx power low alarm and warning
Module demoSfp28PassiveDac();  // SFP28 25G passive copper cable, 2 m
Module demoSfpBaseT();         // 1000BASE-T copper SFP, RJ45
Module demoQsfp28Sr4Optic();   // QSFP28 100GBASE-SR4, MPO, 850 nm
Module demoQsfp28PassiveDac(); // QSFP28 100GBASE-CR4 passive copper cable, 3 m

// Readings to write into a module's image, in C, V, mA and mW; a list holds one value for
// every lane or one per lane.
struct ModuleReadings {
    std::optional<double> temperatureC;
    std::optional<double> voltageV;
    std::vector<double> biasMa;
    std::vector<double> txPowerMw;
    std::vector<double> rxPowerMw;
};

// Writes the readings into the image as the module would store them (through its external
// calibration where it has one), and raises or clears its alarm and warning flags against
// the thresholds it holds. Throws std::invalid_argument saying what is wrong.
void setModuleReadings(Module &module, const ModuleReadings &readings);

// Lowers every Rx lane's reading by `db` (down to what the module can still report), its
// flags following its thresholds as with setModuleReadings. A module without Rx power
// readings is left as it is.
void lowerRxPower(Module &module, double db);

// Puts the demo modules into the demo ports; one port stays empty.
void putDemoModules(Host &host);

// A module image as lower-case hex digits, and back (at most kMaxModuleImage bytes).
std::string moduleImageText(const std::vector<uint8_t> &image);
bool parseModuleImage(const std::string &text, std::vector<uint8_t> &image);

} // namespace ksim

#endif
