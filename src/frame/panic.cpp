// The fatal-error routine that the host's userworld library expects the program to define.
#include "vmk_mgmt.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

extern "C" void Panic(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vfprintf(stderr, fmt, args);
    va_end(args);
    exit(-1);
}
