// PXQ packages: the chunked upload, rollback and package list of the tolvn and solq drivers,
// and the reset of a solq device after a change.
#include "state/package.h"
#include "model/handlers.h"
#include "model/status.h"

#include <map>
#include <utility>

namespace ksim {

namespace {

// Upload (19/9): phase at 4; begin: total size at 8; chunk: length at 8, offset at 12, data
// from 16 with the rest of its 4096-byte area zero.
constexpr size_t kPhase = 4;
constexpr size_t kLength = 8;
constexpr size_t kOffset = 12;
constexpr size_t kData = 16;
constexpr uint32_t kDataArea = 4096;
constexpr uint32_t kPhaseBegin = 0;
constexpr uint32_t kPhaseChunk = 1;

// Package list (18/2): count at 4, 230-byte records from 8, as many as fit before the status.
constexpr size_t kListCount = 4;
constexpr size_t kListRecords = 8;
constexpr size_t kRecordSize = 230;
constexpr size_t kMaxRecords = 13;
constexpr size_t kRecordName = 0; // 64-byte text
constexpr size_t kRecordDevId = 64;
constexpr size_t kRecordTrackId = 66;
constexpr size_t kRecordPci = 70;      // 128-byte text
constexpr size_t kRecordVersion = 198; // 32-byte text

// What the adapters can hold: tolvn profiles share a memory, a solq package has one of its own.
constexpr uint64_t kTolvnProfileMemory = 196608;
constexpr uint64_t kSolqPackageMemory = 1048576;

// The PCI device id the device information reply gives for each family.
uint16_t pciDeviceId(int family) {
    return family == kFamilyTolvn ? 0x10a1 : 0x30d2;
}

// The package a solq adapter runs while none is loaded.
const PxqPackage kOsDefault = {"OS Default Package", 0xc0000001, "1.3.35.0", 0};

// An upload under way, in the driver's memory: it lasts as long as the process that talks to
// the drivers, which is one run of the tool.
struct Upload {
    uint32_t total = 0;
    std::vector<uint8_t> data;
};
std::map<std::pair<int, DeviceId>, Upload> g_uploads;

bool resetting(const Port *port0) {
    return port0 != nullptr && port0->pxq.resetLeft > 0;
}

void startReset(PxqState &state) {
    state.resetLeft = state.neverRecover && state.resetPolls == 0 ? 1 : state.resetPolls;
}

uint64_t profileMemory(const PxqState &state) {
    uint64_t used = 0;
    for (const PxqPackage &p : state.packages) {
        used += p.size;
    }
    return used;
}

uint32_t beginUpload(DriverCall &call, PxqState &state, Upload &upload) {
    const uint32_t total = call.frame.le32(kLength);
    if (total == 0) {
        return DRV_ERR_MGMT;
    }
    const bool fits = call.family == kFamilyTolvn
                          ? state.packages.size() < kMaxRecords &&
                                profileMemory(state) + total <= kTolvnProfileMemory
                          : total <= kSolqPackageMemory;
    if (!fits) {
        return DRV_ERR_NO_MEMORY;
    }
    upload.total = total;
    upload.data.clear();
    upload.data.reserve(total);
    return DRV_OK;
}

// The whole package has arrived: parse it and make it active.
uint32_t installPackage(DriverCall &call, PxqState &state, const std::vector<uint8_t> &bytes) {
    PackageHeader header;
    bool damaged = false;
    if (!parsePackage(bytes, header, damaged).empty()) {
        return damaged ? DRV_ERR_IO : DRV_ERR_NOT_SUPPORTED;
    }
    if (header.family != call.family) {
        return DRV_ERR_NOT_SUPPORTED;
    }
    const PxqPackage package{header.name, header.trackId, versionText(header.version),
                             static_cast<uint32_t>(bytes.size())};
    if (call.family == kFamilyTolvn) {
        for (const PxqPackage &p : state.packages) {
            if (p.trackId == package.trackId) {
                return DRV_ERR_EXISTS;
            }
        }
        state.packages.push_back(package);
    } else {
        const PxqPackage &active = state.packages.empty() ? kOsDefault : state.packages[0];
        if (active.trackId == package.trackId && active.version == package.version) {
            return DRV_ERR_EXISTS;
        }
        state.packages = {package};
        startReset(state);
    }
    call.changed = true;
    return DRV_OK;
}

uint32_t addChunk(DriverCall &call, PxqState &state, Upload &upload) {
    const Frame &f = call.frame;
    const uint32_t length = f.le32(kLength);
    const uint32_t offset = f.le32(kOffset);
    if (length == 0 || length > kDataArea || offset != upload.data.size() ||
        length > upload.total - upload.data.size()) {
        return DRV_ERR_MGMT;
    }
    for (uint32_t i = length; i < kDataArea; ++i) {
        if (f.u8(kData + i) != 0) {
            return DRV_ERR_MGMT;
        }
    }
    for (uint32_t i = 0; i < length; ++i) {
        upload.data.push_back(f.u8(kData + i));
    }
    if (upload.data.size() < upload.total) {
        return DRV_OK;
    }
    const std::vector<uint8_t> bytes = std::move(upload.data);
    upload.total = 0;
    return installPackage(call, state, bytes);
}

void putRecord(Frame &f, size_t index, const PxqPackage &package, const Port &asked) {
    const size_t at = kListRecords + kRecordSize * index;
    f.setText(at + kRecordName, 64, package.name);
    f.setLe16(at + kRecordDevId, pciDeviceId(asked.family));
    f.setLe32(at + kRecordTrackId, package.trackId);
    f.setText(at + kRecordPci, 128, asked.pci);
    f.setText(at + kRecordVersion, 32, package.version);
}

// Packages change on port 0 only, and not while the device resets.
uint32_t refusedChange(const Port &port) {
    if (!isPort0(port)) {
        return DRV_ERR_NOT_PORT0;
    }
    return resetting(&port) ? DRV_ERR_RESET_IN_PROGRESS : DRV_OK;
}

} // namespace

uint32_t uploadPxq(DriverCall &call) {
    if (const uint32_t refused = refusedChange(*call.port)) {
        return refused;
    }
    PxqState &state = call.port->pxq;
    Upload &upload = g_uploads[{call.family, call.port->deviceId}];
    const uint32_t phase = call.frame.le32(kPhase);
    uint32_t status = DRV_ERR_MGMT;
    if (phase == kPhaseBegin) {
        status = beginUpload(call, state, upload);
    } else if (phase == kPhaseChunk && upload.total != 0) {
        status = addChunk(call, state, upload);
    }
    // A refused request ends the upload: the next one has to begin again.
    if (status != DRV_OK) {
        upload = Upload();
    }
    return status;
}

uint32_t rollbackPxq(DriverCall &call) {
    if (const uint32_t refused = refusedChange(*call.port)) {
        return refused;
    }
    PxqState &state = call.port->pxq;
    if (state.packages.empty()) {
        return DRV_ERR_NOT_FOUND;
    }
    if (call.family == kFamilyTolvn) {
        state.packages.pop_back();
    } else {
        state.packages.clear();
        startReset(state);
    }
    call.changed = true;
    return DRV_OK;
}

uint32_t listPxq(DriverCall &call) {
    const Port *port0 = adapterPort0(call.host, *call.port);
    if (resetting(port0)) {
        return DRV_ERR_RESET_IN_PROGRESS;
    }
    std::vector<PxqPackage> packages;
    if (port0 != nullptr) {
        packages = port0->pxq.packages;
    }
    if (call.family == kFamilySolq && packages.empty()) {
        packages = {kOsDefault};
    }
    size_t n = 0;
    for (; n < packages.size() && n < kMaxRecords; ++n) {
        putRecord(call.frame, n, packages[n], *call.port);
    }
    call.frame.setLe32(kListCount, static_cast<uint32_t>(n));
    return DRV_OK;
}

uint32_t readDeviceInfoAfterReset(DriverCall &call) {
    Port *port0 = adapterPort0(call.host, *call.port);
    if (!resetting(port0)) {
        return readDeviceInfo(call);
    }
    if (!port0->pxq.neverRecover) {
        --port0->pxq.resetLeft;
    }
    call.changed = true;
    return DRV_ERR_RESET_IN_PROGRESS;
}

} // namespace ksim
