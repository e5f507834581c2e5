// tests/varnel/setup/console_capture.h: runs a piece of the set-up with
// given answers on standard input and collects what it prints.
#pragma once

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "tests/support/run_program.h"

// Replaces standard input by `input` and standard output by a file in `dir`
// until finish(), which restores standard output, gives standard input
// /dev/null and returns everything printed in between.
class ConsoleCapture {
  public:
    ConsoleCapture(const fs::path &dir, const std::string &input)
        : in_(dir / "capture.in"), out_(dir / "capture.out") {
        spit(in_, input);
        if (!freopen(in_.c_str(), "r", stdin))
            ADD_FAILURE() << "cannot replace stdin";
        fflush(stdout);
        savedOut_ = dup(1);
        const int fd = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        close(fd);
    }
    std::string finish() {
        fflush(stdout);
        dup2(savedOut_, 1);
        close(savedOut_);
        if (!freopen("/dev/null", "r", stdin))
            ADD_FAILURE() << "cannot reset stdin";
        return slurp(out_);
    }

  private:
    fs::path in_, out_;
    int savedOut_ = -1;
};
