#include "frame/command_checks.h"

#include "frame/device_table.h"
#include "frame/print.h"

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
