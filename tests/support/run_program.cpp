#include "tests/support/run_program.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#ifndef E2E_SCRATCH
#define E2E_SCRATCH "/tmp/survey-e2e-scratch"
#endif

ProgramRun runProgram(const std::string &exe, const std::vector<std::string> &args,
                      const std::string &input, const fs::path &dir, const std::string &argv0) {
    ProgramRun run;
    const fs::path in = dir / ".stdin", out = dir / ".stdout", err = dir / ".stderr";
    spit(in, input);
    std::vector<std::string> words;
    words.push_back(argv0.empty() ? exe : argv0);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(125);
        const int fin = open(in.c_str(), O_RDONLY);
        const int fout = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int ferr = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fin < 0 || fout < 0 || ferr < 0)
            _exit(125);
        dup2(fin, 0);
        dup2(fout, 1);
        dup2(ferr, 2);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = slurp(out);
    run.err = slurp(err);
    fs::remove(in);
    fs::remove(out);
    fs::remove(err);
    return run;
}

std::string slurp(const fs::path &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void spit(const fs::path &path, const std::string &content) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << content;
}

void ScratchTest::SetUp() {
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char &c : name)
        if (c == '/')
            c = '_';
    dir = fs::path(E2E_SCRATCH) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
}

void ScratchTest::TearDown() {
    if (!HasFailure())
        fs::remove_all(dir);
}
