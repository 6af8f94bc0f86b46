// Preloaded into the tool by the tests: sleep() returns at once, so that the reset wait does
// not take its seconds, and every call is appended as {"call":"sleep","seconds":N} to the
// record file of the scripted platform (KORVEL_RECORD), between the management calls around it.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

extern "C" __attribute__((visibility("default"))) unsigned int sleep(unsigned int seconds) {
    const char *path = getenv("KORVEL_RECORD");
    if (path == nullptr) {
        return 0;
    }
    char line[64];
    int length = snprintf(line, sizeof line, "{\"call\":\"sleep\",\"seconds\":%u}\n", seconds);
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ssize_t ignored = write(fd, line, static_cast<size_t>(length));
        (void)ignored;
        close(fd);
    }
    return 0;
}
