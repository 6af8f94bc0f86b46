/*
 * Builds one structure per port out of several driver queries and writes it before moving to the
 * next row. For each row korvel_PortList clears the single shared record, fills in name and
 * driver, and lets the helpers add FEC, link privilege, package and module data. A helper that
 * cannot get its part leaves those fields alone and appends a reason to Notes, so one failed query
 * does not stop the port or the list. The helpers use the quiet reads, which return both statuses
 * instead of printing.
 */
#include "port/port_list.h"

#include <stdio.h>

#include "channel/request.h"
#include "channel/status.h"
#include "frame/command_table.h"
#include "frame/device_table.h"
#include "module/diagnostics.h"
#include "module/module_read.h"
#include "package/pxq_common.h"
#include "port/fec.h"
#include "port/link.h"

namespace {

// These values index kFields, so both must keep the same order, with kFieldCount last.
enum Field : size_t {
    kVmnic,
    kDriver,
    kPciAddress,
    kDeviceId,
    kRequestedFec,
    kFec,
    kLinkPrivilege,
    kPackageName,
    kPackageVersion,
    kPackageTrackId,
    kModule,
    kNotes,
    kFieldCount
};

constexpr FieldType S = FieldType::kString;
constexpr FieldType I = FieldType::kInt;

// The table: where the port is, the FEC mode the link runs, its privilege, the package in
// effect, the module kind, and the notes that say what could not be read. The requested mode,
// the device id and the package's version and track id are for scripts.
constexpr StructureField kFields[] = {
    {"Vmnic", S, "Vmnic"},
    {"Driver", S, "Driver"},
    {"PCIAddress", S, "PCI Address"},
    {"DeviceId", I},
    {"RequestedFEC", S},
    {"FEC", S, "FEC"},
    {"LinkPrivilege", S, "Link Privilege"},
    {"PackageName", S, "Package Name"},
    {"PackageVersion", S},
    {"PackageTrackId", S},
    {"Module", S, "Module"},
    {"Notes", S, "Notes"},
};
// Catches a row added on one side only; two swapped rows keep the count and would pass this check.
static_assert(sizeof kFields / sizeof kFields[0] == kFieldCount, "a field without its name");
static_assert(korvel_HeadingsMatch(kFields), "a heading that names another field");

StructureRecord s_record(kPortStructure);

// The families a command accepts, as the command table says.
FamilySet korvel_FamiliesOf(const char *command) {
    // An unknown command gives the empty set, which names no family.
    const CommandRow *row = korvel_FindCommand(command);
    return row != nullptr ? row->families : 0;
}

// "what: the failure." into the notes.
void korvel_Note(StructureRecord &r, const char *what, int32_t platformStatus,
                 int32_t driverStatus) {
    char reason[128];
    korvel_DescribeStatus(platformStatus, driverStatus, reason, sizeof reason);
    char note[kStructureValueSize];
    // The label is cut at 100 characters, and snprintf ends the note within its buffer whatever
    // the length of the reason.
    snprintf(note, sizeof note, "%.100s: %s", what, reason);
    r.append(kNotes, " ", note);
}

void korvel_NoteUnsupported(StructureRecord &r, const char *what, uint32_t family) {
    char note[kStructureValueSize];
    snprintf(note, sizeof note, "%s: not available on %s ports.", what, korvel_FamilyName(family));
    r.append(kNotes, " ", note);
}

void korvel_PutFec(StructureRecord &r, int32_t row, uint32_t family) {
    // The families come from the get command's own table row, so this list and that command accept
    // the same ports.
    if (!korvel_VerifyNicDriver(row, korvel_FamiliesOf("korvel.fec.get"))) {
        korvel_NoteUnsupported(r, "FEC", family);
        return;
    }
    int32_t rc = 0;
    int32_t status = 0;
    uint32_t requested = 0;
    uint32_t active = 0;
    if (!korvel_ReadFecModes(row, rc, status, requested, active)) {
        korvel_Note(r, "FEC", rc, status);
        return;
    }
    r.text(kRequestedFec, korvel_FecModeName(requested));
    r.text(kFec, korvel_FecModeName(active));
}

void korvel_PutLinkPrivilege(StructureRecord &r, int32_t row, uint32_t family) {
    if (!korvel_VerifyNicDriver(row, korvel_FamiliesOf("korvel.admin.link.get"))) {
        korvel_NoteUnsupported(r, "Link privilege", family);
        return;
    }
    int32_t rc = 0;
    int32_t status = 0;
    bool enabled = false;
    if (!korvel_ReadLinkPrivilegeQuietly(row, rc, status, enabled)) {
        korvel_Note(r, "Link privilege", rc, status);
        return;
    }
    r.text(kLinkPrivilege, enabled ? "Enabled" : "Disabled");
}

void korvel_PutPackages(StructureRecord &r, int32_t row, uint32_t family) {
    if (!korvel_VerifyNicDriver(row, korvel_FamiliesOf("korvel.pxq.list"))) {
        korvel_NoteUnsupported(r, "PXQ package", family);
        return;
    }
    int32_t rc = 0;
    int32_t status = 0;
    if (!korvel_QueryPxqList(row, rc, status)) {
        korvel_Note(r, "PXQ package", rc, status);
        return;
    }
    // The records are read straight from QueryRequest, so no other query may use that buffer until
    // the loop is done.
    const uint32_t count = korvel_PxqRecordCount(QueryRequest);
    for (uint32_t i = 0; i < count; ++i) {
        PxqRecord record;
        korvel_ReadPxqRecord(QueryRequest, i, record);
        // The PCI address and device id come from the package reply, not the device table, and are
        // taken from the first record only. A port without records leaves both unset.
        if (i == 0) {
            r.text(kPciAddress, record.pci);
            r.integer(kDeviceId, record.devId);
        }
        char track[16];
        // Zero-padded to eight hex digits: 0x1a becomes "0x0000001a", ten characters and the
        // terminator, within the 16 bytes.
        snprintf(track, sizeof track, "0x%08x", static_cast<unsigned>(record.trackId));
        // Name, version and track id are appended together for each record, which keeps the three
        // lists in the same package order.
        r.append(kPackageName, ", ", record.name);
        r.append(kPackageVersion, ", ", record.version);
        r.append(kPackageTrackId, ", ", track);
    }
    if (count == 0) {
        r.append(kNotes, " ", "PXQ package: the driver lists none.");
    }
}

void korvel_PutModule(StructureRecord &r, int32_t row) {
    ModuleReply reply;
    ModuleFetch fetch;
    if (!korvel_FetchModule(row, reply, fetch)) {
        // Not found from the driver, on a call that itself succeeded, means an empty cage rather
        // than a failure, so it becomes a value and no note.
        if (fetch.platformStatus == 0 && fetch.driverStatus == DRV_ERR_NOT_FOUND) {
            r.text(kModule, "None");
        } else {
            korvel_Note(r, "Module", fetch.platformStatus, fetch.driverStatus);
        }
        return;
    }
    // The identifier byte is tested first, so a CMIS module is shown as such whatever reply.sfp
    // says; only the others are split into SFP and QSFP.
    r.text(kModule, korvel_IsCmisIdentifier(reply.delivered.u8(0)) ? "CMIS"
                    : reply.sfp                                    ? "SFP"
                                                                   : "QSFP");
}

} // namespace

const StructureShape kPortStructure = {"Port", kFields, kFieldCount};

int32_t korvel_PortList(const CommandCall &call) {
    korvel_BeginStructureList();
    for (int32_t row = 0; row < call.deviceCount && row < kDeviceTableRows; ++row) {
        const DeviceEntry &entry = g_DeviceTable.rows[row];
        StructureRecord &r = s_record;
        // Without this, fields a helper skips would still show the previous port's values, and its
        // notes would run on.
        r.clear();
        r.text(kVmnic, entry.name);
        r.text(kDriver, korvel_FamilyName(entry.family));
        // The order of these calls is also the order in which their reasons appear in Notes.
        korvel_PutFec(r, row, entry.family);
        korvel_PutLinkPrivilege(r, row, entry.family);
        korvel_PutPackages(r, row, entry.family);
        korvel_PutModule(r, row);
        r.write();
    }
    korvel_EndStructureList();
    return 0;
}
