/*
 * Ties catalogue rows to the functions that run them, by position: entry i of the binding array
 * belongs to row i of the catalogue. Compile-time checks compare the lengths and names of the two
 * arrays, so a mismatch stops the build. At run time a command name is searched for in the
 * catalogue, and the index of the row found then selects the binding without a second name
 * comparison.
 */
#include "frame/command_table.h"

#include <string.h>

#include "frame/command_bodies.h"

namespace {

// In the catalogue's order, one binding per row.
constexpr CommandBinding kBindings[] = {
    {"korvel.fec.get", korvel_FecGet},
    {"korvel.fec.set", korvel_FecSet},
    {"korvel.fec.list", korvel_FecList},
    {"korvel.fec.AllowNoFECModulesInAuto.on", korvel_FecNoFecInAutoOn},
    {"korvel.fec.AllowNoFECModulesInAuto.off", korvel_FecNoFecInAutoOff},
    {"korvel.admin.link.set", korvel_AdminLinkSet},
    {"korvel.admin.link.get", korvel_AdminLinkGet},
    {"korvel.admin.link.list", korvel_AdminLinkList},
    {"korvel.module.read", korvel_ModuleRead},
    {"korvel.rss.get", korvel_RssGet},
    {"korvel.sriovnic.vf.set", korvel_SriovnicVfSet, {.unsupported = korvel_PrintSriovUnsupported}},
    {"korvel.sriovnic.vf.get", korvel_SriovnicVfGet, {.unsupported = korvel_PrintSriovUnsupported}},
    {"korvel.misc.vmdqlb", korvel_MiscVmdqLb},
    {"korvel.qinq.tpid.set", korvel_QinqTpidSet, {.unsupported = korvel_PrintTpidUnsupported}},
    {"korvel.qinq.tpid.get", korvel_QinqTpidGet, {.unsupported = korvel_PrintTpidUnsupported}},
    {"korvel.pxq.load", korvel_PxqLoad},
    {"korvel.pxq.rollback", korvel_PxqRollback},
    {"korvel.pxq.list", korvel_PxqList},
    {"korvel.debug.fw.dump",
     korvel_DbgDump,
     {.missing = korvel_PrintDbgDumpMissing,
      .notFound = korvel_PrintDbgDumpNotFound,
      .unsupported = korvel_PrintDbgDumpUnsupported}},
    {"korvel.module.diag.get", korvel_ModuleDiagGet},
    {"korvel.module.diag.list", korvel_ModuleDiagList},
    {"korvel.module.lane.list", korvel_ModuleLaneList},
    {"korvel.port.list", korvel_PortList},
};
// Equal lengths keep the loop below, and any catalogue index used on kBindings, inside both
// arrays.
static_assert(sizeof kBindings / sizeof kBindings[0] == kCommandCount,
              "a command without its body, or a body without its command");

// Compares the arrays in step; if the first two bindings were swapped, i = 0 would already differ
// and give false.
constexpr bool korvel_BindingsInOrder() {
    for (size_t i = 0; i < kCommandCount; ++i) {
        if (!korvel_SameName(kBindings[i].name, kCommandCatalogue[i].name)) {
            return false;
        }
    }
    return true;
}
static_assert(korvel_BindingsInOrder(), "a body bound to another command's row");

} // namespace

const CommandRow *korvel_CommandRows(size_t &count) {
    count = kCommandCount;
    return kCommandCatalogue;
}

const CommandNamespace *korvel_CommandNamespaces(size_t &count) {
    count = kCommandNamespaceCount;
    return kCommandNamespaces;
}

const CommandRow *korvel_FindCommand(const char *name) {
    // Taken by reference because the address is returned: it must be that of the catalogue's
    // element, not of a loop copy.
    for (const CommandRow &command : kCommandCatalogue) {
        if (strcmp(command.name, name) == 0) {
            return &command;
        }
    }
    return nullptr;
}

const CommandBinding &korvel_CommandBinding(const CommandRow &row) {
    // The row must belong to the catalogue, as one from korvel_FindCommand does, since its
    // position alone picks the binding.
    return kBindings[korvel_CatalogueIndex(row)];
}
