/*
 * Finds a Chromium executable and runs it headless to turn a page on disk into a PDF. The path
 * that findChromium returns goes into printPageToPdf, and the two share no state. The print makes
 * a temporary profile folder, spawns the browser, lets waitFor poll it until it ends or time runs
 * out, and removes the folder. Exit status 0 counts as success only when the output also begins as
 * a PDF does.
 */
#include "report/print_pdf.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program; through it the child inherits our environment.
extern char **environ;

namespace report {

namespace {

namespace fs = std::filesystem;

// The error_code overload makes a missing path false instead of an exception. The file type
// matters because a directory can pass X_OK too.
bool isExecutable(const std::string &path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

bool startsAsPdf(const std::string &path) {
    FILE *in = fopen(path.c_str(), "rb");
    if (!in)
        return false;
    char head[5] = {0};
    const bool pdf =
        fread(head, 1, sizeof head, in) == sizeof head && memcmp(head, "%PDF-", 5) == 0;
    fclose(in);
    return pdf;
}

// Waits for `child` at most `seconds`, then ends it; its exit status, or -1.
int waitFor(pid_t child, int seconds) {
    // A steady clock, so that setting the system time neither shortens nor stretches the wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        int status = 0;
        // With WNOHANG the call gives 0 while the child runs, which leads on to the deadline check
        // and the sleep.
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0)
            return -1;
        if (std::chrono::steady_clock::now() > until) {
            kill(child, SIGKILL);
            // Collects the killed child, which would otherwise stay behind as a zombie.
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace

std::string findChromium() {
    // A set variable decides alone: if it names no executable file, PATH is not searched.
    if (const char *given = getenv("SURVEY_CHROMIUM"))
        return isExecutable(given) ? given : "";
    const char *path = getenv("PATH");
    const std::string dirs = path ? path : "";
    // The name is the outer loop, so `chromium` in a late folder wins over `chromium-browser` in
    // an early one.
    for (const char *name : {"chromium", "chromium-browser"}) {
        size_t start = 0;
        // `<=` also visits the empty entry after a trailing colon: "/bin:" gives "/bin", then ".".
        // An empty entry means the current folder.
        while (start <= dirs.size()) {
            size_t end = dirs.find(':', start);
            if (end == std::string::npos)
                end = dirs.size();
            const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
            const std::string candidate = (fs::path(dir) / name).string();
            if (isExecutable(candidate))
                return candidate;
            start = end + 1;
        }
    }
    return "";
}

bool printPageToPdf(const std::string &chromium, const std::string &html, const std::string &pdf,
                    std::string &message) {
    std::error_code error;
    const fs::path page = fs::absolute(html, error);
    // mkdtemp replaces the X's in place, so `profile` then holds the real folder name.
    std::string profile = (fs::temp_directory_path(error) / "survey_report_pdf_XXXXXX").string();
    if (!mkdtemp(profile.data())) {
        message = "cannot make a profile folder for Chromium: " + std::string(strerror(errno));
        return false;
    }
    // Without this, a PDF from an earlier run could pass the check at the end.
    fs::remove(pdf, error);
    // Chromium runs as root only without its sandbox; the page is our own,
    // opened from disk, and nothing is fetched.
    std::vector<std::string> args = {chromium,
                                     "--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--no-pdf-header-footer",
                                     "--user-data-dir=" + profile,
                                     "--print-to-pdf=" + fs::absolute(pdf, error).string(),
                                     "file://" + page.string()};
    // Holds pointers into the strings of `args`, which must stay unchanged until the spawn has
    // returned.
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Chromium talks a lot on its streams; none of it is ours to show.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, chromium.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = -1;
    if (spawned == 0)
        status = waitFor(child, 120);
    fs::remove_all(profile, error);
    if (spawned != 0) {
        // posix_spawn returns its error number, so errno is not consulted.
        message = "Chromium (" + chromium + ") could not be started: " + strerror(spawned);
        return false;
    }
    if (status != 0 || !startsAsPdf(pdf)) {
        fs::remove(pdf, error);
        message = "Chromium (" + chromium + ") " +
                  (status < 0    ? std::string("did not finish within two minutes or was ended")
                   : status != 0 ? "failed with status " + std::to_string(status)
                                 : std::string("wrote no PDF"));
        return false;
    }
    return true;
}

} // namespace report
