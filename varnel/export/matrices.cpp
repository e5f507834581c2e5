// The scans' matrix files: one "_sop.dat" per scan with its 4x4 pose.
#include "varnel/export/exports.h"

#include <cstdio>

#include "varnel/export/export_files.h"
#include "varnel/export/export_messages.h"
#include "varnel/setup/console_text.h"
#include "varnel/setup/in_order.h"
#include "varnel/setup/whole_output.h"

namespace varnel {

// Writes the four rows of `pose`, each element as "%.10lf " and each row
// ended by "\n". Returns false when a write fails.
static bool writeMatrixRows(FILE *out, const PoseMatrix &pose) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            if (fprintf(out, "%.10lf ", pose.m[r][c]) < 0)
                return false;
        if (fputc('\n', out) == EOF)
            return false;
    }
    return true;
}

void writeScanMatrices(const RunState &run, const Vec3 &offset, ExportTally &tally) {
    msgWritingMatrices(scanCount(run.scans));
    // Each scan writes its own file; the lines of failures come in scan order.
    runInOrder<ScanExportJob>(
        run.scans.size(), run.settings.workers, run.settings.memoryBudget,
        [](size_t) { return uint64_t{0}; },
        [&](size_t s) {
            ScanExportJob job;
            const ScanRecord &scan = run.scans[s];
            const std::string name = exportName(scan.bovFileName, run.names.exportPart, "_sop.dat");
            const PoseMatrix pose = exportPose(scan, offset);
            reportOutput(job, writeWholeOutput(name, "w", [&](FILE *out) {
                             return writeMatrixRows(out, pose);
                         }));
            return job;
        },
        [&](size_t, ScanExportJob job) {
            emitScanExport(job, tally);
            return true;
        });
}

} // namespace varnel
