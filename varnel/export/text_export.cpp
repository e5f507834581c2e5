// The geo-referenced text clouds: one "_adj.txt" per scan in full survey
// coordinates.
#include "varnel/export/exports.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "pointfiles/bov.h"
#include "pointfiles/files.h"
#include "varnel/export/export_files.h"
#include "varnel/export/export_messages.h"
#include "varnel/export/moved_chunk.h"
#include "varnel/geometry/transform.h"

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

void exportScansAsText(const RunState &run, const Vec3 &offset) {
    msgPreparingExport();
    for (const ScanRecord &scan : run.scans) {
        const std::string name = exportName(scan.bovFileName, "_adj.txt");
        std::vector<BovPoint> points; // this scan's records only, released before the next
        pointfiles::readBovFile(scan.bovFileName.c_str(), points);
        const PoseMatrix pose = exportPose(scan, offset);
        FILE *out = fopen(name.c_str(), "w");
        if (!out) {
            msgOutputNotOpened(name.c_str());
            continue;
        }
        const bool written = writeMovedPoints(out, points, pose);
        if (!pointfiles::closeOutputFile(out) || !written)
            msgOutputNotWritten(name.c_str());
    }
}

} // namespace varnel
