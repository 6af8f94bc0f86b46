/* Allocates three times from its own code and frees once; the C library's own allocation
   in fopen is not the program's. */
#include <stdio.h>
#include <stdlib.h>

int main(void) {
    void *a = malloc(10);
    void *b = calloc(2, 8);
    a = realloc(a, 100);
    free(a);
    FILE *f = fopen("/proc/self/stat", "r");
    if (f != NULL) {
        fclose(f);
    }
    (void)b; /* left for the process end */
    return 0;
}
