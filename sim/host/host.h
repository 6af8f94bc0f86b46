// The simulated host: which of the maker's drivers are loaded, the ports they own and the
// state each driver keeps per port. One Host is read from the state file, changed by the
// driver model or by korvel-sim, and written back whole.
#ifndef KORVEL_SIM_HOST_HOST_H
#define KORVEL_SIM_HOST_HOST_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ksim {

// Driver families in the order the tool opens them; the index is the family number.
constexpr int kFamilyCount = 6;
extern const char *const kFamilyNames[kFamilyCount];

// -1 when the name is none of the six.
int familyFromName(const std::string &name);

// Platform status of a failed open while a family's driver is not loaded: no driver has
// registered the management signature.
constexpr int32_t kDefaultOpenStatus = 2;

struct FamilyState {
    bool loaded = true;
    int32_t openStatus = kDefaultOpenStatus; // returned by an open while not loaded
};

// FEC modes as the drivers encode them.
constexpr uint32_t kFecNone = 0;
constexpr uint32_t kFecRs = 1;
constexpr uint32_t kFecFc = 2;
constexpr uint32_t kFecAuto = 3;
constexpr uint32_t kFecModeCount = 4;

// "No-FEC", "RS-FEC", "FC-FEC/BASE-R", "Auto-FEC"; null for any other value.
const char *fecModeName(uint32_t mode);
// Case-insensitive name, or -1.
int fecModeFromName(const std::string &name);

struct FecState {
    uint32_t requested = kFecAuto; // any 32-bit value: the driver reports what it holds
    uint32_t active = kFecRs;
    std::array<bool, kFecModeCount> supported{{true, true, true, true}};
    bool noFecInAuto = false;  // force No-FEC into the list Auto-FEC tries
    bool noFecInAutoFw = true; // the firmware knows that switch at all
};

// The firmware debug dump of a port (the solq driver answers it): the adapter's EETrack id and
// the misbehaviour its firmware can be given. Cluster ids are those of the firmware's table.
struct DumpState {
    uint32_t eetrack = 0x80001000;
    std::optional<uint32_t> endlessCluster; // its first table never ends
    std::optional<uint32_t> longCluster;    // its first table holds longBytes bytes
    uint32_t longBytes = 0;
    std::optional<uint64_t> failRead; // the n-th read of a dump answers failStatus
    uint32_t failStatus = 1;
    std::optional<uint64_t> oversizeRead; // the n-th read announces oversizeLength data bytes
    uint32_t oversizeLength = 5000;
    uint64_t reads = 0; // reads since the last EETrack query, in this process; not saved
};

using DeviceId = std::array<uint8_t, 8>;

struct Port {
    std::string name; // vmnic name
    int family = 0;
    DeviceId deviceId{};
    std::string pci;  // "0000:3b:00.1": adapter 0000:3b:00, port (function) 1
    std::string mac;  // "02:4b:56:3b:00:01"
    uint16_t vfs = 0; // SR-IOV virtual functions enabled on the port
    FecState fec;
    DumpState dump;
};

// Where an injected fault fires. Callback 0 stands for the open of a family's channel.
constexpr uint32_t kFaultOnOpen = 0;

struct Fault {
    uint32_t id = 0;
    std::optional<std::string> port; // vmnic name; port and family unset: every request
    std::optional<int> family;
    uint32_t callback = kFaultOnOpen; // 16..19, or kFaultOnOpen
    std::optional<uint32_t> subcommand;
    bool platform = false;             // true: the call itself returns status; false: driver
    int64_t status = 0;                // 32-bit value, signed or unsigned
    std::optional<uint64_t> remaining; // unset: fires every time
    uint64_t hits = 0;
};

struct Host {
    std::array<FamilyState, kFamilyCount> families{};
    std::vector<Port> ports;
    std::vector<Fault> faults;

    Port *findPort(const std::string &name);
    const Port *findPort(const std::string &name) const;
    // The port of `family` with that device id, as the family's driver would find it.
    Port *findPort(int family, const DeviceId &id);
    uint32_t nextFaultId() const;
};

// The fixed limits of the drivers' replies: a port list holds at most 255 entries per family
// and the name field of the port information reply is 94 bytes with its NUL.
constexpr size_t kMaxPortsPerFamily = 255;
constexpr size_t kMaxNameLength = 93;

// Consistency of a host, whatever produced it. Returns an empty string or the first problem.
std::string checkHost(const Host &host);
// "ssss:bb:dd.f", as the host names a PCI function; "02:4b:56:00:00:01".
bool validPci(const std::string &text);
bool validMac(const std::string &text);
// Whether a text can be a vmnic name: 1..93 printable, non-blank ASCII characters.
bool validPortName(const std::string &name);

std::string deviceIdText(const DeviceId &id);
bool parseDeviceId(const std::string &text, DeviceId &id);

} // namespace ksim

#endif
