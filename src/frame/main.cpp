#include <stdio.h>

#include "frame/dispatch.h"

int main(int argc, char **argv) {
    int32_t result = korvel_Run(argc, argv);
    fflush(stdout);
    return korvel_ExitStatus(result);
}
