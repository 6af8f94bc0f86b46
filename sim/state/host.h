// The simulated host: which of the maker's drivers are loaded, the ports they own and the
// state each driver keeps per port. One Host is read from the state file, changed by the
// driver model or by korvel-sim, and written back whole.
#ifndef KORVEL_SIM_STATE_HOST_H
#define KORVEL_SIM_STATE_HOST_H

#include "korvel_drivers.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ksim {

// Driver families in the order the tool opens them; the index is the family number.
constexpr int kFamilyCount = static_cast<int>(::kFamilyCount);

// The driver's name of a family number below kFamilyCount ("tolvn").
inline const char *familyName(int family) {
    return kDriverFamilies[family].driver;
}

// -1 when the name is none of the six.
int familyFromName(const std::string &name);

// Platform status of a failed open while a family's driver is not loaded: no driver has
// registered the management signature.
constexpr int32_t kDefaultOpenStatus = 2;

struct FamilyState {
    bool loaded = true;
    int32_t openStatus = kDefaultOpenStatus; // returned by an open while not loaded
    bool persistentTrust = false; // persistent trusted-VF mode: no VF may be made untrusted

    bool operator==(const FamilyState &) const = default;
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

    bool operator==(const FecState &) const = default;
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

    // The same settings: what this process counts is no part of the host.
    bool operator==(const DumpState &o) const {
        return eetrack == o.eetrack && endlessCluster == o.endlessCluster &&
               longCluster == o.longCluster && longBytes == o.longBytes && failRead == o.failRead &&
               failStatus == o.failStatus && oversizeRead == o.oversizeRead &&
               oversizeLength == o.oversizeLength;
    }
};

using DeviceId = std::array<uint8_t, 8>;

// Link privilege, and the two states in which the driver refuses to change it.
struct LinkState {
    bool privilege = false;
    bool interfaceUp = true;
    bool tps = false; // the Total Port Shutdown feature of the port's adapter

    bool operator==(const LinkState &) const = default;
};

// What the driver reports about receive side scaling.
constexpr size_t kMaxRssModesLength = 24; // a 25-byte field with its NUL
struct RssState {
    bool supported = true;
    uint32_t maxQueues = 16;
    int32_t netqEngines = 4;
    std::string activeModes = "DRSS RSS";
    int32_t defqQueues = 4;
    int32_t netqQueues = 8;

    bool operator==(const RssState &) const = default;
};

// One VF whose settings differ from an untrusted VF with spoof check on.
struct VfSettings {
    uint16_t vf = 0;
    bool trusted = false;
    bool spoofCheck = true;

    bool operator==(const VfSettings &) const = default;
};

// Outer VLAN TPIDs the drivers accept: IEEE 802.1Q and 802.1ad.
constexpr uint16_t kTpid8021Q = 0x8100;
constexpr uint16_t kTpid8021ad = 0x88a8;

// The transceiver module in a port, as its driver reads it out: the memory image and the
// kind and length the driver reports with it.
constexpr size_t kMaxModuleImage = 640;
// A module whose received light fades at a steady rate, as behind a dirty connector or an
// ageing laser at the far end: every Rx lane reads rxDbPerHour lower for each hour since
// `since` (seconds since the epoch), on a clock running clockRate times the wall clock's
// pace, so that a lab can show days of fading in a minute. The image keeps the readings
// from before the fading; each read of the module applies it.
struct ModuleDrift {
    double rxDbPerHour = 0;
    double since = 0;
    double clockRate = 1;

    bool operator==(const ModuleDrift &) const = default;
};
struct Module {
    bool sfp = true;            // SFP-type memory map; false: QSFP
    uint32_t length = 0;        // reported with the memory, whatever the image holds
    std::vector<uint8_t> image; // at most kMaxModuleImage bytes
    std::optional<ModuleDrift> drift;

    bool operator==(const Module &) const = default;
};

// A PXQ package (tolvn: a profile) as the drivers hold it, with what their list reports.
struct PxqPackage {
    std::string name;
    uint32_t trackId = 0;
    std::string version; // "1.2.0.3"
    uint32_t size = 0;   // bytes of the package file, counted against the adapter's memory

    bool operator==(const PxqPackage &) const = default;
};

// The packages of an adapter, kept on its port 0 (PCI function 0). tolvn: the profiles loaded,
// oldest first; solq: the package loaded, none while the OS default is active. A solq load or
// rollback resets the device: it then refuses `resetPolls` device information requests, or
// every one when it never recovers.
struct PxqState {
    std::vector<PxqPackage> packages;
    uint32_t resetPolls = 2;
    bool neverRecover = false;
    uint32_t resetLeft = 0; // refusals left of the reset under way; 0: none under way

    bool operator==(const PxqState &) const = default;
};

struct Port {
    std::string name; // vmnic name
    int family = 0;
    DeviceId deviceId{};
    std::string pci;  // "0000:3b:00.1": adapter 0000:3b:00, port (function) 1
    std::string mac;  // "02:4b:56:3b:00:01"
    uint16_t vfs = 0; // SR-IOV virtual functions enabled on the port
    FecState fec;
    LinkState link;
    RssState rss;
    bool vmdqLoopback = false;
    std::vector<VfSettings> vfSettings; // by VF id, each below vfs
    uint16_t outerTpid = kTpid8021Q;
    uint64_t vfRestarts = 0;      // times a TPID change restarted the port's VFs
    std::optional<Module> module; // none: the port is empty
    PxqState pxq;                 // used on port 0 of a tolvn or solq adapter only
    DumpState dump;

    bool operator==(const Port &) const = default;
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

    bool operator==(const Fault &) const = default;
};

struct Host {
    std::array<FamilyState, kFamilyCount> families{};
    std::vector<Port> ports;
    std::vector<Fault> faults;

    // The same host as the state file would hold it.
    bool operator==(const Host &) const = default;

    Port *findPort(const std::string &name);
    const Port *findPort(const std::string &name) const;
    // The port of `family` with that device id, as the family's driver would find it.
    Port *findPort(int family, const DeviceId &id);
    // One above the highest id, or the lowest free one once the highest is UINT32_MAX; 0 when
    // every id is taken.
    uint32_t nextFaultId() const;
};

// The state file keeps counters as JSON numbers of at most INT64_MAX; a counter stops there
// rather than wrapping into a value the loader refuses.
constexpr uint64_t kCounterMax = INT64_MAX;
inline void countUp(uint64_t &counter) {
    if (counter < kCounterMax) {
        ++counter;
    }
}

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
