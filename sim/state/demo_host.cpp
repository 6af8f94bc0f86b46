#include "state/demo_host.h"

#include "state/demo_modules.h"

namespace ksim {

namespace {

// EETrack ids of the demo adapters' firmware: this plus the port's place in the list.
constexpr uint32_t kDemoEetrack = 0x8000a1c0;

struct DemoPort {
    const char *name;
    int family;
    const char *deviceId;
    const char *pci;
    const char *mac;
    uint16_t vfs;
    uint32_t requested;
    uint32_t active;
    std::array<bool, kFecModeCount> supported; // No, RS, FC, Auto
    bool noFecInAuto;
    bool noFecInAutoFw;
};

// Varied on purpose: a 10G port without RS-FEC, a port stuck on RS-FEC, a solq port whose
// firmware predates the No-FEC-in-Auto switch, one with the switch already on.
const DemoPort kDemoPorts[] = {
    {"vmnic0",
     kFamilyTolvn,
     "7c013b00a1100000",
     "0000:3b:00.0",
     "02:4b:56:3b:00:00",
     8,
     kFecAuto,
     kFecRs,
     {{true, true, true, true}},
     false,
     true},
    {"vmnic1",
     kFamilyTolvn,
     "7c013b01a1100001",
     "0000:3b:00.1",
     "02:4b:56:3b:00:01",
     0,
     kFecFc,
     kFecFc,
     {{true, false, true, true}},
     false,
     true},
    {"vmnic2",
     kFamilySolq,
     "53515e00c0de0100",
     "0000:5e:00.0",
     "02:4b:56:5e:00:00",
     16,
     kFecRs,
     kFecRs,
     {{true, true, true, true}},
     false,
     true},
    {"vmnic3",
     kFamilySolq,
     "53515e01c0de0101",
     "0000:5e:00.1",
     "02:4b:56:5e:00:01",
     0,
     kFecAuto,
     kFecRs,
     {{true, true, true, true}},
     true,
     true},
    {"vmnic4",
     kFamilySolq,
     "53515e02c0de0102",
     "0000:5e:00.2",
     "02:4b:56:5e:00:02",
     64,
     kFecNone,
     kFecNone,
     {{true, true, true, true}},
     false,
     false},
    {"vmnic5",
     kFamilySolq,
     "53515e03c0de0103",
     "0000:5e:00.3",
     "02:4b:56:5e:00:03",
     4,
     kFecAuto,
     kFecRs,
     {{false, true, false, true}},
     false,
     true},
    {"vmnic6",
     kFamilyTolvnEns,
     "7e0e860000e50000",
     "0000:86:00.0",
     "02:4b:56:86:00:00",
     32,
     kFecFc,
     kFecFc,
     {{true, true, true, true}},
     false,
     true},
    {"vmnic7",
     kFamilyPirk,
     "50d8000000000007",
     "0000:d8:00.0",
     "02:4b:56:d8:00:00",
     0,
     kFecAuto,
     kFecFc,
     {{true, false, true, true}},
     false,
     true},
};

struct DemoSettings {
    const char *name;
    bool privilege;
    bool interfaceUp;
    RssState rss;
    bool vmdqLoopback;
    uint16_t outerTpid;
    std::vector<VfSettings> vfSettings;
};

// Port settings, different on each port: vmnic1's interface is down, vmnic1 has no RSS,
// vmnic4 runs 802.1ad outer tags, vmnic0 and vmnic2 have VFs set apart.
const DemoSettings kDemoSettings[] = {
    {"vmnic0", true, true, {true, 64, 8, "DRSS RSS", 16, 8}, false, kTpid8021Q, {{1, true, true}}},
    {"vmnic1", false, false, {false, 0, 0, "None", 0, 0}, false, kTpid8021Q, {}},
    {"vmnic2", false, true, {true, 16, 4, "DRSS", 4, 0}, false, kTpid8021Q, {{3, true, false}}},
    {"vmnic3", true, true, {true, 16, 4, "DRSS RSS", 4, 12}, false, kTpid8021Q, {}},
    {"vmnic4", false, true, {true, 32, 8, "RSS", 0, 16}, false, kTpid8021ad, {}},
    {"vmnic5", false, true, {true, 8, 2, "DRSS RSS", 8, 8}, false, kTpid8021Q, {}},
    {"vmnic6", true, true, {true, 16, 0, "DRSS", 8, 0}, true, kTpid8021Q, {}},
};

void applySettings(Port &p) {
    for (const DemoSettings &d : kDemoSettings) {
        if (p.name == d.name) {
            p.link.privilege = d.privilege;
            p.link.interfaceUp = d.interfaceUp;
            p.rss = d.rss;
            p.vmdqLoopback = d.vmdqLoopback;
            p.outerTpid = d.outerTpid;
            p.vfSettings = d.vfSettings;
        }
    }
}

} // namespace

Host emptyHost() {
    Host host;
    for (FamilyState &f : host.families) {
        f.loaded = true;
        f.openStatus = kDefaultOpenStatus;
    }
    return host;
}

Host demoHost() {
    Host host = emptyHost();
    host.families[kFamilyMarvek].loaded = false;
    host.families[kFamilyMarvekEns].loaded = false;
    for (const DemoPort &d : kDemoPorts) {
        Port p;
        p.name = d.name;
        p.family = d.family;
        parseDeviceId(d.deviceId, p.deviceId);
        p.pci = d.pci;
        p.mac = d.mac;
        p.vfs = d.vfs;
        p.fec.requested = d.requested;
        p.fec.active = d.active;
        p.fec.supported = d.supported;
        p.fec.noFecInAuto = d.noFecInAuto;
        p.fec.noFecInAutoFw = d.noFecInAutoFw;
        applySettings(p);
        p.dump.eetrack = kDemoEetrack + static_cast<uint32_t>(host.ports.size());
        host.ports.push_back(p);
    }
    putDemoModules(host);
    // One profile already loaded on the tolvn adapter, so that a list and a rollback have
    // something to show; the solq adapter runs its OS default package.
    host.findPort("vmnic0")->pxq.packages = {{"Telco profile", 0x80000008, "1.3.4.0", 12288}};
    return host;
}

} // namespace ksim
