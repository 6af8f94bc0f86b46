/*
 * Writes one structure for each port that the command selects: the port's name and driver, then
 * either the verdict of a failed fetch or the module's identity, readings and verdict. The
 * identity decoder hands its facts to a sink that puts them straight into the record, while the
 * diagnostics decoder fills a structure the health assessment then reads. Record, diagnostics and
 * health are single statics reused from port to port, so a port has to be written out before the
 * next one begins.
 */
#include "module/module_diag_list.h"

#include <string.h>

#include "channel/status.h"
#include "frame/command_table.h"
#include "frame/device_table.h"
#include "module/cmis_decoder.h"
#include "module/diagnostics.h"
#include "module/module_health.h"
#include "module/module_read.h"
#include "module/qsfp_decoder.h"
#include "module/sfp_decoder.h"

namespace {

// The values index the rows of kFields and number the columns of the record, so a new field goes
// at the same position in both lists. kFieldCount stays last because it is the count.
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

constexpr FieldType S = FieldType::kString;
constexpr FieldType I = FieldType::kInt;

// The table: which module, its weakest light, how far both directions are from the alarm,
// and the verdict; the rest (Reason among them) is for scripts and csv's full set.
constexpr StructureField kFields[] = {
    {"Vmnic", S, "Vmnic"},
    {"Driver", S},
    {"Module", S, "Module"},
    {"Identifier", S},
    {"Vendor", S, "Vendor"},
    {"PartNumber", S, "Part Number"},
    {"SerialNumber", S},
    {"Lanes", I},
    {"TemperatureC", S},
    {"SupplyVoltageV", S},
    {"TxBiasMaxmA", S},
    {"TxPowerMindBm", S},
    {"RxPowerMindBm", S, "Rx Power Min (dBm)"},
    {"RxPowerMinLane", I},
    {"RxPowerLowAlarmdBm", S},
    {"RxPowerLowWarningdBm", S},
    {"RxMargindB", S, "Rx Margin (dB)"},
    {"TxMargindB", S, "Tx Margin (dB)"},
    {"Alarms", S},
    {"Warnings", S},
    {"Health", S, "Health"},
    {"Reason", S},
};
static_assert(sizeof kFields / sizeof kFields[0] == kFieldCount, "a field without its name");
static_assert(korvel_HeadingsMatch(kFields), "a heading that names another field");

// The identification a decoder hands over under these keys.
struct IdentityKey {
    const char *key;
    size_t field;
    bool tableText; // the code's table text rather than its line
};
// strcmp matches these against the keys the decoders pass, such as "vendor" from
// korvel_PrintVendor; a key renamed on one side leaves its column unfilled.
constexpr IdentityKey kIdentityKeys[] = {
    {"identifier", kIdentifier, true},
    {"vendor", kVendor, false},
    {"part_number", kPartNumber, false},
    {"serial_number", kSerialNumber, false},
};

// Keeps the identification facts, trimmed of the blanks modules pad them with.
class IdentitySink final : public FieldSink {
  public:
    explicit IdentitySink(StructureRecord &record) : record_(record) {}
    void field(const char *, const char *) override {}
    void fact(const FieldFact &fact) override {
        // strcmp needs a real string, and facts that have only a line come with a null key.
        if (fact.key == nullptr) {
            return;
        }
        for (const IdentityKey &k : kIdentityKeys) {
            if (strcmp(fact.key, k.key) == 0) {
                // A code that comes without table text falls back to the text of its line.
                const char *value = k.tableText && fact.detail != nullptr ? fact.detail : fact.text;
                korvel_TrimmedText(value, trimmed_, sizeof trimmed_);
                record_.text(k.field, trimmed_);
            }
        }
    }
    void missingInput() override {}

  private:
    StructureRecord &record_;
    char trimmed_[kStructureValueSize];
};

StructureRecord s_record(kModuleDiagnosticsStructure);
ModuleDiagnostics s_diagnostics;
ModuleHealth s_health;

void korvel_PutHealth(StructureRecord &r, const ModuleHealth &h) {
    r.text(kHealth, korvel_HealthName(h.state));
    r.text(kReason, h.reason);
}

// Each decimal goes in with its presence flag, since an absent reading holds a filler 0.0 that
// would pass for a measurement.
void korvel_PutReadings(StructureRecord &r, const ModuleDiagnostics &d, const ModuleHealth &h) {
    r.integer(kLanes, static_cast<int64_t>(d.channelCount));
    r.decimal(kTemperatureC, h.temperatureC.present, h.temperatureC.value, 2);
    r.decimal(kSupplyVoltageV, h.supplyVoltageV.present, h.supplyVoltageV.value, 4);
    r.decimal(kTxBiasMaxmA, h.txBiasMaxMa.value.present, h.txBiasMaxMa.value.value, 4);
    r.decimal(kTxPowerMindBm, h.tx.weakestDbm.value.present, h.tx.weakestDbm.value.value, 2);
    r.decimal(kRxPowerMindBm, h.rx.weakestDbm.value.present, h.rx.weakestDbm.value.value, 2);
    // Lanes count from 1; 0 here means that no lane had a usable Rx reading.
    r.integer(kRxPowerMinLane, h.rx.weakestDbm.lane);
    r.decimal(kRxPowerLowAlarmdBm, h.rx.lowAlarmDbm.present, h.rx.lowAlarmDbm.value, 2);
    r.decimal(kRxPowerLowWarningdBm, h.rx.lowWarningDbm.present, h.rx.lowWarningDbm.value, 2);
    r.decimal(kRxMargindB, h.rx.alarmMarginDb.present, h.rx.alarmMarginDb.value, 2);
    r.decimal(kTxMargindB, h.tx.alarmMarginDb.present, h.tx.alarmMarginDb.value, 2);
    r.text(kAlarms, h.alarms);
    r.text(kWarnings, h.warnings);
}

// One port's structure.
void korvel_ListPort(int32_t row) {
    StructureRecord &r = s_record;
    r.clear();
    const DeviceEntry &entry = g_DeviceTable.rows[row];
    r.text(kVmnic, entry.name);
    r.text(kDriver, korvel_FamilyName(entry.family));
    ModuleReply reply;
    ModuleFetch fetch;
    if (!korvel_FetchModule(row, reply, fetch)) {
        // A platform call that worked and a driver that found nothing mean an empty port; other
        // pairs of statuses become an error with their description as the reason.
        if (fetch.platformStatus == 0 && fetch.driverStatus == DRV_ERR_NOT_FOUND) {
            r.text(kModule, "None");
            korvel_NoModuleHealth(s_health);
        } else {
            char reason[kStructureValueSize];
            korvel_DescribeStatus(fetch.platformStatus, fetch.driverStatus, reason, sizeof reason);
            korvel_ErrorHealth(s_health, reason);
        }
        korvel_PutHealth(r, s_health);
        r.write();
        return;
    }
    IdentitySink identity(r);
    const ModuleImage &image = reply.delivered;
    // Byte 0 is the identifier. CMIS is tested first, so reply.sfp decides between SFP and QSFP
    // for the remaining modules.
    if (korvel_IsCmisIdentifier(image.u8(0))) {
        r.text(kModule, "CMIS");
        korvel_DecodeCmisModule(image, identity);
        korvel_NoCmisDiagnostics(s_diagnostics);
    } else if (reply.sfp) {
        r.text(kModule, "SFP");
        korvel_DecodeSfpModule(reply.area, identity);
        korvel_DecodeSfpDiagnostics(image, s_diagnostics);
    } else {
        r.text(kModule, "QSFP");
        korvel_DecodeQsfpModule(reply.area, identity);
        korvel_DecodeQsfpDiagnostics(image, s_diagnostics);
    }
    // The assessment reads what the branch above has just put into s_diagnostics and rewrites
    // s_health, so it must run before either Put call.
    korvel_AssessModule(s_diagnostics, s_health);
    korvel_PutReadings(r, s_diagnostics, s_health);
    korvel_PutHealth(r, s_health);
    r.write();
}

} // namespace

const StructureShape kModuleDiagnosticsStructure = {"ModuleDiagnostics", kFields, kFieldCount};

int32_t korvel_ModuleDiagList(const CommandCall &call) {
    int32_t only = -1;
    if (call.vmnic != nullptr) {
        only = korvel_FindDevice(call.deviceCount, call.vmnic);
        // An unknown port name ends the command before the list is begun.
        if (only < 0) {
            return -1;
        }
    }
    korvel_BeginStructureList();
    for (int32_t row = 0; row < call.deviceCount && row < kDeviceTableRows; ++row) {
        // A negative `only` selects every port. A named port that korvel_VerifyNicDriver rejects
        // is passed over too, which leaves an empty list and the result 0.
        if ((only < 0 || row == only) && korvel_VerifyNicDriver(row, call.command.families)) {
            korvel_ListPort(row);
        }
    }
    korvel_EndStructureList();
    return 0;
}
