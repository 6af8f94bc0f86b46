#include "frame/command_bodies.h"

#include <stdio.h>

#include "channel/request.h"
#include "channel/status.h"
#include "frame/command_table.h"
#include "frame/device_table.h"
#include "frame/structure_output.h"
#include "module/diagnostics.h"
#include "module/module_read.h"
#include "package/pxq_common.h"
#include "port/fec.h"
#include "port/link.h"

namespace {

using namespace port_fields;

StructureRecord s_record(kPortStructure);

// "what: the failure." into the notes.
void korvel_Note(StructureRecord &r, const char *what, int32_t platformStatus,
                 int32_t driverStatus) {
    char reason[128];
    korvel_DescribeStatus(platformStatus, driverStatus, reason, sizeof reason);
    char note[kStructureValueSize];
    snprintf(note, sizeof note, "%.100s: %s", what, reason);
    r.append(kNotes, " ", note);
}

void korvel_NoteUnsupported(StructureRecord &r, const char *what, uint32_t family) {
    char note[kStructureValueSize];
    snprintf(note, sizeof note, "%s: not available on %s ports.", what, korvel_FamilyName(family));
    r.append(kNotes, " ", note);
}

// A part of the row that one request fills: false, with both statuses, when it failed.
using PortPartReader = bool (*)(StructureRecord &r, int32_t row, int32_t &platformStatus,
                                int32_t &driverStatus);

bool korvel_PutFec(StructureRecord &r, int32_t row, int32_t &rc, int32_t &status) {
    uint32_t requested = 0;
    uint32_t active = 0;
    if (!korvel_ReadFecModes(row, rc, status, requested, active)) {
        return false;
    }
    r.text(kRequestedFec, korvel_FecModeName(requested));
    r.text(kFec, korvel_FecModeName(active));
    return true;
}

bool korvel_PutLinkPrivilege(StructureRecord &r, int32_t row, int32_t &rc, int32_t &status) {
    bool enabled = false;
    if (!korvel_ReadLinkPrivilegeQuietly(row, rc, status, enabled)) {
        return false;
    }
    r.text(kLinkPrivilege, enabled ? "Enabled" : "Disabled");
    return true;
}

bool korvel_PutPackages(StructureRecord &r, int32_t row, int32_t &rc, int32_t &status) {
    if (!korvel_QueryPxqList(row, rc, status)) {
        return false;
    }
    const uint32_t count = korvel_PxqRecordCount(QueryRequest);
    for (uint32_t i = 0; i < count; ++i) {
        PxqRecord record;
        korvel_ReadPxqRecord(QueryRequest, i, record);
        if (i == 0) {
            r.text(kPciAddress, record.pci);
            r.integer(kDeviceId, record.devId);
        }
        char track[16];
        snprintf(track, sizeof track, "0x%08x", static_cast<unsigned>(record.trackId));
        r.append(kPackageName, ", ", record.name);
        r.append(kPackageVersion, ", ", record.version);
        r.append(kPackageTrackId, ", ", track);
    }
    if (count == 0) {
        r.append(kNotes, " ", "PXQ package: the driver lists none.");
    }
    return true;
}

// The parts in the order they are asked for, each only of a family whose driver has it.
struct PortPart {
    uint32_t feature;
    const char *what; // names the part in a note
    PortPartReader put;
};
constexpr PortPart kPortParts[] = {
    {kFeatureFec, "FEC", korvel_PutFec},
    {kFeatureLinkPrivilege, "Link privilege", korvel_PutLinkPrivilege},
    {kFeaturePackages, "PXQ package", korvel_PutPackages},
};

void korvel_PutPart(StructureRecord &r, int32_t row, uint32_t family, const PortPart &part) {
    if (!korvel_VerifyNicDriver(row, korvel_FamiliesWith(part.feature))) {
        korvel_NoteUnsupported(r, part.what, family);
        return;
    }
    int32_t rc = 0;
    int32_t status = 0;
    if (!part.put(r, row, rc, status)) {
        korvel_Note(r, part.what, rc, status);
    }
}

void korvel_PutModule(StructureRecord &r, int32_t row) {
    ModuleReply reply;
    ModuleFetch fetch;
    if (!korvel_FetchModule(row, reply, fetch)) {
        if (fetch.platformStatus == 0 && fetch.driverStatus == DRV_ERR_NOT_FOUND) {
            r.text(kModule, "None");
        } else {
            korvel_Note(r, "Module", fetch.platformStatus, fetch.driverStatus);
        }
        return;
    }
    r.text(kModule, reply.layout->module);
}

} // namespace

int32_t korvel_PortList(const CommandCall &call) {
    korvel_BeginStructureList();
    for (int32_t row = 0; row < call.deviceCount && row < kDeviceTableRows; ++row) {
        const DeviceEntry &entry = g_DeviceTable.rows[row];
        StructureRecord &r = s_record;
        r.clear();
        r.text(kVmnic, entry.name);
        r.text(kDriver, korvel_FamilyName(entry.family));
        for (const PortPart &part : kPortParts) {
            korvel_PutPart(r, row, entry.family, part);
        }
        korvel_PutModule(r, row);
        r.write();
    }
    korvel_EndStructureList();
    return 0;
}
