// The baseline of the benchmark: a process with the same platform library loaded (linked in
// without being called) that only prints the envelope, so that what the benchmark shows
// beyond it is the tool's own work.
#include <stdio.h>

int main() {
    fputs("<?xml version=\"1.0\"?><output xmlns:esxcli=\"acme\">\n<string>\n</string>\n"
          "</output>\n",
          stdout);
    return 0;
}
