/*
 * The maker's six drivers as the tool meets them: the families in the order their channels are
 * opened, the signature each one registers, the status codes they write into the last four
 * bytes of a request buffer, and the debug clusters of the solq firmware. Shared, like
 * korvel_wire.h, by the tool and every stand-in for the drivers (the simulated host, the
 * fuzzers, the test platforms); the tests write their expectations out themselves.
 */
#ifndef KORVEL_PLATFORM_KORVEL_DRIVERS_H
#define KORVEL_PLATFORM_KORVEL_DRIVERS_H

#include <stddef.h>
#include <stdint.h>

enum DriverFamily : uint32_t {
    kFamilyTolvn = 0,
    kFamilyPirk = 1,
    kFamilyMarvek = 2,
    kFamilySolq = 3,
    kFamilyMarvekEns = 4,
    kFamilyTolvnEns = 5,
};

// A set of families, one bit per DriverFamily.
typedef uint32_t FamilySet;
constexpr FamilySet korvel_FamilyBit(DriverFamily family) {
    return FamilySet{1} << family;
}

// What a family's driver does for the tool, one bit each; a command names the one it needs,
// and the families that have it are the ones it accepts.
enum FamilyFeature : uint32_t {
    kFeatureModule = 1u << 0,        // reads its modules' memory
    kFeatureFec = 1u << 1,           // reads and requests FEC modes
    kFeatureNoFecInAuto = 1u << 2,   // lets Auto-FEC choose No-FEC
    kFeatureLinkPrivilege = 1u << 3, // the link privilege
    kFeatureRss = 1u << 4,           // RSS information
    kFeatureVfTrust = 1u << 5,       // VF trust and spoof check
    kFeatureVmdqLoopback = 1u << 6,  // VMDQ loopback
    kFeatureOuterTpid = 1u << 7,     // the outer VLAN TPID
    kFeaturePackages = 1u << 8,      // PXQ packages, in its package store
    kFeatureDebugDump = 1u << 9,     // firmware debug dumps
};

// A family's package store; a null directory: the family holds no packages.
struct PackageStoreFacts {
    const char *directory; // the store, ending in a slash
    uint32_t maxSize;      // bytes; a package of exactly this size is accepted
    const char *word;      // what its packages are called: "profile" or "package"
    bool resets;           // the device resets after a change: -f is needed and waited for
};

struct DriverFamilyRow {
    DriverFamily family;
    const char *driver;    // the driver's name
    const char *signature; // the name of the management signature it registers
    bool listsPorts;       // its ports go into the tool's device table
    uint32_t features;     // FamilyFeature bits
    PackageStoreFacts store;
};

constexpr uint32_t kPortFeatures =
    kFeatureModule | kFeatureFec | kFeatureLinkPrivilege | kFeatureRss | kFeatureVfTrust;

// In DriverFamily order: a family is its row.
inline constexpr DriverFamilyRow kDriverFamilies[] = {
    {kFamilyTolvn,
     "tolvn",
     "tolvn_DrvMgmtToKernel",
     true,
     kPortFeatures | kFeatureVmdqLoopback | kFeaturePackages,
     {"/store/vorka/tolvn/pxq/", 102400, "profile", false}},
    {kFamilyPirk, "pirk", "pirk_DrvMgmtToKernel", false, kFeatureModule, {}},
    {kFamilyMarvek, "marvek", "marvek_DrvMgmtToKernel", false, kFeatureModule, {}},
    {kFamilySolq,
     "solq",
     "solq_DrvMgmtToKernel",
     true,
     kPortFeatures | kFeatureNoFecInAuto | kFeatureOuterTpid | kFeaturePackages | kFeatureDebugDump,
     {"/store/vorka/solq/pxq/", 2097152, "package", true}},
    {kFamilyMarvekEns, "marvek-ens", "marvek-ens_DrvMgmtToKernel", false, kFeatureModule, {}},
    {kFamilyTolvnEns,
     "tolvn-ens",
     "tolvn-ens_DrvMgmtToKernel",
     true,
     kFeatureModule | kFeatureFec | kFeatureLinkPrivilege | kFeatureVmdqLoopback,
     {}},
};
constexpr uint32_t kFamilyCount = sizeof kDriverFamilies / sizeof kDriverFamilies[0];

// The families whose drivers do all of `features`; every family for none.
constexpr FamilySet korvel_FamiliesWith(uint32_t features) {
    FamilySet set = 0;
    for (const DriverFamilyRow &row : kDriverFamilies) {
        if ((row.features & features) == features) {
            set |= korvel_FamilyBit(row.family);
        }
    }
    return set;
}

// The families whose ports the tool lists.
constexpr FamilySet korvel_FamiliesListingPorts() {
    FamilySet set = 0;
    for (const DriverFamilyRow &row : kDriverFamilies) {
        set |= row.listsPorts ? korvel_FamilyBit(row.family) : 0;
    }
    return set;
}

constexpr bool korvel_FamiliesInOrder() {
    for (uint32_t i = 0; i < kFamilyCount; ++i) {
        if (kDriverFamilies[i].family != i) {
            return false;
        }
    }
    return true;
}
static_assert(korvel_FamiliesInOrder(), "a family's row must stand at its index");

// The same in every family's signature.
constexpr uint32_t kSignatureRevision = 0x01000314;
constexpr const char *kSignatureVendor = "Vorka Corporation";

// Driver status codes: single bits, 0 for success.
enum DriverStatus : int32_t {
    DRV_OK = 0,
    DRV_ERR_MGMT = 1,
    DRV_ERR_FW_UNSUPPORTED = 2,
    DRV_ERR_NOT_SUPPORTED = 4,
    DRV_ERR_IO = 8,
    DRV_ERR_DEVICE_UNSUPPORTED = 16,
    DRV_ERR_NO_MEMORY = 32,
    DRV_ERR_PERSISTENT_TRUST = 128,
    DRV_ERR_TPS_ENABLED = 256,
    DRV_ERR_EXISTS = 512,
    DRV_ERR_NOT_FOUND = 1024,
    DRV_ERR_NOT_PORT0 = 2048,
    DRV_ERR_RESET_IN_PROGRESS = 4096,
};

// The firmware's debug clusters, in dump and listing order.
constexpr uint32_t kDbgDumpClusterNameSize = 12;

// Type 1: read table after table. Type 0 ends on an empty reply at the end of its table.
constexpr uint32_t kDbgDumpClusterType0 = 0;
constexpr uint32_t kDbgDumpClusterType1 = 1;

struct DbgDumpClusterRow {
    char name[kDbgDumpClusterNameSize];
    uint32_t type;
    uint32_t clusterId; // only the low 8 bits are sent
};

inline constexpr DbgDumpClusterRow DbgDumpCluster[] = {
    {"SW", 1, 0},   {"ACL", 1, 1}, {"TCSCHED", 1, 2}, {"PROFILES", 1, 3},
    {"LINK", 1, 5}, {"DCB", 1, 7}, {"L2P", 1, 8},
};
constexpr size_t kDbgDumpClusterCount = sizeof DbgDumpCluster / sizeof DbgDumpCluster[0];

// The row of a cluster id, or null.
constexpr const DbgDumpClusterRow *korvel_FindDbgDumpCluster(uint32_t clusterId) {
    for (const DbgDumpClusterRow &row : DbgDumpCluster) {
        if (row.clusterId == clusterId) {
            return &row;
        }
    }
    return nullptr;
}

#endif /* KORVEL_PLATFORM_KORVEL_DRIVERS_H */
