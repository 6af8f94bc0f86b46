#include "frame/dispatch.h"

#include <string.h>

#include "channel/channel.h"
#include "dump/dump_command.h"
#include "frame/device_table.h"
#include "frame/print.h"
#include "module/module_diag.h"
#include "module/module_read.h"
#include "package/pxq.h"
#include "port/fec.h"
#include "port/link.h"
#include "port/rss.h"
#include "port/tpid.h"
#include "port/vf.h"
#include "port/vmdq.h"

namespace {

// Compared with the command name in this order; the first equal name runs.
constexpr CommandRow kCommands[] = {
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
    {"korvel.sriovnic.vf.set", korvel_SriovnicVfSet},
    {"korvel.sriovnic.vf.get", korvel_SriovnicVfGet},
    {"korvel.misc.vmdqlb", korvel_MiscVmdqLb},
    {"korvel.qinq.tpid.set", korvel_QinqTpidSet},
    {"korvel.qinq.tpid.get", korvel_QinqTpidGet},
    {"korvel.pxq.load", korvel_PxqLoad},
    {"korvel.pxq.rollback", korvel_PxqRollback},
    {"korvel.pxq.list", korvel_PxqList},
    {"korvel.debug.fw.dump", korvel_DbgDump},
    {"korvel.module.diag.get", korvel_ModuleDiagGet},
};

} // namespace

int32_t korvel_Dispatch(const char *name, int argc, char **argv, int32_t deviceCount) {
    for (const CommandRow &command : kCommands) {
        if (strcmp(command.name, name) == 0) {
            return command.run(argc, argv, deviceCount);
        }
    }
    return 0;
}

int32_t korvel_Run(int argc, char **argv) {
    korvel_WriteEnvelopeHead();
    int32_t result = korvel_OpenChannels();
    if (result == 0) {
        int32_t deviceCount = korvel_FillDeviceTable();
        if (deviceCount == 0) {
            korvel_PrintLine("ERROR: Failed to initialize the tool.");
        } else if (argc >= 3) {
            // The command name stands where getopt expects the program name.
            result = korvel_Dispatch(argv[2], argc - 2, argv + 2, deviceCount);
        }
    }
    korvel_CloseChannels();
    korvel_WriteEnvelopeTail();
    return result;
}

int korvel_ExitStatus(int32_t result) {
    int status = static_cast<int>(static_cast<uint32_t>(result) & 0xffu);
    // Driver statuses 256 and above have no low bits set; they must not look like success.
    if (status == 0 && result != 0) {
        status = 1;
    }
    return status;
}
