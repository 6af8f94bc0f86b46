// PXQ packages on the simulated host: the file format of the simulated drivers' packages, the
// host's package store, which port holds an adapter's packages, and that state in the state
// file.
#ifndef KORVEL_SIM_STATE_PACKAGE_H
#define KORVEL_SIM_STATE_PACKAGE_H

#include "state/host.h"
#include "state/json_fields.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ksim {

// Package file of the simulated drivers (all numbers little-endian):
//   0  "VPXQ"              4  format, 1
//   8  S, the segment position (32)
//   12 file size           16 CRC-32 of the whole file, this field counted as zero
//   20 family (0 tolvn, 3 solq)
//   S      segment type, 1     S + 4  track id     S + 8  0
//   S + 12 name, 32 bytes NUL-padded (at most 31 characters)
//   S + 44 version, four bytes in order            S + 48 payload to the end
constexpr uint32_t kPackageSegment = 32;
constexpr size_t kPackageNameMax = 31;
constexpr size_t kPackageMinSize = kPackageSegment + 48;

struct PackageHeader {
    int family = 0;
    std::string name;
    uint32_t trackId = 0;
    std::array<uint8_t, 4> version{};
};

// A package of `size` bytes (at least kPackageMinSize).
std::vector<uint8_t> makePackage(const PackageHeader &header, size_t size);
// Empty when `bytes` is a whole package; otherwise what is wrong with it. `damaged` tells a
// package whose content does not match its CRC (the bytes changed on the way) from one that
// is no package of the simulated drivers at all.
std::string parsePackage(const std::vector<uint8_t> &bytes, PackageHeader &header, bool &damaged);

std::string versionText(const std::array<uint8_t, 4> &version);
// "a.b.c.d" with each part 0 to 255.
bool parseVersion(const std::string &text, std::array<uint8_t, 4> &version);

// Writes a package file into the host's store of its family; returns the file's path. Throws
// StateError when the name is not a plain file name or the file cannot be written.
std::string placePackage(const std::string &statePath, const PackageHeader &header,
                         const std::string &fileName, size_t size);

// Whether the port belongs to a family whose drivers hold packages (tolvn, solq).
bool holdsPackages(const Port &port);
bool isPort0(const Port &port);
// Port 0 of the port's adapter (same family, same PCI bus and device); null when the host has
// none.
Port *adapterPort0(Host &host, const Port &port);

// The "pxq" object of a port of `family` in the state file.
PxqState pxqFromJson(const Json &value, const std::string &where, int family);
Json pxqToJson(const PxqState &state);

} // namespace ksim

#endif
