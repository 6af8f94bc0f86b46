// Which ports a driver owns, and what it tells about a device and a port.
#include "model/handlers.h"
#include "model/status.h"

#include <cstdlib>

namespace ksim {

namespace {

// Port list (18/0): count at 4, then 10-byte entries from 5: a 2-byte port number on its
// adapter, then the 8-byte device id.
constexpr size_t kListCount = 4;
constexpr size_t kListEntries = 5;
constexpr size_t kListEntrySize = 10;

// Device information (17/3).
constexpr size_t kInfoPciVendor = 4;   // LE16
constexpr size_t kInfoPciDevice = 6;   // LE16
constexpr size_t kInfoSubVendor = 8;   // LE16
constexpr size_t kInfoSubDevice = 10;  // LE16
constexpr size_t kInfoPciAddress = 12; // 16-byte text, "0000:3b:00.0"
constexpr size_t kInfoPciAddressWidth = 16;
constexpr size_t kInfoMac = 28;           // 6 bytes
constexpr size_t kInfoDriver = 36;        // 32-byte text
constexpr size_t kInfoDriverVersion = 68; // 32-byte text
constexpr size_t kInfoFirmware = 100;     // 32-byte text
constexpr size_t kInfoTextWidth = 32;

// Port information (16/8).
constexpr size_t kPortVfs = 4;    // LE16
constexpr size_t kPortNumber = 6; // LE16, the port's PCI function on its adapter
constexpr size_t kPortName = 10;  // NUL-terminated, up to 94 bytes
constexpr size_t kPortNameWidth = 94;

constexpr uint16_t kVorkaPciVendor = 0x1f5c;

struct DriverInfo {
    uint16_t pciDevice;
    const char *version;
    const char *firmware;
};

constexpr DriverInfo kDrivers[kFamilyCount] = {
    {0x10a1, "2.4.1.0", "7.20 0x80009b3c 1.3410.0"},     // tolvn
    {0x10b0, "1.9.3.0", "3.11 0x80001f07 1.2800.0"},     // pirk
    {0x20c0, "5.0.12.0", "8.55.12"},                     // marvek
    {0x30d2, "3.1.0.22", "24.38.1002"},                  // solq
    {0x20c1, "5.0.12.0-ens", "8.55.12"},                 // marvek-ens
    {0x10a2, "2.4.1.0-ens", "7.20 0x80009b3c 1.3410.0"}, // tolvn-ens
};

uint16_t portNumber(const Port &port) {
    return static_cast<uint16_t>(port.pci.back() - '0'); // the host keeps "ssss:bb:dd.f"
}

} // namespace

uint32_t listPorts(DriverCall &call) {
    Frame &f = call.frame;
    size_t n = 0;
    for (const Port &p : call.host.ports) {
        if (p.family != call.family) {
            continue;
        }
        const size_t at = kListEntries + kListEntrySize * n;
        f.setLe16(at, portNumber(p));
        f.setBytes(at + 2, p.deviceId.data(), p.deviceId.size());
        ++n;
    }
    f.setU8(kListCount, static_cast<uint8_t>(n)); // the host allows at most 255 per family
    return DRV_OK;
}

uint32_t readDeviceInfo(DriverCall &call) {
    Frame &f = call.frame;
    const Port &p = *call.port;
    const DriverInfo &d = kDrivers[call.family];
    f.setLe16(kInfoPciVendor, kVorkaPciVendor);
    f.setLe16(kInfoPciDevice, d.pciDevice);
    f.setLe16(kInfoSubVendor, kVorkaPciVendor);
    f.setLe16(kInfoSubDevice, static_cast<uint16_t>(0x0001 + portNumber(p)));
    f.setText(kInfoPciAddress, kInfoPciAddressWidth, p.pci);
    for (size_t i = 0; i < 6; ++i) {
        f.setU8(kInfoMac + i,
                static_cast<uint8_t>(std::strtoul(p.mac.substr(3 * i, 2).c_str(), nullptr, 16)));
    }
    f.setText(kInfoDriver, kInfoTextWidth, familyName(call.family));
    f.setText(kInfoDriverVersion, kInfoTextWidth, d.version);
    f.setText(kInfoFirmware, kInfoTextWidth, d.firmware);
    return DRV_OK;
}

uint32_t readPortInfo(DriverCall &call) {
    Frame &f = call.frame;
    f.setLe16(kPortVfs, call.port->vfs);
    f.setLe16(kPortNumber, portNumber(*call.port));
    f.setLe16(kPortNumber + 2, 0);
    f.setText(kPortName, kPortNameWidth, call.port->name);
    return DRV_OK;
}

} // namespace ksim
