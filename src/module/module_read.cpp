/*
 * Fetches a module's memory through the shared QueryRequest buffer and, for the read command,
 * prints its kind, length and decoded identification. The fetch fills the status, the views and
 * the layout without printing; the request step on top of it reports problems, and the command
 * then decodes. The views point into QueryRequest rather than to a copy, so they must be used
 * before that buffer serves another request.
 */
#include "module/module_read.h"

#include "frame/command_bodies.h"

#include "channel/request.h"
#include "frame/check_status.h"
#include "frame/command_checks.h"
#include "frame/device_table.h"
#include "frame/command_table.h"
#include "frame/print.h"
#include "module/qsfp_decoder.h"

namespace {

// QueryRequest, sub-command 1. Only the sub-command word is written; nothing is cleared.
constexpr uint32_t kModuleReadSubCommand = 1;
constexpr uint32_t kLengthOffset = 4;
constexpr uint32_t kKindOffset = 8;
constexpr uint32_t kMemoryOffset = 9;
// The driver status word closes the buffer.
constexpr size_t kReplyAreaEnd = kQueryRequestSize - 4;

bool korvel_IsAcceptedLength(const LayoutRow &kind, int32_t length) {
    for (int32_t accepted : kind.replyLengths) {
        if (length == accepted) {
            return true;
        }
    }
    return false;
}

} // namespace

bool korvel_FetchModule(int32_t row, ModuleReply &reply, ModuleFetch &fetch) {
    QueryRequest.setSubCommand(kModuleReadSubCommand);
    fetch.platformStatus = korvel_SendPortRequest(row, QueryRequest);
    fetch.driverStatus = QueryRequest.driverStatus();
    fetch.length = static_cast<int32_t>(QueryRequest.u32(kLengthOffset));
    fetch.lengthAccepted = false;
    // Reset before the status test, so a failed fetch leaves no views from an earlier port in the
    // caller's reply.
    reply = ModuleReply{};
    if (fetch.platformStatus != 0 || fetch.driverStatus != 0) {
        return false;
    }
    const LayoutRow &kind = korvel_DriverKindRow(QueryRequest.u8(kKindOffset));
    fetch.lengthAccepted = korvel_IsAcceptedLength(kind, fetch.length);
    // The reply area always holds more than either identification decoder reads.
    static_assert(kMemoryOffset + kQsfpDecodedBytes <= kReplyAreaEnd, "reply too small");
    reply.kind = &kind;
    reply.area = ModuleImage{QueryRequest.data() + kMemoryOffset, kReplyAreaEnd - kMemoryOffset};
    // Read as unsigned, so a length that is negative as int32_t becomes huge and is cut to the
    // reply area like any other excess.
    const uint32_t reported = QueryRequest.u32(kLengthOffset);
    reply.delivered =
        ModuleImage{reply.area.bytes, reported < reply.area.length ? reported : reply.area.length};
    // The identifier comes from the delivered bytes, so with a reported length of 0 it reads as 0
    // whatever the buffer still holds.
    reply.layout = &korvel_PortModuleLayout(kind, reply.delivered.u8(kLayoutIdentifierOffset));
    return true;
}

bool korvel_RequestModule(int32_t row, ModuleReply &reply, int32_t &result) {
    ModuleFetch fetch;
    const bool fetched = korvel_FetchModule(row, reply, fetch);
    // Runs before the success test, so the status check is made for every fetch and its result is
    // what the command returns on failure.
    result = korvel_CheckStatus(fetch.platformStatus, fetch.driverStatus, true);
    if (!fetched) {
        korvel_PrintLine("ERROR: Module is unavailable or incompatible, requested information "
                         "cannot be retrieved ");
        return false;
    }
    // An unexpected length, such as 300 for an SFP that allows 256 or 512, does not change the
    // return value.
    if (!fetch.lengthAccepted) {
        // Reported, but the memory is decoded all the same.
        korvel_PrintLine("ERROR: wrong length of module's memory read");
    }
    korvel_Print("Module inserted is %s", reply.kind->driverKind);
    korvel_Print("\nLength of the Module read = %d bytes\n", fetch.length);
    return true;
}

int32_t korvel_ModuleRead(const CommandCall &call) {
    ModuleReply reply;
    int32_t result = 0;
    if (!korvel_RequestModule(call.port, reply, result)) {
        return result;
    }
    // The identification fields are read from the reply area whatever length was reported.
    TextFieldSink sink;
    reply.kind->decode(reply.area, sink);
    return 0;
}
