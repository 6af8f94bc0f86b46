#include "frame/command_table.h"

#include <string.h>

#include "dump/dump_command.h"
#include "module/module_diag.h"
#include "module/module_diag_list.h"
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

constexpr OptionKind V = OptionKind::kValue;
constexpr OptionKind F = OptionKind::kFlag;
constexpr WhenAbsent kLeftOut = WhenAbsent::kLeftOut;
constexpr WhenAbsent kPlaceholder = WhenAbsent::kPlaceholder;
constexpr bool kMandatory = true;
constexpr bool kOptional = false;
constexpr bool kSkip = true;
constexpr bool kKeep = false;

constexpr CommandOption kVmnic = {'n',
                                  "vmnic",
                                  V,
                                  kMandatory,
                                  kLeftOut,
                                  kKeep,
                                  "The vmnic name of the port, for example vmnic0."};

// Compared with the command name in this order; the first equal name runs.
constexpr CommandRow kCommands[] = {
    {"korvel.fec.get",
     "n:",
     {kVmnic},
     "n",
     PortLookup::kRequired,
     kTolvn | kSolq | kTolvnEns,
     nullptr,
     nullptr,
     nullptr,
     "Show the requested FEC mode of a port and the mode in effect.",
     korvel_FecGet},
    {"korvel.fec.set",
     "n:m:",
     {kVmnic,
      {'m', "mode", V, kMandatory, kLeftOut, kKeep,
       "The FEC mode to request: Auto-FEC, RS-FEC, FC-FEC/BASE-R or No-FEC (any letter "
       "case)."}},
     "nm",
     PortLookup::kRequired,
     kTolvn | kSolq | kTolvnEns,
     nullptr,
     nullptr,
     nullptr,
     "Request a FEC mode on a port.",
     korvel_FecSet},
    {"korvel.fec.list",
     nullptr,
     {},
     nullptr,
     PortLookup::kNone,
     kTolvn | kSolq | kTolvnEns,
     nullptr,
     nullptr,
     nullptr,
     "List the requested and the active FEC mode of every port.",
     korvel_FecList},
    {"korvel.fec.AllowNoFECModulesInAuto.on",
     "n:",
     {kVmnic},
     "n",
     PortLookup::kRequired,
     kSolq,
     nullptr,
     nullptr,
     nullptr,
     "Add No-FEC to the modes Auto-FEC may choose, for modules that run without FEC.",
     korvel_FecNoFecInAutoOn},
    {"korvel.fec.AllowNoFECModulesInAuto.off",
     "n:",
     {kVmnic},
     "n",
     PortLookup::kRequired,
     kSolq,
     nullptr,
     nullptr,
     nullptr,
     "Stop adding No-FEC to the modes Auto-FEC may choose.",
     korvel_FecNoFecInAutoOff},
    {"korvel.admin.link.set",
     "n:p:",
     {kVmnic,
      {'p', "privilege", V, kMandatory, kLeftOut, kKeep, "enable or disable (any letter case)."}},
     "np",
     PortLookup::kRequired,
     kTolvn | kSolq | kTolvnEns,
     nullptr,
     nullptr,
     nullptr,
     "Enable or disable the link privilege of a port.",
     korvel_AdminLinkSet},
    // A missing -n is left to the lookup, which reports no name as not found.
    {"korvel.admin.link.get",
     "n:",
     {kVmnic},
     nullptr,
     PortLookup::kRequired,
     kTolvn | kSolq | kTolvnEns,
     nullptr,
     nullptr,
     nullptr,
     "Show whether the link privilege of a port is enabled.",
     korvel_AdminLinkGet},
    {"korvel.admin.link.list",
     nullptr,
     {},
     nullptr,
     PortLookup::kNone,
     kTolvn | kSolq | kTolvnEns,
     nullptr,
     nullptr,
     nullptr,
     "List the link privilege of every port.",
     korvel_AdminLinkList},
    // Every driver family can read its modules.
    {"korvel.module.read",
     "n:",
     {kVmnic},
     "n",
     PortLookup::kRequired,
     kAnyFamily,
     nullptr,
     nullptr,
     nullptr,
     "Read the memory of the SFP or QSFP module in a port and show it field by field.",
     korvel_ModuleRead},
    {"korvel.rss.get",
     "n:",
     {kVmnic},
     "n",
     PortLookup::kRequired,
     kTolvn | kSolq,
     nullptr,
     nullptr,
     nullptr,
     "Show the RSS support, queues, engines and active modes of a port.",
     korvel_RssGet},
    {"korvel.sriovnic.vf.set",
     "n:v:t:s:",
     {kVmnic,
      {'v', "vfid", V, kOptional, kPlaceholder, kKeep, "The VF id (decimal); VF 0 when left out."},
      {'t', "trusted", V, kMandatory, kLeftOut, kKeep,
       "true to trust the VF; any other value leaves it untrusted."},
      {'s', "spoofchk", V, kOptional, kPlaceholder, kKeep,
       "true or false: spoof checking of the VF (on when left out); an untrusted VF keeps "
       "it."}},
     "nts",
     PortLookup::kRequired,
     kTolvn | kSolq,
     nullptr,
     nullptr,
     korvel_PrintSriovUnsupported,
     "Set the trust and the spoof check of a VF.",
     korvel_SriovnicVfSet},
    {"korvel.sriovnic.vf.get",
     "n:v:",
     {kVmnic,
      {'v', "vfid", V, kOptional, kPlaceholder, kSkip,
       "The VF id (decimal); every VF when left out."}},
     "n",
     PortLookup::kRequired,
     kTolvn | kSolq,
     nullptr,
     nullptr,
     korvel_PrintSriovUnsupported,
     "Show the trust and the spoof check of one VF or of all VFs of a port.",
     korvel_SriovnicVfGet},
    // A missing -n is left to the lookup, which reports no name as not found.
    {"korvel.misc.vmdqlb",
     "n:e:",
     {kVmnic,
      {'e', "enable", V, kOptional, kLeftOut, kKeep,
       "true to enable loopback (also when left out); any other value disables it."}},
     nullptr,
     PortLookup::kRequired,
     kTolvn | kTolvnEns,
     nullptr,
     nullptr,
     nullptr,
     "Enable or disable loopback traffic on the VMDQ VSIs of a port.",
     korvel_MiscVmdqLb},
    {"korvel.qinq.tpid.set",
     "n:s:",
     {kVmnic,
      {'s', "tpid", V, kMandatory, kLeftOut, kKeep,
       "The outer VLAN TPID, hexadecimal: 8100 or 88a8 (0x allowed)."}},
     "n",
     PortLookup::kRequired,
     kSolq,
     nullptr,
     nullptr,
     korvel_PrintTpidUnsupported,
     "Set the outer VLAN TPID of a port; the VFs of the port restart.",
     korvel_QinqTpidSet},
    {"korvel.qinq.tpid.get",
     "n:",
     {kVmnic},
     "n",
     PortLookup::kRequired,
     kSolq,
     nullptr,
     nullptr,
     korvel_PrintTpidUnsupported,
     "Show the outer VLAN TPID of a port.",
     korvel_QinqTpidGet},
    // Not found and the missing -p are reported by the lookup and the command itself.
    {"korvel.pxq.load",
     "n:p:f",
     {kVmnic,
      {'p', "package", V, kMandatory, kLeftOut, kKeep,
       "The package file name in /store/vorka/<driver>/pxq/ (a name, not a path)."},
      {'f', "force", F, kOptional, kLeftOut, kKeep,
       "Load the package and reset the adapter (solq); without it the versions are compared."}},
     nullptr,
     PortLookup::kRequired,
     kPxqFamilies,
     nullptr,
     nullptr,
     nullptr,
     "Load a PXQ package (solq) or profile (tolvn) into the adapter of a port.",
     korvel_PxqLoad},
    {"korvel.pxq.rollback",
     "n:f",
     {kVmnic,
      {'f', "force", F, kOptional, kLeftOut, kKeep,
       "Roll back and reset the adapter (needed for solq)."}},
     nullptr,
     PortLookup::kRequired,
     kPxqFamilies,
     nullptr,
     nullptr,
     nullptr,
     "Roll back the newest PXQ profile (tolvn) or return to the default package (solq).",
     korvel_PxqRollback},
    {"korvel.pxq.list",
     nullptr,
     {},
     nullptr,
     PortLookup::kNone,
     kPxqFamilies,
     nullptr,
     nullptr,
     nullptr,
     "List the active PXQ packages of every port.",
     korvel_PxqList},
    {"korvel.debug.fw.dump",
     "n:c:l",
     {kVmnic,
      {'c', "clusters", V, kOptional, kPlaceholder, kKeep,
       "Comma-separated debug clusters to dump: SW, ACL, TCSCHED, PROFILES, LINK, DCB, L2P."},
      {'l', "list", F, kOptional, kLeftOut, kKeep, "List the debug clusters instead of dumping."}},
     "cn",
     PortLookup::kRequired,
     kSolq,
     korvel_PrintDbgDumpMissing,
     korvel_PrintDbgDumpNotFound,
     korvel_PrintDbgDumpUnsupported,
     "Write the firmware debug clusters of a port to a dump file in /scratch/core/.",
     korvel_DbgDump},
    // Every driver family can read its modules.
    {"korvel.module.diag.get",
     "n:",
     {kVmnic},
     "n",
     PortLookup::kRequired,
     kAnyFamily,
     nullptr,
     nullptr,
     nullptr,
     "Show the diagnostics of the module in a port: temperature, voltage, laser bias, optical "
     "power, alarms, warnings and thresholds.",
     korvel_ModuleDiagGet},
    // Structured: one structure per port, for scripts and esxcli's formatters.
    {"korvel.module.diag.list",
     "n:",
     {{'n', "vmnic", V, kOptional, kLeftOut, kKeep,
       "Only this port, for example vmnic0; every port when left out."}},
     nullptr,
     PortLookup::kNone,
     kAnyFamily,
     nullptr,
     nullptr,
     nullptr,
     "List the module of every port with its health, its weakest readings and their margins "
     "to the alarm thresholds.",
     korvel_ModuleDiagList,
     &kModuleDiagnosticsStructure},
    {"korvel.port.list",
     nullptr,
     {},
     nullptr,
     PortLookup::kNone,
     kAnyFamily,
     nullptr,
     nullptr,
     nullptr,
     "List every port with its PCI location, FEC modes, link privilege, active package and "
     "module.",
     korvel_PortList,
     &kPortStructure},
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
