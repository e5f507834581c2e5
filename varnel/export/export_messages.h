// varnel/export/export_messages.h: every line the exports print, each with
// its exact format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "varnel/export/exports.h"
#include "varnel/setup/console_text.h"
#include "varnel/setup/outcome.h"
#include "varnel/setup/point_records.h"

namespace varnel {

void msgWritingMatrices(int32_t scans);
void msgPreparingExport();
void msgMergedOffset(double x, double y, double z);
void msgLoadedPoints(std::string &out, uint32_t count);
void msgNoScansToMerge();
void msgWritingTargets(int32_t scans);

// A per-scan output that could not be created ("Unable to open file: %s\n")
// or written in full ("Unable to write file: %s\n"), for standard error; the
// export goes on with the next scan. Appended to `err`, since scans exported
// side by side print in scan order.
void msgOutputNotOpened(std::string &err, const char *path);
void msgOutputNotWritten(std::string &err, const char *path);

// A per-scan job's console lines and what it left undone, handed on in scan order.
struct ScanExportJob {
    ConsoleText console;
    uint32_t files = 0, failedFiles = 0;
    bool unread = false; // the scan's point file could not be read
};

// The line of `outcome` as above (nothing when it is done), with the reason
// line after it in a run of --mode (appendReason).
void reportOutput(std::string &err, const Outcome &outcome);
// As reportOutput, counting the file and its failure in `job`.
void reportOutput(ScanExportJob &job, const Outcome &outcome);

// Reads the scan's point file for an export job, with the reader's line (and
// the reason line of --mode) when it cannot be read, which marks the job
// unread. Returns the number of records read.
uint32_t readScanForExport(const std::string &bovFileName, std::vector<BovPoint> &points,
                           ScanExportJob &job);

// Prints a job's lines and adds its counts to `tally`.
void emitScanExport(ScanExportJob &job, ExportTally &tally);

// On stderr: the merged file `path` failed and is left as it was; the whole
// records written are kept in `partial`.
void msgPartialKept(const char *path, const char *partial);

// The exchange exports (LAS, PLY). A scan's LAS file is not written when a
// point lies beyond what its 32-bit millimetre integers reach from the export
// offset; appended to `err`.
void msgBeyondLasRange(std::string &err, const char *path);
// Refusals before any export starts, on standard output.
void msgPidBeyondLas(int32_t pid);
void msgUnknownEpsg(int32_t code);

} // namespace varnel
