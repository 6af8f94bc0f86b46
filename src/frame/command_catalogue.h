// The command catalogue: what each command is, apart from its code. Its name, its options
// (with the ones the tool itself requires), the driver families it accepts, the host folders
// it uses, the texts esxcli shows and the structure it lists. Plain constexpr data: the
// tool's dispatch and option parsing, the esxcli plugin descriptor and the simulated host's
// esxcli all read these rows, and none of them needs the commands' code to do it; the tool
// binds each row to its body in frame/command_table.cpp.
#ifndef KORVEL_CATALOGUE_COMMAND_CATALOGUE_H
#define KORVEL_CATALOGUE_COMMAND_CATALOGUE_H

#include <stddef.h>
#include <stdint.h>

#include "frame/structures.h"
#include "korvel_drivers.h"

enum class OptionKind : uint8_t {
    kValue, // takes a value: "x:" in the option string
    kFlag,  // takes none: "x"
};

// How esxcli hands the tool an option the administrator left out.
enum class WhenAbsent : uint8_t {
    kLeftOut,     // not on the command line at all
    kPlaceholder, // as the value "{<long name>}", which the command reads as "not given"
};

// An option of a command; a letter '\0' ends a row's options.
struct CommandOption {
    char letter = '\0';
    // Without it the tool prints the command's missing-option message and ends with -1,
    // before the port lookup.
    bool required = false;
    const char *longName = nullptr; // the esxcli parameter name
    OptionKind kind = OptionKind::kValue;
    // esxcli refuses to run the command without it. The tool's own check is `required`,
    // which may be looser (vf.set reads a missing -v as VF 0).
    bool mandatory = false;
    WhenAbsent absent = WhenAbsent::kLeftOut;
    // A placeholder value is skipped while parsing, so it never replaces an earlier value.
    bool skipPlaceholder = false;
    const char *help = nullptr;
};

constexpr size_t kMaxCommandOptions = 4;

// How a single-port command finds its port before its body runs.
enum class PortLookup : uint8_t {
    kNone,     // the command takes no port, or finds its ports itself
    kRequired, // the -n port, in a family of `families`
};

// The host's fixed folders a command reads or writes, which a stand-in host must provide.
enum class HostFolder : uint8_t {
    kNone,
    kPackageStore, // the package store of each family that holds packages
    kDumpFolder,   // the folder the dump files are written to
};

struct CommandRow {
    const char *name; // compared byte for byte with argv[2]
    PortLookup lookup = PortLookup::kNone;
    FamilySet families = 0; // accepted by the port check (and by the list commands' walk)
    HostFolder folder = HostFolder::kNone;
    const char *description = nullptr; // one line, shown by esxcli
    // In getopt's order; no options: the command line is not parsed.
    CommandOption options[kMaxCommandOptions] = {};
    // A structured command's structure; null: the command prints one text.
    const StructureShape *output = nullptr;
};

// An esxcli namespace above the commands, with the text esxcli shows for it.
struct CommandNamespace {
    const char *path;
    const char *description;
};

inline constexpr FamilySet kEveryFamily = korvel_FamiliesWith(0);

inline constexpr CommandOption kVmnicOption = {
    .letter = 'n',
    .longName = "vmnic",
    .mandatory = true,
    .help = "The vmnic name of the port, for example vmnic0."};
inline constexpr CommandOption kRequiredVmnicOption = {
    .letter = 'n',
    .required = true,
    .longName = "vmnic",
    .mandatory = true,
    .help = "The vmnic name of the port, for example vmnic0."};

// Compared with the command name in this order; the first equal name runs.
inline constexpr CommandRow kCommandCatalogue[] = {
    {.name = "korvel.fec.get",
     .lookup = PortLookup::kRequired,
     .families = korvel_FamiliesWith(kFeatureFec),
     .description = "Show the requested FEC mode of a port and the mode in effect.",
     .options = {kRequiredVmnicOption}},
    {.name = "korvel.fec.set",
     .lookup = PortLookup::kRequired,
     .families = korvel_FamiliesWith(kFeatureFec),
     .description = "Request a FEC mode on a port.",
     .options = {kRequiredVmnicOption,
                 {.letter = 'm',
                  .required = true,
                  .longName = "mode",
                  .mandatory = true,
                  .help = "The FEC mode to request: Auto-FEC, RS-FEC, FC-FEC/BASE-R or No-FEC "
                          "(any letter case)."}}},
    {.name = "korvel.fec.list",
     .families = korvel_FamiliesWith(kFeatureFec),
     .description = "List the requested and the active FEC mode of every port."},
    {.name = "korvel.fec.AllowNoFECModulesInAuto.on",
     .lookup = PortLookup::kRequired,
     .families = korvel_FamiliesWith(kFeatureNoFecInAuto),
     .description =
         "Add No-FEC to the modes Auto-FEC may choose, for modules that run without FEC.",
     .options = {kRequiredVmnicOption}},
    {.name = "korvel.fec.AllowNoFECModulesInAuto.off",
     .lookup = PortLookup::kRequired,
     .families = korvel_FamiliesWith(kFeatureNoFecInAuto),
     .description = "Stop adding No-FEC to the modes Auto-FEC may choose.",
     .options = {kRequiredVmnicOption}},
    {.name = "korvel.admin.link.set",
     .lookup = PortLookup::kRequired,
     .families = korvel_FamiliesWith(kFeatureLinkPrivilege),
     .description = "Enable or disable the link privilege of a port.",
     .options = {kRequiredVmnicOption,
                 {.letter = 'p',
                  .required = true,
                  .longName = "privilege",
                  .mandatory = true,
                  .help = "enable or disable (any letter case)."}}},
    // A missing -n is left to the lookup, which reports no name as not found.
    {.name = "korvel.admin.link.get",
     .lookup = PortLookup::kRequired,
     .families = korvel_FamiliesWith(kFeatureLinkPrivilege),
     .description = "Show whether the link privilege of a port is enabled.",
     .options = {kVmnicOption}},
    {.name = "korvel.admin.link.list",
     .families = korvel_FamiliesWith(kFeatureLinkPrivilege),
     .description = "List the link privilege of every port."},
    // Every driver family can read its modules.
    {.name = "korvel.module.read",
     .lookup = PortLookup::kRequired,
     .families = korvel_FamiliesWith(kFeatureModule),
     .description =
         "Read the memory of the SFP or QSFP module in a port and show it field by field.",
     .options = {kRequiredVmnicOption}},
    {.name = "korvel.rss.get",
     .lookup = PortLookup::kRequired,
     .families = korvel_FamiliesWith(kFeatureRss),
     .description = "Show the RSS support, queues, engines and active modes of a port.",
     .options = {kRequiredVmnicOption}},
    {.name = "korvel.sriovnic.vf.set",
     .lookup = PortLookup::kRequired,
     .families = korvel_FamiliesWith(kFeatureVfTrust),
     .description = "Set the trust and the spoof check of a VF.",
     .options = {kRequiredVmnicOption,
                 // Required by esxcli, so that trust is never changed on a VF nobody named;
                 // the tool still reads a missing -v or "{vfid}" as VF 0 on a direct call.
                 {.letter = 'v',
                  .longName = "vfid",
                  .mandatory = true,
                  .absent = WhenAbsent::kPlaceholder,
                  .help = "The VF id, in decimal digits."},
                 {.letter = 't',
                  .required = true,
                  .longName = "trusted",
                  .mandatory = true,
                  .help = "true or false (any letter case): whether the VF is trusted."},
                 {.letter = 's',
                  .required = true,
                  .longName = "spoofchk",
                  .absent = WhenAbsent::kPlaceholder,
                  .help = "true or false (any letter case): spoof checking of the VF (on when "
                          "left out); an untrusted VF keeps it."}}},
    {.name = "korvel.sriovnic.vf.get",
     .lookup = PortLookup::kRequired,
     .families = korvel_FamiliesWith(kFeatureVfTrust),
     .description = "Show the trust and the spoof check of one VF or of all VFs of a port.",
     .options = {kRequiredVmnicOption,
                 {.letter = 'v',
                  .longName = "vfid",
                  .absent = WhenAbsent::kPlaceholder,
                  .skipPlaceholder = true,
                  .help = "The VF id, in decimal digits; every VF when left out."}}},
    // A missing -n is left to the lookup, which reports no name as not found.
    {.name = "korvel.misc.vmdqlb",
     .lookup = PortLookup::kRequired,
     .families = korvel_FamiliesWith(kFeatureVmdqLoopback),
     .description = "Enable or disable loopback traffic on the VMDQ VSIs of a port.",
     .options = {kVmnicOption,
                 {.letter = 'e',
                  .longName = "enable",
                  .help = "true or false (any letter case): loopback on or off (on when left "
                          "out)."}}},
    {.name = "korvel.qinq.tpid.set",
     .lookup = PortLookup::kRequired,
     .families = korvel_FamiliesWith(kFeatureOuterTpid),
     .description = "Set the outer VLAN TPID of a port; the VFs of the port restart.",
     .options = {kRequiredVmnicOption,
                 {.letter = 's',
                  .longName = "tpid",
                  .mandatory = true,
                  .help = "The outer VLAN TPID, hexadecimal: 8100 or 88a8 (0x allowed)."}}},
    {.name = "korvel.qinq.tpid.get",
     .lookup = PortLookup::kRequired,
     .families = korvel_FamiliesWith(kFeatureOuterTpid),
     .description = "Show the outer VLAN TPID of a port.",
     .options = {kRequiredVmnicOption}},
    // Not found and the missing -p are reported by the lookup and the command itself.
    {.name = "korvel.pxq.load",
     .lookup = PortLookup::kRequired,
     .families = korvel_FamiliesWith(kFeaturePackages),
     .folder = HostFolder::kPackageStore,
     .description = "Load a PXQ package (solq) or profile (tolvn) into the adapter of a port.",
     .options = {kVmnicOption,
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
     .lookup = PortLookup::kRequired,
     .families = korvel_FamiliesWith(kFeaturePackages),
     .description =
         "Roll back the newest PXQ profile (tolvn) or return to the default package (solq).",
     .options = {kVmnicOption,
                 {.letter = 'f',
                  .longName = "force",
                  .kind = OptionKind::kFlag,
                  .help = "Roll back and reset the adapter (needed for solq)."}}},
    {.name = "korvel.pxq.list",
     .families = korvel_FamiliesWith(kFeaturePackages),
     .description = "List the active PXQ packages of every port."},
    {.name = "korvel.debug.fw.dump",
     .lookup = PortLookup::kRequired,
     .families = korvel_FamiliesWith(kFeatureDebugDump),
     .folder = HostFolder::kDumpFolder,
     .description = "Write the firmware debug clusters of a port to a dump file in /scratch/core/.",
     .options = {kRequiredVmnicOption,
                 {.letter = 'c',
                  .required = true,
                  .longName = "clusters",
                  .absent = WhenAbsent::kPlaceholder,
                  .help = "Comma-separated debug clusters to dump: SW, ACL, TCSCHED, PROFILES, "
                          "LINK, DCB, L2P."},
                 {.letter = 'l',
                  .longName = "list",
                  .kind = OptionKind::kFlag,
                  .help = "List the debug clusters instead of dumping."}}},
    // Every driver family can read its modules.
    {.name = "korvel.module.diag.get",
     .lookup = PortLookup::kRequired,
     .families = korvel_FamiliesWith(kFeatureModule),
     .description = "Show the diagnostics of the module in a port: temperature, voltage, laser "
                    "bias, optical power, alarms, warnings and thresholds.",
     .options = {kRequiredVmnicOption}},
    // Structured: one structure per port, for scripts and esxcli's formatters.
    {.name = "korvel.module.diag.list",
     .families = korvel_FamiliesWith(kFeatureModule),
     .description = "List the module of every port with its health, its weakest readings and "
                    "their margins to the alarm thresholds.",
     .options = {{.letter = 'n',
                  .longName = "vmnic",
                  .help = "Only this port, for example vmnic0; every port when left out."}},
     .output = &kModuleDiagnosticsStructure},
    {.name = "korvel.module.lane.list",
     .families = korvel_FamiliesWith(kFeatureModule),
     .description = "List every monitored lane of the module in every port with its Rx and Tx "
                    "power, laser bias, loss of signal and fault.",
     .options = {{.letter = 'n',
                  .longName = "vmnic",
                  .help = "Only this port, for example vmnic0; every port when left out."}},
     .output = &kModuleLaneStructure},
    {.name = "korvel.port.list",
     .families = kEveryFamily,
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

inline constexpr CommandNamespace kCommandNamespaces[] = {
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

constexpr size_t kCommandCount = sizeof kCommandCatalogue / sizeof kCommandCatalogue[0];
constexpr size_t kCommandNamespaceCount = sizeof kCommandNamespaces / sizeof kCommandNamespaces[0];

constexpr bool korvel_SameName(const char *a, const char *b) {
    for (; *a != '\0' && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

// The row named `name` exactly, or null; the first such row.
constexpr const CommandRow *korvel_FindCatalogueCommand(const char *name) {
    for (const CommandRow &row : kCommandCatalogue) {
        if (korvel_SameName(row.name, name)) {
            return &row;
        }
    }
    return nullptr;
}

// Letters as getopt reads them, or the required ones: each at most a letter and a colon.
struct OptionLetters {
    char text[2 * kMaxCommandOptions + 1] = {};
};

constexpr OptionLetters korvel_DeriveLetters(const CommandRow &row, bool requiredOnly) {
    OptionLetters letters;
    size_t at = 0;
    for (const CommandOption &option : row.options) {
        if (option.letter == '\0') {
            break;
        }
        if (requiredOnly && !option.required) {
            continue;
        }
        letters.text[at++] = option.letter;
        if (!requiredOnly && option.kind == OptionKind::kValue) {
            letters.text[at++] = ':';
        }
    }
    return letters;
}

struct DerivedLetters {
    OptionLetters optionString[kCommandCount];
    OptionLetters required[kCommandCount];
};

constexpr DerivedLetters korvel_DeriveCatalogueLetters() {
    DerivedLetters derived;
    for (size_t i = 0; i < kCommandCount; ++i) {
        derived.optionString[i] = korvel_DeriveLetters(kCommandCatalogue[i], false);
        derived.required[i] = korvel_DeriveLetters(kCommandCatalogue[i], true);
    }
    return derived;
}
inline constexpr DerivedLetters kDerivedLetters = korvel_DeriveCatalogueLetters();

// Where a catalogue row stands; kCommandCount for a row of no catalogue.
inline size_t korvel_CatalogueIndex(const CommandRow &row) {
    for (size_t i = 0; i < kCommandCount; ++i) {
        if (&kCommandCatalogue[i] == &row) {
            return i;
        }
    }
    return kCommandCount;
}

// getopt's option string of a catalogue row; null when the command line is not parsed.
inline const char *korvel_OptionString(const CommandRow &row) {
    const size_t i = korvel_CatalogueIndex(row);
    return i < kCommandCount && row.options[0].letter != '\0' ? kDerivedLetters.optionString[i].text
                                                              : nullptr;
}

// The letters the tool requires of a catalogue row, in option order; "" for none.
inline const char *korvel_RequiredOptions(const CommandRow &row) {
    const size_t i = korvel_CatalogueIndex(row);
    return i < kCommandCount ? kDerivedLetters.required[i].text : "";
}

// The option of `row` for `letter`, or null.
constexpr const CommandOption *korvel_FindCommandOption(const CommandRow &row, char letter) {
    for (const CommandOption &option : row.options) {
        if (option.letter != '\0' && option.letter == letter) {
            return &option;
        }
    }
    return nullptr;
}

// A required option takes a value, and a port lookup reads -n, the first option.
constexpr bool korvel_CatalogueIsConsistent() {
    for (const CommandRow &row : kCommandCatalogue) {
        for (const CommandOption &option : row.options) {
            if (option.required && option.kind != OptionKind::kValue) {
                return false;
            }
        }
        if (row.lookup == PortLookup::kRequired && row.options[0].letter != 'n') {
            return false;
        }
    }
    return true;
}
static_assert(korvel_CatalogueIsConsistent(), "a row's options and checks disagree");

#endif
