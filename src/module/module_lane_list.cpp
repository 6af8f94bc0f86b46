#include "module/module_lane_list.h"

#include "channel/status.h"
#include "frame/command_table.h"
#include "frame/device_table.h"
#include "frame/print.h"
#include "module/diagnostics.h"
#include "module/module_health.h"
#include "module/module_read.h"
#include "module/qsfp_decoder.h"
#include "module/sfp_decoder.h"

namespace {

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

constexpr FieldType S = FieldType::kString;
constexpr FieldType I = FieldType::kInt;
constexpr FieldType B = FieldType::kBool;

// The table: which lane, its light and bias, and the two flags that mean it carries no
// traffic. Driver and Tx loss of signal (which SFP modules do not have) stay for scripts.
constexpr StructureField kFields[] = {
    {"Vmnic", S, "Vmnic"},
    {"Driver", S},
    {"Lane", I, "Lane"},
    {"RxPowerdBm", S, "Rx Power (dBm)"},
    {"TxPowerdBm", S, "Tx Power (dBm)"},
    {"TxBiasmA", S, "Tx Bias (mA)"},
    {"RxLossOfSignal", B, "Rx Loss Of Signal"},
    {"TxFault", B, "Tx Fault"},
    {"TxLossOfSignal", B},
};
static_assert(sizeof kFields / sizeof kFields[0] == kFieldCount, "a field without its name");
static_assert(korvel_HeadingsMatch(kFields), "a heading that names another field");

StructureRecord s_record(kModuleLaneStructure);
ModuleDiagnostics s_diagnostics;

// A power reading in dBm as the diagnostics list gives it: no light is the -40.00 floor.
void korvel_PutPower(StructureRecord &r, size_t field, const DiagValue &milliwatts) {
    const DiagValue dbm = milliwatts.present ? korvel_ReadingDbm(milliwatts.value) : milliwatts;
    r.decimal(field, dbm.present, dbm.value, 2);
}

void korvel_ListLanes(int32_t row, const ModuleDiagnostics &d) {
    const DeviceEntry &entry = g_DeviceTable.rows[row];
    StructureRecord &r = s_record;
    for (size_t i = 0; i < d.channelCount && i < kMaxDiagnosticChannels; ++i) {
        const DiagChannel &lane = d.channels[i];
        r.clear();
        r.text(kVmnic, entry.name);
        r.text(kDriver, korvel_FamilyName(entry.family));
        r.integer(kLane, static_cast<int64_t>(i + 1));
        korvel_PutPower(r, kRxPowerdBm, lane.rxPowerMw);
        korvel_PutPower(r, kTxPowerdBm, lane.txPowerMw);
        r.decimal(kTxBiasmA, lane.txBiasMa.present, lane.txBiasMa.value, 3);
        r.boolean(kRxLossOfSignal, lane.rxLos.present && lane.rxLos.set);
        r.boolean(kTxFault, lane.txFault.present && lane.txFault.set);
        r.boolean(kTxLossOfSignal, lane.txLos.present && lane.txLos.set);
        r.write();
    }
}

// The lanes of one port: none for no module, a CMIS module or a module without monitors;
// a failed read is reported beside the list.
void korvel_ListPort(int32_t row) {
    ModuleReply reply;
    ModuleFetch fetch;
    if (!korvel_FetchModule(row, reply, fetch)) {
        if (fetch.platformStatus != 0 || fetch.driverStatus != DRV_ERR_NOT_FOUND) {
            char reason[kStructureValueSize];
            korvel_DescribeStatus(fetch.platformStatus, fetch.driverStatus, reason, sizeof reason);
            korvel_PrintLine("ERROR: %s: %s", g_DeviceTable.rows[row].name, reason);
        }
        return;
    }
    const ModuleImage &image = reply.delivered;
    if (korvel_IsCmisIdentifier(image.u8(0))) {
        return;
    }
    if (reply.sfp) {
        korvel_DecodeSfpDiagnostics(image, s_diagnostics);
    } else {
        korvel_DecodeQsfpDiagnostics(image, s_diagnostics);
    }
    if (s_diagnostics.available) {
        korvel_ListLanes(row, s_diagnostics);
    }
}

} // namespace

const StructureShape kModuleLaneStructure = {"ModuleLane", kFields, kFieldCount};

int32_t korvel_ModuleLaneList(const CommandCall &call) {
    int32_t only = -1;
    if (call.vmnic != nullptr) {
        only = korvel_FindDevice(call.deviceCount, call.vmnic);
        if (only < 0) {
            return -1;
        }
    }
    korvel_BeginStructureList();
    for (int32_t row = 0; row < call.deviceCount && row < kDeviceTableRows; ++row) {
        if ((only < 0 || row == only) && korvel_VerifyNicDriver(row, call.command.families)) {
            korvel_ListPort(row);
        }
    }
    korvel_EndStructureList();
    return 0;
}
