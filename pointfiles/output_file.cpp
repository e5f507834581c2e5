#include "pointfiles/output_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pointfiles {

namespace {

// Symbolic links followed before a name counts as a loop, as the kernel does.
constexpr int kMaxLinkHops = 40;

// Follows the symbolic links of `path` to the name a rename must replace: a
// file, a folder, a device or nothing at all. Returns false (errno ELOOP)
// when the links never end; a link that cannot be read stands for itself.
bool followLinks(const std::string &path, std::string &target) {
    target = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st;
        if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        char next[PATH_MAX];
        const ssize_t n = readlink(target.c_str(), next, sizeof next - 1);
        if (n <= 0)
            return true;
        next[n] = '\0';
        const size_t slash = target.rfind('/');
        if (next[0] == '/' || slash == std::string::npos)
            target = next;
        else
            target = target.substr(0, slash + 1) + next;
    }
    errno = ELOOP;
    return false;
}

bool isInput(const std::string &output, const struct stat *input) {
    struct stat st;
    return input && stat(output.c_str(), &st) == 0 && st.st_dev == input->st_dev &&
           st.st_ino == input->st_ino;
}

// Creates a temporary file beside `finalPath` that no one else uses, with the
// permissions of `old` when it replaces a file and 0666 less the umask
// otherwise. Returns the descriptor, or -1 with errno.
int createTemporary(const std::string &finalPath, const struct stat *old, std::string &tempPath) {
    const std::string pid = std::to_string(getpid());
    const size_t slash = finalPath.rfind('/');
    const std::string folder = finalPath.substr(0, slash == std::string::npos ? 0 : slash + 1);
    // The second stem serves a final name so near the length limit that the first is too long.
    for (const std::string &stem : {finalPath + ".tmp" + pid, folder + ".output" + pid + ".tmp"}) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            tempPath = attempt == 0 ? stem : stem + "." + std::to_string(attempt);
            const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno == EEXIST) // left by a killed run of the same process id
                continue;
            if (fd < 0 && errno == ENAMETOOLONG)
                break;
            if (fd >= 0 && old)
                fchmod(fd, old->st_mode & 07777); // best effort, as an owner's mode may not be ours
            return fd;
        }
    }
    return -1;
}

OutputFile openUnlessInput(const char *output, const struct stat *input, const char *mode) {
    OutputFile made;
    if (!followLinks(output, made.finalPath)) {
        made.error = errno;
        return made;
    }
    if (isInput(made.finalPath, input)) {
        made.status = FileStatus::IsInput;
        return made;
    }
    struct stat st;
    const bool exists = stat(made.finalPath.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        made.error = EISDIR;
        return made;
    }
    if (exists && !S_ISREG(st.st_mode)) { // a device: nothing to replace, written as it is
        made.file = fopen(made.finalPath.c_str(), mode);
    } else {
        const int fd = createTemporary(made.finalPath, exists ? &st : nullptr, made.tempPath);
        made.file = fd < 0 ? nullptr : fdopen(fd, mode);
        if (fd >= 0 && !made.file) {
            const int error = errno;
            close(fd);
            unlink(made.tempPath.c_str());
            errno = error;
        }
    }
    if (!made.file) {
        made.error = errno;
        made.tempPath.clear();
        return made;
    }
    made.status = FileStatus::Done;
    return made;
}

// Flushes and syncs the open output; false with errno on the first failure.
bool flushAndSync(FILE *f, bool sync) {
    if (fflush(f) != 0 || ferror(f)) {
        if (errno == 0)
            errno = EIO;
        return false;
    }
    return !sync || fsync(fileno(f)) == 0;
}

} // namespace

OutputFile openOutputFile(const char *output, const char *input, const char *mode) {
    struct stat st;
    return openUnlessInput(output, input && stat(input, &st) == 0 ? &st : nullptr, mode);
}

OutputFile openOutputFile(const char *output, FILE *input, const char *mode) {
    struct stat st;
    return openUnlessInput(output, input && fstat(fileno(input), &st) == 0 ? &st : nullptr, mode);
}

OutputFile openOutputFile(const char *output, const char *mode) {
    return openUnlessInput(output, nullptr, mode);
}

#ifdef SURVEY_TEST_HOOKS
// Test builds only: SURVEY_KILL_BEFORE_RENAME=N kills the process, as a
// power cut or a kill -9 would, just before its Nth rename of an output.
static void killBeforeRenameWhenAsked() {
    static int renames = 0;
    const char *at = getenv("SURVEY_KILL_BEFORE_RENAME");
    if (at && ++renames == atoi(at))
        kill(getpid(), SIGKILL);
}
#else
static void killBeforeRenameWhenAsked() {}
#endif

bool commitOutputFile(OutputFile &out) {
    if (!out.file)
        return false;
    errno = 0;
    bool ok = flushAndSync(out.file, !out.tempPath.empty());
    int error = errno;
    if (fclose(out.file) != 0 && ok) {
        ok = false;
        error = errno;
    }
    out.file = nullptr;
    if (ok && !out.tempPath.empty())
        killBeforeRenameWhenAsked();
    if (ok && !out.tempPath.empty() && rename(out.tempPath.c_str(), out.finalPath.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok && !out.tempPath.empty())
        unlink(out.tempPath.c_str());
    out.tempPath.clear();
    out.error = ok ? 0 : error;
    errno = error;
    return ok;
}

bool syncOutputFile(OutputFile &out) {
    if (!out.file)
        return false;
    errno = 0;
    if (flushAndSync(out.file, !out.tempPath.empty()))
        return true;
    out.error = errno;
    return false;
}

void discardOutputFile(OutputFile &out) {
    if (!out.file)
        return;
    const int error = errno; // the caller's reason survives the clean-up
    fclose(out.file);
    out.file = nullptr;
    if (!out.tempPath.empty())
        unlink(out.tempPath.c_str());
    out.tempPath.clear();
    errno = error;
}

FileStatus writeWholeFile(const std::string &path, const char *mode,
                          const std::function<bool(FILE *)> &body, int &error) {
    OutputFile out = openOutputFile(path.c_str(), mode);
    error = out.error;
    if (!out.file)
        return FileStatus::NotCreated;
    errno = 0;
    if (!body(out.file)) {
        error = errno != 0 ? errno : EIO;
        discardOutputFile(out);
        return FileStatus::NotWritten;
    }
    if (!commitOutputFile(out)) {
        error = out.error;
        return FileStatus::NotWritten;
    }
    return FileStatus::Done;
}

std::string partialNameFor(const std::string &finalPath) { return finalPath + ".partial"; }

std::string keepPartialOutput(OutputFile &out, uint64_t recordSize) {
    if (!out.file)
        return "";
    const int error = errno;
    const std::string temp = out.tempPath;
    fflush(out.file); // what it keeps of the records; a full disk may keep less
    fclose(out.file);
    out.file = nullptr;
    out.tempPath.clear();
    std::string kept;
    struct stat st;
    if (!temp.empty() && recordSize > 0 && stat(temp.c_str(), &st) == 0) {
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        const std::string partial = partialNameFor(out.finalPath);
        if (truncate(temp.c_str(), static_cast<off_t>(size - size % recordSize)) == 0 &&
            rename(temp.c_str(), partial.c_str()) == 0)
            kept = partial;
    }
    if (kept.empty() && !temp.empty())
        unlink(temp.c_str());
    errno = error;
    return kept;
}

} // namespace pointfiles
