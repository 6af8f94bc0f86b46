/*
 * Answers the management calls from file-level state. fake_SetFamily stores a signature name and
 * its ports, init succeeds for that name alone, and the invoke call writes replies into the
 * caller's buffer with a status in the last four bytes. The state lasts until the next
 * fake_SetFamily, so a test sets it before it opens the channels.
 */
#include "fake_platform.h"

#include <stdarg.h>
#include <string.h>

#include "korvel_wire.h"
#include "vmk_mgmt.h"

namespace {
std::string s_signatureName;
std::vector<FakePort> s_ports;
int s_handleToken;

void fake_PutStatus(uint8_t *buffer, uint32_t size, int32_t status) {
    memcpy(buffer + size - 4, &status, 4);
}
} // namespace

void fake_SetFamily(const std::string &signatureName, const std::vector<FakePort> &ports) {
    s_signatureName = signatureName;
    s_ports = ports;
}

extern "C" int vmk_MgmtUserInit(vmk_MgmtApiSignature *signature, uint64_t,
                                vmk_MgmtUserHandle *handle) {
    if (s_signatureName != signature->name.string) {
        return 1;
    }
    *handle = reinterpret_cast<vmk_MgmtUserHandle>(&s_handleToken);
    return 0;
}

extern "C" int vmk_MgmtUserCallbackInvokeInt(vmk_MgmtUserHandle, uint64_t, uint64_t callbackId,
                                             uint32_t numParams, ...) {
    va_list args;
    va_start(args, numParams);
    const uint8_t *deviceId = static_cast<const uint8_t *>(va_arg(args, void *));
    uint8_t *buffer = static_cast<uint8_t *>(va_arg(args, void *));
    va_end(args);
    uint32_t size = korvel_RequestSize(callbackId);
    if (size == 0) {
        return 22; // no such callback
    }
    uint32_t subCommand;
    memcpy(&subCommand, buffer, 4);
    if (callbackId == 18 && subCommand == 0) {
        buffer[4] = static_cast<uint8_t>(s_ports.size());
        for (size_t j = 0; j < s_ports.size(); ++j) {
            // Entries are 10 bytes long from offset 5, with the id in the third byte: the first
            // port's id lands at offset 7, the second's at 17.
            memset(buffer + 5 + 10 * j, 0, 10);
            buffer[7 + 10 * j] = static_cast<uint8_t>(j + 1); // device id j + 1
        }
        fake_PutStatus(buffer, size, 0);
        return 0;
    }
    // Ids start at 1, so id 3 picks s_ports[2]. Id 0 wraps to a huge index and gets status 1024
    // like an id past the last port; the call itself still returns 0.
    size_t port = deviceId[0] - 1u;
    if (port >= s_ports.size()) {
        fake_PutStatus(buffer, size, 1024);
        return 0;
    }
    if (callbackId == 17) {
        fake_PutStatus(buffer, size, s_ports[port].deviceInfoStatus);
    } else if (callbackId == 16 && subCommand == 8) {
        const std::string &name = s_ports[port].nameField;
        // At most 94 bytes are copied and no terminator is added, so what follows a shorter name
        // is whatever the caller left in the buffer.
        memcpy(buffer + 10, name.data(), name.size() < 94 ? name.size() : 94);
        fake_PutStatus(buffer, size, s_ports[port].portInfoStatus);
    }
    return 0;
}

extern "C" int vmk_MgmtUserDestroy(vmk_MgmtUserHandle) {
    return 0;
}
