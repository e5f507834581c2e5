/*
 * Formats the exports' console lines and carries each scan's result to the run's tally. Lines
 * about one scan are appended to a string, while those about the whole run are printed at once. A
 * scan's job collects its text and counts through readScanForExport and reportOutput without
 * touching the tally; emitScanExport then prints and adds them, one job after another in scan
 * order.
 */
#include "varnel/export/export_messages.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "pointfiles/bov.h"
#include "varnel/setup/console_text.h"

namespace varnel {

void msgWritingMatrices(int32_t scans) {
    printf("Writing Transform Matricies for %" PRIi32 " scans....\n", scans);
}

void msgPreparingExport() { printf("Preparing data for export.... \n"); }

void msgMergedOffset(double x, double y, double z) {
    printf("OFfset = X: %lf Y: %lf Z: %lf\n", x, y, z);
}

void msgLoadedPoints(std::string &out, uint32_t count) {
    appendf(out, "Loaded %" PRIu32 " points\n", count);
}

void msgNoScansToMerge() {
    printf("The scan database holds no scans: no merged BOV file is written.\n");
}

void msgWritingTargets(int32_t scans) {
    printf("Writing ArtificialTargets for %" PRIi32 " scans....\n", scans);
}

void msgOutputNotOpened(std::string &err, const char *path) {
    appendf(err, "Unable to open file: %s\n", path);
}

void msgOutputNotWritten(std::string &err, const char *path) {
    appendf(err, "Unable to write file: %s\n", path);
}

void msgPartialKept(const char *path, const char *partial) {
    fprintf(stderr, "%s is left as it was; the whole records written are kept in %s\n", path,
            partial);
}

void reportOutput(std::string &err, const Outcome &outcome) {
    if (outcome.kind == Outcome::NotOpened)
        msgOutputNotOpened(err, outcome.path.c_str());
    else if (outcome.kind == Outcome::NotWritten)
        msgOutputNotWritten(err, outcome.path.c_str());
    else
        return;
    // Reached only after a failure line, so a finished output adds no text at all.
    appendReason(err, outcome.path.c_str(), outcome.error);
}

void reportOutput(ScanExportJob &job, const Outcome &outcome) {
    ++job.files;
    // A failed file counts in both fields: one good and one failed output give files 2,
    // failedFiles 1.
    job.failedFiles += outcome.ok() ? 0 : 1;
    reportOutput(job.console.err, outcome);
}

uint32_t readScanForExport(const std::string &bovFileName, std::vector<BovPoint> &points,
                           ScanExportJob &job) {
    // The job may already hold error lines, so growth of the text marks a failed read, not text
    // being present.
    const size_t before = job.console.err.size();
    // Cleared so that an error left by an earlier call is not given as this read's reason.
    errno = 0;
    const uint32_t count = pointfiles::readBovFile(bovFileName.c_str(), points, job.console.err);
    // Saved before the string work below, which may change errno.
    const int error = errno;
    // The reader names a file it could not read, and only such a file.
    if (job.console.err.size() > before) {
        job.unread = true;
        appendReason(job.console.err, bovFileName.c_str(), error);
    }
    return count;
}

void emitScanExport(ScanExportJob &job, ExportTally &tally) {
    printConsoleText(job.console);
    tally.files += job.files;
    tally.failedFiles += job.failedFiles;
    // Adds at most 1 per scan, however many files its job wrote.
    tally.unreadScans += job.unread ? 1 : 0;
}

// The limit is the largest 32-bit integer in millimetres, 2147483647, cut to whole metres.
void msgBeyondLasRange(std::string &err, const char *path) {
    appendf(err,
            "A point lies more than 2147483 m from the export offset: %s is not written (LAS "
            "stores millimetres as 32-bit integers).\n",
            path);
}

void msgPidBeyondLas(int32_t pid) {
    printf("PID %" PRIi32 " does not fit a LAS point source ID (0 to 65535): set LASEXPORT 0 or "
           "renumber the scans. No export is written.\n",
           pid);
}

void msgUnknownEpsg(int32_t code) {
    printf("EPSG %" PRIi32 " is no coordinate reference system that PROJ knows: check the code, "
           "or set EPSG 0 for none. No export is written.\n",
           code);
}

} // namespace varnel
