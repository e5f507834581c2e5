/*
 * Starts programs with fork and execv, waits for them and returns their exit status and both
 * streams; file helpers and a fixture with a folder per test support this. One runner collects
 * output in files inside `dir`, the other reads it through pipes while the child is alive. Both
 * build the argument array before forking and give the same status codes: 125 when the child
 * cannot set itself up, 127 when execv fails, and -1 when there was no child to wait for.
 */
#include "tests/support/run_program.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef E2E_SCRATCH
#define E2E_SCRATCH "/tmp/survey-e2e-scratch"
#endif

// The words of a command line, the program's own name first.
static std::vector<std::string> argumentWords(const std::string &exe,
                                              const std::vector<std::string> &args,
                                              const std::string &argv0) {
    std::vector<std::string> words;
    words.push_back(argv0.empty() ? exe : argv0);
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

// execv's view of `words`, which must outlive it.
static std::vector<char *> argumentVector(std::vector<std::string> &words) {
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    return argv;
}

// `dir` must exist and be absolute, because the child opens the stream files after changing into
// it. Two runs at once in one `dir` would overwrite each other's files.
ProgramRun runProgram(const std::string &exe, const std::vector<std::string> &args,
                      const std::string &input, const fs::path &dir, const std::string &argv0) {
    ProgramRun run;
    const fs::path in = dir / ".stdin", out = dir / ".stdout", err = dir / ".stderr";
    spit(in, input);
    std::vector<std::string> words = argumentWords(exe, args, argv0);
    std::vector<char *> argv = argumentVector(words);

    const pid_t pid = fork();
    if (pid == 0) {
        // _exit leaves without running the parent's exit handlers or flushing its copied stdio
        // buffers a second time.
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
    // A child ended by SIGKILL (9) gives 128 + 9 = 137.
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = slurp(out);
    run.err = slurp(err);
    fs::remove(in);
    fs::remove(out);
    fs::remove(err);
    return run;
}

ProgramRun runWithFileSizeLimit(const std::string &exe, const std::vector<std::string> &args,
                                const std::string &input, const fs::path &dir,
                                uint64_t fileSizeLimit, bool killedAtLimit, int seconds,
                                const std::string &argv0) {
    ProgramRun run;
    const fs::path in = dir / ".stdin";
    spit(in, input);
    std::vector<std::string> words = argumentWords(exe, args, argv0);
    std::vector<char *> argv = argumentVector(words);
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        return run;
    const pid_t pid = fork();
    if (pid == 0) {
        // Opened before chdir, so a relative `dir` still leads to the input file.
        const int fin = open(in.c_str(), O_RDONLY);
        if (chdir(dir.c_str()) != 0 || fin < 0)
            _exit(125);
        dup2(fin, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            close(fd);
        const struct rlimit size = {fileSizeLimit, fileSizeLimit}, core = {0, 0};
        setrlimit(RLIMIT_FSIZE, &size);
        setrlimit(RLIMIT_CORE, &core);
        signal(SIGXFSZ, killedAtLimit ? SIG_DFL : SIG_IGN); // an ignored signal stays so in exec
        alarm(static_cast<unsigned>(seconds));              // and so does the alarm
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    // The parent must drop its own write ends: while one stays open the pipe does not report end
    // of file, and the loop below would not finish.
    close(outPipe[1]);
    close(errPipe[1]);
    struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string *texts[2] = {&run.out, &run.err};
    // Both pipes are drained together; otherwise a child blocked on a full error pipe would wait
    // for a parent that is itself waiting for output. `live` counts the pipes still open.
    for (int live = 2; live > 0;) {
        if (poll(fds, 2, -1) < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            // Any event counts, not just POLLIN, because a closed pipe may show up as POLLHUP
            // alone.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, static_cast<size_t>(n));
                continue;
            }
            close(fds[i].fd);
            // poll skips entries with a negative descriptor.
            fds[i].fd = -1;
            --live;
        }
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    fs::remove(in);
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
    // Parameterised tests have slashes in their names; "Sizes/Run.Works/3" becomes the single
    // folder "Sizes_Run.Works_3".
    for (char &c : name)
        if (c == '/')
            c = '_';
    dir = fs::path(E2E_SCRATCH) / name;
    // A failed run leaves its folder behind, so old files are cleared first.
    fs::remove_all(dir);
    fs::create_directories(dir);
}

void ScratchTest::TearDown() {
    if (!HasFailure())
        fs::remove_all(dir);
}
