/* Allocates three blocks from its own code (one by strdup), grows one and frees it; the C library's own allocation
   in fopen is not the program's. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(void) {
    void *a = malloc(10);
    void *b = calloc(2, 8);
    char *c = strdup("0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz_");
    a = realloc(a, 100);
    free(a);
    FILE *f = fopen("/proc/self/stat", "r");
    if (f != NULL) {
        fclose(f);
    }
    (void)b; /* left for the process end, with c */
    (void)c;
    return 0;
}
