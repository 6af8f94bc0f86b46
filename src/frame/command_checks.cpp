/*
 * Looks up ports by name, checks their driver family and reports failures for commands that work
 * on one port, and walks the device table for commands that list several, calling back for
 * accepted rows inside one structure list.
 */
#include "frame/command_checks.h"

#include "frame/command_table.h"
#include "frame/device_table.h"
#include "frame/print.h"
#include "frame/structure_output.h"

void korvel_PrintMissingParameter() {
    korvel_PrintLine("ERROR: Missing parameter input");
}

void korvel_PrintDeviceUnsupported(const char *vmnic) {
    korvel_Print("ERROR: Device %s is not supported!\n", vmnic);
}

int32_t korvel_FindCommandPort(const char *vmnic, int32_t deviceCount, FamilySet accepted,
                               void (*printUnsupported)(const char *vmnic)) {
    int32_t row = korvel_FindDevice(deviceCount, vmnic);
    if (row < 0) {
        return -1;
    }
    if (!korvel_VerifyNicDriver(row, accepted)) {
        printUnsupported(vmnic);
        return -1;
    }
    return row;
}

int32_t korvel_ListPorts(const CommandCall &call, void (*listPort)(int32_t row)) {
    int32_t only = -1;
    if (call.vmnic != nullptr) {
        only = korvel_FindDevice(call.deviceCount, call.vmnic);
        if (only < 0) {
            return -1;
        }
    }
    // Begun only after the lookup, so an unknown name returns -1 with no list opened.
    korvel_BeginStructureList();
    for (int32_t row = 0; row < call.deviceCount && row < kDeviceTableRows; ++row) {
        // A named port of another family is skipped without a message, and the result is still 0.
        if ((only < 0 || row == only) && korvel_VerifyNicDriver(row, call.command.families)) {
            listPort(row);
        }
    }
    korvel_EndStructureList();
    return 0;
}
