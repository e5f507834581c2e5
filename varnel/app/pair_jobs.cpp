/*
 * Splits the pair work of a survey into jobs that separate processes can run, and collects their
 * results again. The listing, the single job and the gather each derive the job list anew from the
 * loaded run, so a job number means the same pair only while the database and settings stay the
 * same. A job writes its output together with a stamp of the inputs it used; the gather builds the
 * stamp it expects from the present inputs and takes a result only when the two agree. The caller
 * gets the outputs of all jobs or none. Two helpers point standard output at /dev/null and back,
 * so that a listing can be printed without the lines of loading.
 */
#include "varnel/app/pair_jobs.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

#include "pointfiles/content_hash.h"
#include "pointfiles/files.h"
#include "pointfiles/output_file.h"
#include "varnel/app/pair_result_file.h"
#include "varnel/setup/console_text.h"

namespace varnel {

namespace {

void msgNoSuchPairJob(uint32_t job, uint32_t jobs) {
    fprintf(stderr,
            "varnel: --pair %" PRIu32 ": the survey has %" PRIu32
            " pair jobs (--list-pairs lists them)\n",
            job, jobs);
}

void msgPairResultWritten(uint32_t job, int32_t pidA, int32_t pidB, const std::string &path) {
    printf("varnel: pair job %" PRIu32 " (scans %i and %i) written to %s\n", job, pidA, pidB,
           path.c_str());
}

void msgPairResultNotWritten(uint32_t job, const std::string &path, int error) {
    fprintf(stderr, "varnel: pair job %" PRIu32 ": %s could not be written\n", job, path.c_str());
    // An error of 0 means that no cause was recorded; EIO stands in, so that the line never reads
    // as success.
    fprintf(stderr, "%s: %s\n", path.c_str(), strerror(error != 0 ? error : EIO));
}

void msgPairFolderIsLink(uint32_t job, const std::string &dir) {
    fprintf(
        stderr,
        "varnel: pair job %" PRIu32
        ": cannot write into %s: it is a symbolic link (pair results go only into a folder of their own)\n",
        job, dir.c_str());
}

void msgDatabaseNotDigested(const std::string &path) {
    fprintf(stderr, "varnel: %s could not be read for its digest\n", path.c_str());
}

void msgPairResultRefused(const std::string &path, const std::string &why) {
    fprintf(stderr, "varnel: pair result %s %s\n", path.c_str(), why.c_str());
}

void msgPairResultsRefused(uint32_t refused, uint32_t jobs) {
    fprintf(stderr, "varnel: %" PRIu32 " of %" PRIu32 " pair results refused: nothing written\n",
            refused, jobs);
}

// The pair jobs of `run`, in job order.
std::vector<PairStep> pairJobs(const RunState &run) {
    // Steps outside the window are dropped and the order of the rest is kept; the single job and
    // the gather both index this list by position.
    std::vector<PairStep> jobs;
    for (const PairStep &step : pairSteps(run))
        if (step.inWindow)
            jobs.push_back(step);
    return jobs;
}

// A result file holds a pair's lines and row: far below this, whatever MAXITER.
constexpr uint64_t kLargestPairResult = uint64_t(1) << 30;

// Reads the whole result file `path` into `text`. Returns null when read,
// else why it is refused: only a regular file of a sensible size is read, so
// that a fifo never hangs the gather and /dev/zero is never read.
const char *readPairResult(const std::string &path, std::string &text) {
    FILE *in = pointfiles::openInputFile(path.c_str(), "rb");
    if (!in) {
        // The open has already failed here; the kind of file only chooses the wording of the
        // refusal.
        switch (pointfiles::fileKindOf(path.c_str())) {
        case pointfiles::FileKind::Missing:
            return "is missing";
        case pointfiles::FileKind::Regular:
            return "could not be read";
        case pointfiles::FileKind::Folder:
            return "is a folder, not a regular file";
        default:
            return "is a fifo, device or socket, not a regular file";
        }
    }
    uint64_t size = 0;
    const bool sized = pointfiles::fileSize(in, size);
    // Tested before the buffer is allocated, so an oversized file costs no memory. A file of
    // exactly 1073741824 bytes still passes.
    if (sized && size > kLargestPairResult) {
        fclose(in);
        return "is too large to be a pair result";
    }
    text.assign(sized ? size : 0, '\0');
    const size_t got = sized ? fread(&text[0], 1, text.size(), in) : 0;
    // A file that shrank after it was measured gives a short read and is refused. An empty file
    // counts as read and is left to the parser.
    const bool whole = sized && got == text.size() && !ferror(in);
    fclose(in);
    return whole ? nullptr : "could not be read";
}

// Why a result file that parsed is not this run's, or empty when it is.
std::string foreignReason(const PairResultStamp &found, const PairResultStamp &expected) {
    // The first difference found gives the reason, so the order of the tests decides what the user
    // is told.
    if (found.version != expected.version)
        return "is foreign: made by another version of varnel";
    if (found.mode != expected.mode)
        return "is foreign: made for another run mode";
    if (found.settings != expected.settings)
        return "is foreign: made with other settings";
    if (found.job != expected.job || found.pidA != expected.pidA || found.pidB != expected.pidB ||
        found.fileA != expected.fileA || found.fileB != expected.fileB)
        return "is foreign: made for another pair";
    // The pair's own inputs before the whole database, so that the refusal names what changed.
    for (const auto &[pid, file, sizeFound, sizeNow, hashFound, hashNow] :
         {std::tuple(found.pidA, found.fileA, found.sizeA, expected.sizeA, found.pointsA,
                     expected.pointsA),
          std::tuple(found.pidB, found.fileB, found.sizeB, expected.sizeB, found.pointsB,
                     expected.pointsB)})
        if (sizeFound != sizeNow || hashFound != hashNow)
            return "(scans " + std::to_string(found.pidA) + " and " + std::to_string(found.pidB) +
                   ") is stale: scan " + std::to_string(pid) + "'s point file " + file +
                   " has changed since the pair job read it";
    // Tested before the digest of the whole database, which an edit of these rows changes too; the
    // other way round, the vaguer reason would hide this one.
    if (found.rows != expected.rows)
        return "(scans " + std::to_string(found.pidA) + " and " + std::to_string(found.pidB) +
               ") is stale: their rows of the scan database have changed since the pair job ran";
    // Reached when the pair's own rows agree, so even an edit that concerns other scans only makes
    // the result foreign.
    if (found.database != expected.database)
        return "is foreign: made for another scan database";
    return std::string();
}

} // namespace

void printPairJobs(const RunState &run) {
    for (const PairStep &step : pairJobs(run)) {
        // Rounded up to whole MiB: 1048576 bytes give 1 and 1048577 give 2. A size of 0 is printed
        // as 1.
        const uint64_t mib = (step.bytes + 1048575) / 1048576;
        printf("%" PRIu32 "\t%i\t%i\t%s\t%s\t%" PRIu64 "\n", step.job, run.scans[step.i].PID,
               run.scans[step.k].PID, run.scans[step.i].bovFileName.c_str(),
               run.scans[step.k].bovFileName.c_str(), mib > 0 ? mib : 1);
    }
    fflush(stdout);
}

// Returns the exit status of the process: 2 for a job number beyond the list, 1 when an input or
// the result file fails, 0 once the result is written.
int runOnePairJob(const RunState &run, int32_t mode, uint32_t job, const std::string &dir,
                  const std::string &databasePath) {
    const std::vector<PairStep> jobs = pairJobs(run);
    if (job > jobs.size()) {
        msgNoSuchPairJob(job, static_cast<uint32_t>(jobs.size()));
        return 2;
    }
    // Taken before the pair is computed, so that an unreadable database stops the job before the
    // long work.
    const std::string digest = sha256OfFile(databasePath);
    if (digest.empty()) {
        msgDatabaseNotDigested(databasePath);
        return 1;
    }
    // Jobs are numbered from 1: job 3 is jobs[2].
    const PairStep &step = jobs[job - 1];
    PairOutput output = runPairJob(run, step, mode == 1);
    // The two point file hashes come from the output of the job itself, not from a second look at
    // the files here.
    const PairResultStamp stamp =
        stampOfPairJob(run, step, mode, digest, SURVEY_VERSION, output.hashA, output.hashB);
    const std::string text = formatPairResult(stamp, output);
    printConsoleText(output.console);
    // Many jobs may make it at once: one wins, the others find it. No one else may write there:
    // whoever can write the results can make the gather take anything.
    mkdir(dir.c_str(), 0755);
    // Never through a link to a folder elsewhere.
    struct stat st;
    // The result of mkdir is not looked at: the folder often exists already, and one that could
    // not be made shows as a failed write below. lstat looks at the link itself, where stat would
    // report the folder behind it.
    if (lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        msgPairFolderIsLink(job, dir);
        return 1;
    }
    const std::string path = pairResultPath(dir, job);
    int error = 0;
    if (pointfiles::writeWholeFile(
            path, "wb",
            [&](FILE *out) { return fwrite(text.data(), 1, text.size(), out) == text.size(); },
            error) != pointfiles::FileStatus::Done) {
        msgPairResultNotWritten(job, path, error);
        return 1;
    }
    msgPairResultWritten(job, stamp.pidA, stamp.pidB, path);
    return 0;
}

bool gatherPairResults(const RunState &run, int32_t mode, const std::string &dir,
                       const std::string &databasePath, std::vector<PairOutput> &outputs,
                       std::vector<std::string> &files) {
    const std::vector<PairStep> jobs = pairJobs(run);
    const std::string digest = sha256OfFile(databasePath);
    if (digest.empty()) {
        msgDatabaseNotDigested(databasePath);
        return false;
    }
    // Sized up front so that outputs[j] belongs to jobs[j] whatever happens to the results before
    // it.
    outputs.assign(jobs.size(), PairOutput{});
    files.clear();
    std::vector<std::string> hashes(run.scans.size()); // by scan, once asked for; "-": unread
    const auto hashOf = [&](uint32_t scan) -> const std::string & {
        // A scan usually takes part in several pairs: with 4 scans and 6 pairs this reads 4 files
        // instead of 12. The vector never grows, so the references handed out for both scans of a
        // pair stay valid together.
        if (hashes[scan].empty()) {
            hashes[scan] = pointfiles::contentHashOfFile(run.scans[scan].bovFileName.c_str());
            if (hashes[scan].empty())
                hashes[scan] = "-";
        }
        return hashes[scan];
    };
    uint32_t refused = 0;
    // Goes on after a refusal, so that one gather names every result that has to be made again.
    for (size_t j = 0; j < jobs.size(); ++j) {
        const std::string path = pairResultPath(dir, jobs[j].job);
        files.push_back(path);
        std::string text;
        const char *unread = readPairResult(path, text);
        // An empty reason means accepted so far; each later test runs only while it is still
        // empty, so the first reason stands.
        std::string why = unread ? unread : "";
        PairResultStamp found;
        // Looked for before parsing, since a result of the old form would otherwise be reported as
        // damaged.
        if (why.empty() &&
            text.compare(0, strlen(kOldPairResultFirstLine), kOldPairResultFirstLine) == 0)
            why = "is from an older varnel that did not hash its inputs: run its pair job again";
        else if (why.empty() && !parsePairResult(text, found, outputs[j]))
            why = "is damaged";
        // The point files are hashed again here, each once: their sizes tell nothing of their
        // bytes.
        if (why.empty())
            why = foreignReason(found, stampOfPairJob(run, jobs[j], mode, digest, SURVEY_VERSION,
                                                      hashOf(jobs[j].i), hashOf(jobs[j].k)));
        if (why.empty())
            continue;
        msgPairResultRefused(path, why);
        ++refused;
    }
    if (refused == 0)
        return true;
    msgPairResultsRefused(refused, static_cast<uint32_t>(jobs.size()));
    // Results already accepted are dropped as well, so that no caller goes on with part of the
    // pairs.
    outputs.clear();
    return false;
}

int silenceStdout() {
    // Text still buffered belongs to the real output; unflushed, it would end up in /dev/null.
    fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    // If either descriptor is missing, standard output stays as it was, and the -1 tells
    // restoreStdout that there is nothing to undo.
    if (saved < 0 || null < 0) {
        if (saved >= 0)
            close(saved);
        if (null >= 0)
            close(null);
        return -1;
    }
    dup2(null, STDOUT_FILENO);
    close(null);
    return saved;
}

void restoreStdout(int saved) {
    if (saved < 0)
        return;
    // Flushed while the descriptor still points at /dev/null; later, the text held back would
    // appear ahead of the listing.
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
}

} // namespace varnel
