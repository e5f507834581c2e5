// The merged cloud: every scan's points, less the export offset, in one BOV
// file with its BOH header, both named after the first scan.
#include "varnel/export/exports.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "pointfiles/bov.h"
#include "pointfiles/files.h"
#include "pointfiles/narrow.h"
#include "pointfiles/output_file.h"
#include "varnel/export/export_files.h"
#include "varnel/export/export_messages.h"
#include "varnel/export/moved_chunk.h"
#include "varnel/geometry/transform.h"
#include "varnel/setup/console_text.h"
#include "varnel/setup/in_order.h"

namespace varnel {

// Writes the 24-byte header holding `offset` to `name`; a header that cannot
// be created or written is a failure naming it.
static Outcome writeMergedHeader(const std::string &name, const Vec3 &offset) {
    const OffsetHeader header{offset.x, offset.y, offset.z};
    FILE *out = fopen(name.c_str(), "wb");
    if (!out)
        return notOpened(name);
    const bool written = pointfiles::writeOffsetHeader(out, header);
    if (!pointfiles::closeOutputFile(out) || !written)
        return notWritten(name);
    return done();
}

// Replaces x, y and z of every record by the point moved by `pose` less
// `offset`, rounded to float; each slot stays as read.
static void moveIntoOffsetFrame(std::vector<BovPoint> &points, const PoseMatrix &pose,
                                const Vec3 &offset) {
    GridPoint moved[kMovedChunk];
    for (size_t first = 0; first < points.size(); first += kMovedChunk) {
        const uint32_t n = static_cast<uint32_t>(std::min(kMovedChunk, points.size() - first));
        transformPoints(points.data() + first, pose, n, moved);
        for (uint32_t i = 0; i < n; ++i) {
            BovPoint &p = points[first + i];
            p.x = pointfiles::narrowToFloat(moved[i].x - offset.x);
            p.y = pointfiles::narrowToFloat(moved[i].y - offset.y);
            p.z = pointfiles::narrowToFloat(moved[i].z - offset.z);
        }
    }
}

Outcome exportAllInOneBov(const RunState &run, const Vec3 &offset) {
    msgPreparingExport();
    msgMergedOffset(offset.x, offset.y, offset.z);
    if (run.scans.empty()) { // no first scan to name the files after
        msgNoScansToMerge();
        return done();
    }
    const std::string bovName = exportName(run.scans.front().bovFileName, "ALL.bov");
    const Outcome header =
        writeMergedHeader(exportName(run.scans.front().bovFileName, "ALL.boh"), offset);
    if (!header.ok())
        return header;

    FILE *out = fopen(bovName.c_str(), "wb");
    if (!out)
        return notOpened(bovName);
    // Scans are read and moved side by side while their records fit the
    // budget, and appended in scan order.
    struct MovedScan {
        ConsoleText console;
        std::vector<BovPoint> points; // the scan's records, moved; held until appended
    };
    bool written = true;
    runInOrder<MovedScan>(
        run.scans.size(), run.settings.workers, run.settings.memoryBudget,
        [&](size_t s) { return sizeof(BovPoint) * bovRecordsOnDisk(run.scans[s]); },
        [&](size_t s) {
            MovedScan moved;
            const ScanRecord &scan = run.scans[s];
            const uint32_t count =
                pointfiles::readBovFile(scan.bovFileName.c_str(), moved.points, moved.console.err);
            msgLoadedPoints(moved.console.out, count);
            if (count > 0)
                moveIntoOffsetFrame(moved.points, exportPose(scan, offset), offset);
            return moved;
        },
        [&](size_t, MovedScan moved) {
            printConsoleText(moved.console);
            written = pointfiles::writeBovRecords(out, moved.points.data(), moved.points.size());
            return written;
        });
    if (!written) {
        fclose(out);
        pointfiles::settleFailedOutput(bovName.c_str(), sizeof(BovPoint),
                                       pointfiles::FailedOutput::KeepWholeRecords);
        return notWritten(bovName);
    }
    if (!pointfiles::closeOutputFile(out)) {
        pointfiles::settleFailedOutput(bovName.c_str(), sizeof(BovPoint),
                                       pointfiles::FailedOutput::KeepWholeRecords);
        return notWritten(bovName);
    }
    return done();
}

} // namespace varnel
