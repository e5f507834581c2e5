// bench/quiet_stdout.h: the operations print their progress lines; the
// benchmark's own report goes to the same stream, so standard output is sent
// to /dev/null while one of these lives.
#pragma once

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

struct QuietStdout {
    int saved;
    QuietStdout() {
        fflush(stdout);
        saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout() {
        fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
};
