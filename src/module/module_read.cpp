#include "module/module_read.h"

#include "channel/request.h"
#include "channel/status.h"
#include "frame/command_checks.h"
#include "frame/device_table.h"
#include "frame/command_table.h"
#include "frame/print.h"
#include "module/qsfp_decoder.h"
#include "module/sfp_decoder.h"

namespace {

// QueryRequest, sub-command 1. Only the sub-command word is written; nothing is cleared.
constexpr uint32_t kModuleReadSubCommand = 1;
constexpr uint32_t kLengthOffset = 4;
constexpr uint32_t kKindOffset = 8;
constexpr uint32_t kMemoryOffset = 9;

struct ModuleKind {
    bool sfp; // the kind byte is nonzero
    const char *name;
    int32_t lengths[2];
};

constexpr ModuleKind kKinds[] = {
    {true, "SFP+", {256, 512}},
    {false, "QSFP+", {640, 640}},
};

const ModuleKind &korvel_ModuleKind(bool sfp) {
    return kKinds[sfp ? 0 : 1];
}

bool korvel_IsAcceptedLength(const ModuleKind &kind, int32_t length) {
    for (int32_t accepted : kind.lengths) {
        if (length == accepted) {
            return true;
        }
    }
    return false;
}

} // namespace

int32_t korvel_ModuleRead(const CommandCall &call) {
    QueryRequest.setSubCommand(kModuleReadSubCommand);
    int32_t rc = korvel_SendPortRequest(call.port, QueryRequest);
    int32_t result = korvel_CheckStatus(rc, QueryRequest.driverStatus(), true);
    if (result != 0) {
        korvel_PrintLine("ERROR: Module is unavailable or incompatible, requested information "
                         "cannot be retrieved ");
        return result;
    }

    const int32_t length = static_cast<int32_t>(QueryRequest.u32(kLengthOffset));
    const ModuleKind &kind = korvel_ModuleKind(QueryRequest.u8(kKindOffset) != 0);
    if (!korvel_IsAcceptedLength(kind, length)) {
        // Reported, but the memory is decoded all the same.
        korvel_PrintLine("ERROR: wrong length of module's memory read");
    }
    korvel_Print("Module inserted is %s", kind.name);
    korvel_Print("\nLength of the Module read = %d bytes\n", length);
    // The reply area always holds more than either decoder reads.
    static_assert(kMemoryOffset + kQsfpDecodedBytes <= kQueryRequestSize - 4, "reply too small");
    const uint8_t *memory = QueryRequest.data() + kMemoryOffset;
    if (kind.sfp) {
        korvel_DecodeSfpModule(memory);
    } else {
        korvel_DecodeQsfpModule(memory);
    }
    return 0;
}
