#include <stdio.h>

#include "frame/dispatch.h"

int main(int argc, char **argv) {
    int32_t result = korvel_Run(argc, argv);
    // esxcli gets no document when it could not be written: that must not read as success.
    if (fflush(stdout) != 0 || ferror(stdout)) {
        return 1;
    }
    return korvel_ExitStatus(result);
}
