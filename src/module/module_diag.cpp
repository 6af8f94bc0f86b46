#include "frame/command_bodies.h"

#include "frame/command_table.h"
#include "module/diagnostics.h"
#include "module/module_health.h"
#include "module/module_read.h"

namespace {

// One decode at a time; nothing of it outlives the command.
ModuleDiagnostics s_diagnostics;
ModuleHealth s_health;

} // namespace

int32_t korvel_ModuleDiagGet(const CommandCall &call) {
    ModuleReply reply;
    int32_t result = 0;
    if (!korvel_RequestModule(call.port, reply, result)) {
        return result;
    }
    // Only what the driver says it delivered is read.
    reply.layout->portDiagnose(reply.delivered, s_diagnostics);
    korvel_PrintDiagnosticsReport(s_diagnostics, s_health);
    return 0;
}
