// The structures the structured commands list: for each, its fields in document order, an
// index per field for the code that fills them, and the shape the descriptor, the printer and
// the tests read. A new field is a line in its list and its index.
#ifndef KORVEL_CATALOGUE_STRUCTURES_H
#define KORVEL_CATALOGUE_STRUCTURES_H

#include "frame/structure_shape.h"

namespace diag_fields {

enum Field : size_t {
    kVmnic,
    kDriver,
    kModule,
    kIdentifier,
    kVendor,
    kPartNumber,
    kSerialNumber,
    kLanes,
    kTemperatureC,
    kSupplyVoltageV,
    kTxBiasMaxmA,
    kTxPowerMindBm,
    kRxPowerMindBm,
    kRxPowerMinLane,
    kRxPowerLowAlarmdBm,
    kRxPowerLowWarningdBm,
    kRxMargindB,
    kTxMargindB,
    kAlarms,
    kWarnings,
    kHealth,
    kReason,
    kFieldCount
};

// The table: which module, its weakest light, how far both directions are from the alarm,
// and the verdict; the rest (Reason among them) is for scripts and csv's full set.
inline constexpr StructureField kFields[] = {
    {"Vmnic", FieldType::kString, "Vmnic"},
    {"Driver", FieldType::kString},
    {"Module", FieldType::kString, "Module"},
    {"Identifier", FieldType::kString},
    {"Vendor", FieldType::kString, "Vendor"},
    {"PartNumber", FieldType::kString, "Part Number"},
    {"SerialNumber", FieldType::kString},
    {"Lanes", FieldType::kInt},
    {"TemperatureC", FieldType::kString},
    {"SupplyVoltageV", FieldType::kString},
    {"TxBiasMaxmA", FieldType::kString},
    {"TxPowerMindBm", FieldType::kString},
    {"RxPowerMindBm", FieldType::kString, "Rx Power Min (dBm)"},
    {"RxPowerMinLane", FieldType::kInt},
    {"RxPowerLowAlarmdBm", FieldType::kString},
    {"RxPowerLowWarningdBm", FieldType::kString},
    {"RxMargindB", FieldType::kString, "Rx Margin (dB)"},
    {"TxMargindB", FieldType::kString, "Tx Margin (dB)"},
    {"Alarms", FieldType::kString},
    {"Warnings", FieldType::kString},
    {"Health", FieldType::kString, "Health"},
    {"Reason", FieldType::kString},
};
static_assert(sizeof kFields / sizeof kFields[0] == kFieldCount, "a field without its name");
static_assert(korvel_HeadingsMatch(kFields), "a heading that names another field");

} // namespace diag_fields

namespace lane_fields {

enum Field : size_t {
    kVmnic,
    kDriver,
    kLane,
    kRxPowerdBm,
    kTxPowerdBm,
    kTxBiasmA,
    kRxLossOfSignal,
    kTxFault,
    kTxLossOfSignal,
    kFieldCount
};

// The table: which lane, its light and bias, and the two flags that mean it carries no
// traffic. Driver and Tx loss of signal (which SFP modules do not have) stay for scripts.
inline constexpr StructureField kFields[] = {
    {"Vmnic", FieldType::kString, "Vmnic"},
    {"Driver", FieldType::kString},
    {"Lane", FieldType::kInt, "Lane"},
    {"RxPowerdBm", FieldType::kString, "Rx Power (dBm)"},
    {"TxPowerdBm", FieldType::kString, "Tx Power (dBm)"},
    {"TxBiasmA", FieldType::kString, "Tx Bias (mA)"},
    {"RxLossOfSignal", FieldType::kBool, "Rx Loss Of Signal"},
    {"TxFault", FieldType::kBool, "Tx Fault"},
    {"TxLossOfSignal", FieldType::kBool},
};
static_assert(sizeof kFields / sizeof kFields[0] == kFieldCount, "a field without its name");
static_assert(korvel_HeadingsMatch(kFields), "a heading that names another field");

} // namespace lane_fields

namespace port_fields {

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

// The table: where the port is, the FEC mode the link runs, its privilege, the package in
// effect, the module kind, and the notes that say what could not be read. The requested mode,
// the device id and the package's version and track id are for scripts.
inline constexpr StructureField kFields[] = {
    {"Vmnic", FieldType::kString, "Vmnic"},
    {"Driver", FieldType::kString, "Driver"},
    {"PCIAddress", FieldType::kString, "PCI Address"},
    {"DeviceId", FieldType::kInt},
    {"RequestedFEC", FieldType::kString},
    {"FEC", FieldType::kString, "FEC"},
    {"LinkPrivilege", FieldType::kString, "Link Privilege"},
    {"PackageName", FieldType::kString, "Package Name"},
    {"PackageVersion", FieldType::kString},
    {"PackageTrackId", FieldType::kString},
    {"Module", FieldType::kString, "Module"},
    {"Notes", FieldType::kString, "Notes"},
};
static_assert(sizeof kFields / sizeof kFields[0] == kFieldCount, "a field without its name");
static_assert(korvel_HeadingsMatch(kFields), "a heading that names another field");

} // namespace port_fields

inline constexpr StructureShape kModuleDiagnosticsStructure = {
    "ModuleDiagnostics", diag_fields::kFields, diag_fields::kFieldCount};
inline constexpr StructureShape kModuleLaneStructure = {"ModuleLane", lane_fields::kFields,
                                                        lane_fields::kFieldCount};
inline constexpr StructureShape kPortStructure = {"Port", port_fields::kFields,
                                                  port_fields::kFieldCount};

#endif
