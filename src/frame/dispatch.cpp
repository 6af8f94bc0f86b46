#include "frame/dispatch.h"

#include <string.h>

#include "channel/channel.h"
#include "frame/command_checks.h"
#include "frame/command_table.h"
#include "frame/device_table.h"
#include "frame/options.h"
#include "frame/print.h"

// What every command with options does before its own work: the required options, then
// the port of -n and its family, each with the row's message.
int32_t korvel_RunCommand(const CommandRow &command, int argc, char **argv, int32_t deviceCount) {
    const CommandBinding &binding = korvel_CommandBinding(command);
    const CommandOptions options = korvel_OptionString(command) != nullptr
                                       ? CommandOptions(argc, argv, command)
                                       : CommandOptions();
    for (const char *letter = korvel_RequiredOptions(command); *letter != '\0'; ++letter) {
        if (options.value(*letter) == nullptr) {
            if (binding.messages.missing != nullptr) {
                binding.messages.missing();
            } else {
                korvel_PrintMissingParameter();
            }
            return -1;
        }
    }
    const char *vmnic = options.value('n');
    int32_t port = -1;
    if (command.lookup == PortLookup::kRequired) {
        port = korvel_FindDevice(deviceCount, vmnic);
        if (port < 0) {
            if (binding.messages.notFound != nullptr) {
                binding.messages.notFound();
            }
            return -1;
        }
        if (!korvel_VerifyNicDriver(port, command.families)) {
            (binding.messages.unsupported != nullptr ? binding.messages.unsupported
                                                     : korvel_PrintDeviceUnsupported)(vmnic);
            return -1;
        }
    }
    const CommandCall call{command, options, deviceCount, port, vmnic};
    return binding.run(call);
}

namespace {

// What a string command's output is framed in: the envelope, around whatever it prints.
void korvel_BeginEnvelope() {
    korvel_WriteEnvelopeHead();
}

void korvel_EndEnvelope() {
    korvel_WriteEnvelopeTail();
}

constexpr OutputFrame kEnvelopeFrame = {korvel_BeginEnvelope, korvel_EndEnvelope, false};

} // namespace

int32_t korvel_Run(int argc, char **argv) {
    const CommandRow *command = argc >= 3 ? korvel_FindCommand(argv[2]) : nullptr;
    const OutputFrame &frame = command != nullptr && command->output != nullptr
                                   ? korvel_StructuredFrame()
                                   : kEnvelopeFrame;
    frame.begin();
    int32_t result = korvel_OpenChannels();
    if (result != 0) {
        // The string commands print nothing, but a script reading a structured document
        // needs to see why it holds no list.
        if (frame.reportsOpenFailure) {
            korvel_PrintLine("ERROR: Failed to initialize the tool.");
        }
    } else {
        const int32_t deviceCount = korvel_FillDeviceTable();
        if (deviceCount == 0) {
            korvel_PrintLine("ERROR: Failed to initialize the tool.");
            // An error text must not leave the run looking like a success.
            result = -1;
        } else if (command != nullptr) {
            // The command name stands where getopt expects the program name.
            result = korvel_RunCommand(*command, argc - 2, argv + 2, deviceCount);
        }
    }
    korvel_CloseChannels();
    frame.end();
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
