// The merged cloud: every scan's points, less the export offset, in one BOV
// file with its BOH header, both named after the first scan.
#include "varnel/export/exports.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "pointfiles/bov.h"
#include "pointfiles/files.h"
#include "pointfiles/narrow.h"
#include "varnel/export/export_files.h"
#include "varnel/export/export_messages.h"
#include "varnel/export/moved_chunk.h"
#include "varnel/geometry/transform.h"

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
    for (const ScanRecord &scan : run.scans) {
        std::vector<BovPoint> points; // this scan's records only, released before the next
        const uint32_t count = pointfiles::readBovFile(scan.bovFileName.c_str(), points);
        msgLoadedPoints(count);
        if (count == 0)
            continue;
        moveIntoOffsetFrame(points, exportPose(scan, offset), offset);
        if (!pointfiles::writeBovRecords(out, points.data(), points.size())) {
            fclose(out);
            pointfiles::cutToWholeRecords(bovName.c_str(), sizeof(BovPoint));
            return notWritten(bovName);
        }
    }
    if (!pointfiles::closeOutputFile(out)) {
        pointfiles::cutToWholeRecords(bovName.c_str(), sizeof(BovPoint));
        return notWritten(bovName);
    }
    return done();
}

} // namespace varnel
