// The geo-referenced text clouds: one "_adj.txt" per scan in full survey
// coordinates.
#include "varnel/export/exports.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "pointfiles/bov.h"
#include "varnel/export/e57_export.h"
#include "varnel/export/exchange_clouds.h"
#include "varnel/export/export_files.h"
#include "varnel/export/export_messages.h"
#include "varnel/export/moved_chunk.h"
#include "varnel/geometry/transform.h"
#include "varnel/setup/console_text.h"
#include "varnel/setup/in_order.h"
#include "varnel/setup/whole_output.h"

namespace varnel {

// Writes the header line and one "%lf %lf %lf" line per point of `points`
// moved by `pose`. Returns false when a write fails.
static bool writeMovedPoints(FILE *out, const std::vector<BovPoint> &points,
                             const PoseMatrix &pose) {
    if (fputs("#X,Y,Z\n", out) == EOF)
        return false;
    GridPoint moved[kMovedChunk];
    for (size_t first = 0; first < points.size(); first += kMovedChunk) {
        const uint32_t n = static_cast<uint32_t>(std::min(kMovedChunk, points.size() - first));
        transformPoints(points.data() + first, pose, n, moved);
        for (uint32_t i = 0; i < n; ++i)
            if (fprintf(out, "%lf %lf %lf\n", moved[i].x, moved[i].y, moved[i].z) < 0)
                return false;
    }
    return true;
}

void exportScansAsText(const RunState &run, const Vec3 &offset, ExportTally &tally) {
    msgPreparingExport();
    const ExchangeFormats formats = exchangeFormatsOf(run, offset);
    const uint64_t bytesPerPoint = sizeof(BovPoint) + exchangeBytesPerPoint(formats);
    // Scans side by side while their records fit the budget, each writing
    // its own file; the lines of failures come in scan order.
    runInOrder<ScanExportJob>(
        run.scans.size(), run.settings.workers, run.settings.memoryBudget,
        [&](size_t s) { return bytesPerPoint * bovRecordsOnDisk(run.scans[s]); },
        [&](size_t s) {
            ScanExportJob job;
            const ScanRecord &scan = run.scans[s];
            const std::string name = exportName(scan.bovFileName, run.names.exportPart, "_adj.txt");
            std::vector<BovPoint> points; // this scan's records only, released with the job
            readScanForExport(scan.bovFileName, points, job);
            const PoseMatrix pose = exportPose(scan, offset);
            if (formats.las || formats.ply) {
                // The scan's own files hold the attributes of its own attribute file.
                ExchangeFormats own = formats;
                const pointfiles::ScanAttributes attributes =
                    readAttributesForExport(scan.bovFileName, points.size(), job.console.err);
                own.attributes = attributes.fields;
                writeScanExchangeFiles(
                    own, scan.bovFileName, run.names.exportPart,
                    exchangeRecordsOf(own, points, attributes.records, pose, scan.PID), job);
            }
            reportOutput(job, writeWholeOutput(name, "w", [&](FILE *out) {
                             return writeMovedPoints(out, points, pose);
                         }));
            return job;
        },
        [&](size_t, ScanExportJob job) {
            emitScanExport(job, tally);
            return true;
        });
    exportSurveyE57(run, offset, "ALL_adj.e57", tally);
}

} // namespace varnel
