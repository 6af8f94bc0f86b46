#include "frame/command_table.h"

#include <string.h>

#include "dump/dump_command.h"
#include "module/module_diag.h"
#include "module/module_diag_list.h"
#include "module/module_lane_list.h"
#include "module/module_read.h"
#include "package/pxq.h"
#include "package/pxq_common.h"
#include "port/fec.h"
#include "port/link.h"
#include "port/port_list.h"
#include "port/rss.h"
#include "port/tpid.h"
#include "port/vf.h"
#include "port/vmdq.h"

namespace {

constexpr FamilySet kTolvn = korvel_FamilyBit(kFamilyTolvn);
constexpr FamilySet kSolq = korvel_FamilyBit(kFamilySolq);
constexpr FamilySet kTolvnEns = korvel_FamilyBit(kFamilyTolvnEns);
constexpr FamilySet kAnyFamily = (FamilySet{1} << kFamilyCount) - 1;

constexpr CommandOption kVmnic = {.letter = 'n',
                                  .longName = "vmnic",
                                  .mandatory = true,
                                  .help = "The vmnic name of the port, for example vmnic0."};

// Compared with the command name in this order; the first equal name runs.
constexpr CommandRow kCommands[] = {
    {.name = "korvel.fec.get",
     .optionString = "n:",
     .required = "n",
     .lookup = PortLookup::kRequired,
     .families = kTolvn | kSolq | kTolvnEns,
     .run = korvel_FecGet,
     .description = "Show the requested FEC mode of a port and the mode in effect.",
     .options = {kVmnic}},
    {.name = "korvel.fec.set",
     .optionString = "n:m:",
     .required = "nm",
     .lookup = PortLookup::kRequired,
     .families = kTolvn | kSolq | kTolvnEns,
     .run = korvel_FecSet,
     .description = "Request a FEC mode on a port.",
     .options = {kVmnic,
                 {.letter = 'm',
                  .longName = "mode",
                  .mandatory = true,
                  .help = "The FEC mode to request: Auto-FEC, RS-FEC, FC-FEC/BASE-R or No-FEC "
                          "(any letter case)."}}},
    {.name = "korvel.fec.list",
     .families = kTolvn | kSolq | kTolvnEns,
     .run = korvel_FecList,
     .description = "List the requested and the active FEC mode of every port."},
    {.name = "korvel.fec.AllowNoFECModulesInAuto.on",
     .optionString = "n:",
     .required = "n",
     .lookup = PortLookup::kRequired,
     .families = kSolq,
     .run = korvel_FecNoFecInAutoOn,
     .description =
         "Add No-FEC to the modes Auto-FEC may choose, for modules that run without FEC.",
     .options = {kVmnic}},
    {.name = "korvel.fec.AllowNoFECModulesInAuto.off",
     .optionString = "n:",
     .required = "n",
     .lookup = PortLookup::kRequired,
     .families = kSolq,
     .run = korvel_FecNoFecInAutoOff,
     .description = "Stop adding No-FEC to the modes Auto-FEC may choose.",
     .options = {kVmnic}},
    {.name = "korvel.admin.link.set",
     .optionString = "n:p:",
     .required = "np",
     .lookup = PortLookup::kRequired,
     .families = kTolvn | kSolq | kTolvnEns,
     .run = korvel_AdminLinkSet,
     .description = "Enable or disable the link privilege of a port.",
     .options = {kVmnic,
                 {.letter = 'p',
                  .longName = "privilege",
                  .mandatory = true,
                  .help = "enable or disable (any letter case)."}}},
    // A missing -n is left to the lookup, which reports no name as not found.
    {.name = "korvel.admin.link.get",
     .optionString = "n:",
     .lookup = PortLookup::kRequired,
     .families = kTolvn | kSolq | kTolvnEns,
     .run = korvel_AdminLinkGet,
     .description = "Show whether the link privilege of a port is enabled.",
     .options = {kVmnic}},
    {.name = "korvel.admin.link.list",
     .families = kTolvn | kSolq | kTolvnEns,
     .run = korvel_AdminLinkList,
     .description = "List the link privilege of every port."},
    // Every driver family can read its modules.
    {.name = "korvel.module.read",
     .optionString = "n:",
     .required = "n",
     .lookup = PortLookup::kRequired,
     .families = kAnyFamily,
     .run = korvel_ModuleRead,
     .description =
         "Read the memory of the SFP or QSFP module in a port and show it field by field.",
     .options = {kVmnic}},
    {.name = "korvel.rss.get",
     .optionString = "n:",
     .required = "n",
     .lookup = PortLookup::kRequired,
     .families = kTolvn | kSolq,
     .run = korvel_RssGet,
     .description = "Show the RSS support, queues, engines and active modes of a port.",
     .options = {kVmnic}},
    {.name = "korvel.sriovnic.vf.set",
     .optionString = "n:v:t:s:",
     .required = "nts",
     .lookup = PortLookup::kRequired,
     .families = kTolvn | kSolq,
     .run = korvel_SriovnicVfSet,
     .description = "Set the trust and the spoof check of a VF.",
     .options = {kVmnic,
                 // Required by esxcli, so that trust is never changed on a VF nobody named;
                 // the tool still reads a missing -v or "{vfid}" as VF 0 on a direct call.
                 {.letter = 'v',
                  .longName = "vfid",
                  .mandatory = true,
                  .absent = WhenAbsent::kPlaceholder,
                  .help = "The VF id, in decimal digits."},
                 {.letter = 't',
                  .longName = "trusted",
                  .mandatory = true,
                  .help = "true or false (any letter case): whether the VF is trusted."},
                 {.letter = 's',
                  .longName = "spoofchk",
                  .absent = WhenAbsent::kPlaceholder,
                  .help = "true or false (any letter case): spoof checking of the VF (on when "
                          "left out); an untrusted VF keeps it."}},
     .messages = {.unsupported = korvel_PrintSriovUnsupported}},
    {.name = "korvel.sriovnic.vf.get",
     .optionString = "n:v:",
     .required = "n",
     .lookup = PortLookup::kRequired,
     .families = kTolvn | kSolq,
     .run = korvel_SriovnicVfGet,
     .description = "Show the trust and the spoof check of one VF or of all VFs of a port.",
     .options = {kVmnic,
                 {.letter = 'v',
                  .longName = "vfid",
                  .absent = WhenAbsent::kPlaceholder,
                  .skipPlaceholder = true,
                  .help = "The VF id, in decimal digits; every VF when left out."}},
     .messages = {.unsupported = korvel_PrintSriovUnsupported}},
    // A missing -n is left to the lookup, which reports no name as not found.
    {.name = "korvel.misc.vmdqlb",
     .optionString = "n:e:",
     .lookup = PortLookup::kRequired,
     .families = kTolvn | kTolvnEns,
     .run = korvel_MiscVmdqLb,
     .description = "Enable or disable loopback traffic on the VMDQ VSIs of a port.",
     .options = {kVmnic,
                 {.letter = 'e',
                  .longName = "enable",
                  .help = "true or false (any letter case): loopback on or off (on when left "
                          "out)."}}},
    {.name = "korvel.qinq.tpid.set",
     .optionString = "n:s:",
     .required = "n",
     .lookup = PortLookup::kRequired,
     .families = kSolq,
     .run = korvel_QinqTpidSet,
     .description = "Set the outer VLAN TPID of a port; the VFs of the port restart.",
     .options = {kVmnic,
                 {.letter = 's',
                  .longName = "tpid",
                  .mandatory = true,
                  .help = "The outer VLAN TPID, hexadecimal: 8100 or 88a8 (0x allowed)."}},
     .messages = {.unsupported = korvel_PrintTpidUnsupported}},
    {.name = "korvel.qinq.tpid.get",
     .optionString = "n:",
     .required = "n",
     .lookup = PortLookup::kRequired,
     .families = kSolq,
     .run = korvel_QinqTpidGet,
     .description = "Show the outer VLAN TPID of a port.",
     .options = {kVmnic},
     .messages = {.unsupported = korvel_PrintTpidUnsupported}},
    // Not found and the missing -p are reported by the lookup and the command itself.
    {.name = "korvel.pxq.load",
     .optionString = "n:p:f",
     .lookup = PortLookup::kRequired,
     .families = kPxqFamilies,
     .folder = HostFolder::kPackageStore,
     .run = korvel_PxqLoad,
     .description = "Load a PXQ package (solq) or profile (tolvn) into the adapter of a port.",
     .options = {kVmnic,
                 {.letter = 'p',
                  .longName = "package",
                  .mandatory = true,
                  .help = "The package file name in /store/vorka/<driver>/pxq/ (a name, not a "
                          "path)."},
                 {.letter = 'f',
                  .longName = "force",
                  .kind = OptionKind::kFlag,
                  .help = "Load the package and reset the adapter (solq); without it the "
                          "versions are compared."}}},
    {.name = "korvel.pxq.rollback",
     .optionString = "n:f",
     .lookup = PortLookup::kRequired,
     .families = kPxqFamilies,
     .run = korvel_PxqRollback,
     .description =
         "Roll back the newest PXQ profile (tolvn) or return to the default package (solq).",
     .options = {kVmnic,
                 {.letter = 'f',
                  .longName = "force",
                  .kind = OptionKind::kFlag,
                  .help = "Roll back and reset the adapter (needed for solq)."}}},
    {.name = "korvel.pxq.list",
     .families = kPxqFamilies,
     .run = korvel_PxqList,
     .description = "List the active PXQ packages of every port."},
    {.name = "korvel.debug.fw.dump",
     .optionString = "n:c:l",
     .required = "cn",
     .lookup = PortLookup::kRequired,
     .families = kSolq,
     .folder = HostFolder::kDumpFolder,
     .run = korvel_DbgDump,
     .description = "Write the firmware debug clusters of a port to a dump file in /scratch/core/.",
     .options = {kVmnic,
                 {.letter = 'c',
                  .longName = "clusters",
                  .absent = WhenAbsent::kPlaceholder,
                  .help = "Comma-separated debug clusters to dump: SW, ACL, TCSCHED, PROFILES, "
                          "LINK, DCB, L2P."},
                 {.letter = 'l',
                  .longName = "list",
                  .kind = OptionKind::kFlag,
                  .help = "List the debug clusters instead of dumping."}},
     .messages = {.missing = korvel_PrintDbgDumpMissing,
                  .notFound = korvel_PrintDbgDumpNotFound,
                  .unsupported = korvel_PrintDbgDumpUnsupported}},
    // Every driver family can read its modules.
    {.name = "korvel.module.diag.get",
     .optionString = "n:",
     .required = "n",
     .lookup = PortLookup::kRequired,
     .families = kAnyFamily,
     .run = korvel_ModuleDiagGet,
     .description = "Show the diagnostics of the module in a port: temperature, voltage, laser "
                    "bias, optical power, alarms, warnings and thresholds.",
     .options = {kVmnic}},
    // Structured: one structure per port, for scripts and esxcli's formatters.
    {.name = "korvel.module.diag.list",
     .optionString = "n:",
     .families = kAnyFamily,
     .run = korvel_ModuleDiagList,
     .description = "List the module of every port with its health, its weakest readings and "
                    "their margins to the alarm thresholds.",
     .options = {{.letter = 'n',
                  .longName = "vmnic",
                  .help = "Only this port, for example vmnic0; every port when left out."}},
     .output = &kModuleDiagnosticsStructure},
    {.name = "korvel.module.lane.list",
     .optionString = "n:",
     .families = kAnyFamily,
     .run = korvel_ModuleLaneList,
     .description = "List every monitored lane of the module in every port with its Rx and Tx "
                    "power, laser bias, loss of signal and fault.",
     .options = {{.letter = 'n',
                  .longName = "vmnic",
                  .help = "Only this port, for example vmnic0; every port when left out."}},
     .output = &kModuleLaneStructure},
    {.name = "korvel.port.list",
     .families = kAnyFamily,
     .run = korvel_PortList,
     .description = "List every port with its PCI location, FEC modes, link privilege, active "
                    "package and module.",
     .output = &kPortStructure},
};

constexpr CommandNamespace kNamespaces[] = {
    {"korvel", "Manage Vorka network adapters and their ports."},
    {"korvel.fec", "Forward error correction (FEC) of a port."},
    {"korvel.fec.AllowNoFECModulesInAuto",
     "Whether Auto-FEC may choose No-FEC for modules that run without FEC."},
    {"korvel.admin", "Administrative settings of a port."},
    {"korvel.admin.link", "Link privilege of a port."},
    {"korvel.module", "The SFP or QSFP transceiver module in a port."},
    {"korvel.module.diag", "Digital diagnostics of the transceiver module in a port."},
    {"korvel.module.lane", "The monitored lanes of the transceiver module in a port."},
    {"korvel.rss", "Receive side scaling (RSS) of a port."},
    {"korvel.sriovnic", "SR-IOV settings of a port."},
    {"korvel.sriovnic.vf", "Trust and spoof check of the virtual functions (VFs) of a port."},
    {"korvel.misc", "Other settings of a port."},
    {"korvel.qinq", "QinQ (stacked VLAN) settings of a port."},
    {"korvel.qinq.tpid", "Outer VLAN tag protocol identifier (TPID) of a port."},
    {"korvel.pxq", "PXQ pipeline packages of an adapter."},
    {"korvel.debug", "Diagnostics for Vorka support."},
    {"korvel.debug.fw", "Firmware debug dumps of an adapter."},
    {"korvel.port", "The ports of the Vorka adapters."},
};

// The option string is what getopt reads; the options are what esxcli is told. Both are
// written out in each row for the reader, and must say the same.
constexpr bool korvel_OptionStringMatches(const CommandRow &row) {
    if (row.optionString == nullptr) {
        return row.options[0].letter == '\0' && row.required == nullptr;
    }
    const char *p = row.optionString;
    for (const CommandOption &option : row.options) {
        if (option.letter == '\0') {
            break;
        }
        if (*p++ != option.letter) {
            return false;
        }
        if (option.kind == OptionKind::kValue && *p++ != ':') {
            return false;
        }
    }
    return *p == '\0';
}

constexpr bool korvel_RequiredAreOptions(const CommandRow &row) {
    for (const char *r = row.required; r != nullptr && *r != '\0'; ++r) {
        bool found = false;
        for (const CommandOption &option : row.options) {
            found = found || (option.letter == *r && option.kind == OptionKind::kValue);
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

constexpr bool korvel_TableIsConsistent() {
    for (const CommandRow &row : kCommands) {
        if (!korvel_OptionStringMatches(row) || !korvel_RequiredAreOptions(row) ||
            (row.lookup == PortLookup::kRequired && row.options[0].letter != 'n')) {
            return false;
        }
    }
    return true;
}
static_assert(korvel_TableIsConsistent(), "a row's option string, options or checks disagree");

} // namespace

const CommandRow *korvel_CommandRows(size_t &count) {
    count = sizeof kCommands / sizeof kCommands[0];
    return kCommands;
}

const CommandNamespace *korvel_CommandNamespaces(size_t &count) {
    count = sizeof kNamespaces / sizeof kNamespaces[0];
    return kNamespaces;
}

const CommandRow *korvel_FindCommand(const char *name) {
    for (const CommandRow &command : kCommands) {
        if (strcmp(command.name, name) == 0) {
            return &command;
        }
    }
    return nullptr;
}

const CommandOption *korvel_FindCommandOption(const CommandRow &row, char letter) {
    for (const CommandOption &option : row.options) {
        if (option.letter != '\0' && option.letter == letter) {
            return &option;
        }
    }
    return nullptr;
}
