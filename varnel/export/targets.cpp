// The artificial target files: a "_t.csv" per scan in scanner coordinates and
// "ControlPoints.csv" with every scan's targets in survey coordinates.
#include "varnel/export/targets.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "pointfiles/output_file.h"
#include "varnel/export/export_files.h"
#include "varnel/export/export_messages.h"
#include "varnel/export/exports.h"
#include "varnel/setup/whole_output.h"

namespace varnel {

TargetSet scannerTargetSet() {
    return TargetSet{{{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {0, 0, 100}}};
}

void transformTargetPoints(TargetSet &targets, const PoseMatrix &pose) {
    for (Vec3 &p : targets.points) {
        const double x = p.x, y = p.y, z = p.z; // all three read before any is replaced
        p.x = pose.m[0][0] * x + pose.m[0][1] * y + pose.m[0][2] * z + pose.m[0][3];
        p.y = pose.m[1][0] * x + pose.m[1][1] * y + pose.m[1][2] * z + pose.m[1][3];
        p.z = pose.m[2][0] * x + pose.m[2][1] * y + pose.m[2][2] * z + pose.m[2][3];
    }
}

// Writes the four points with their IDs, the scan's PID followed by "_origin",
// "_X", "_Y" and "_Z". Returns false when a write fails.
static bool writeTargetLines(FILE *out, const TargetSet &t, int32_t pid) {
    const Vec3 *p = t.points;
    return fprintf(out, "%lf,%lf,%lf,%" PRIi32 "_origin\n", p[0].x, p[0].y, p[0].z, pid) >= 0 &&
           fprintf(out, "%lf,%lf,%lf,%" PRIi32 "_X\n", p[1].x, p[1].y, p[1].z, pid) >= 0 &&
           fprintf(out, "%lf,%lf,%lf,%" PRIi32 "_Y\n", p[2].x, p[2].y, p[2].z, pid) >= 0 &&
           fprintf(out, "%lf,%lf,%lf,%" PRIi32 "_Z\n", p[3].x, p[3].y, p[3].z, pid) >= 0;
}

static bool writeTargetHeader(FILE *out) { return fputs("X,Y,Z,ID\n", out) != EOF; }

// The scan's own target file in scanner coordinates. One that cannot be
// created or written is reported on stderr; the caller goes on.
static void writeScanTargetFile(const ScanRecord &scan, const std::string &part,
                                const TargetSet &targets, ExportTally &tally) {
    const std::string name = exportName(scan.bovFileName, part, "_t.csv");
    ScanExportJob job;
    reportOutput(job, writeWholeOutput(name, "w", [&](FILE *out) {
                     return writeTargetHeader(out) && writeTargetLines(out, targets, scan.PID);
                 }));
    emitScanExport(job, tally);
}

Outcome writeArtificialTargets(const RunState &run, const Vec3 &offset, ExportTally &tally) {
    msgWritingTargets(scanCount(run.scans));
    const std::string controlName = controlPointsName(run.names.exportPart);
    pointfiles::OutputFile made = pointfiles::openOutputFile(controlName.c_str(), "w");
    if (!made.file)
        return notOpened(controlName, made.error);
    FILE *control = made.file;
    // The run cannot go on without the control points: a write that fails ends it.
    bool written = writeTargetHeader(control);
    for (size_t s = 0; written && s < run.scans.size(); ++s) {
        const ScanRecord &scan = run.scans[s];
        TargetSet targets = scannerTargetSet();
        writeScanTargetFile(scan, run.names.exportPart, targets, tally);
        transformTargetPoints(targets, exportPose(scan, offset));
        written = writeTargetLines(control, targets, scan.PID);
    }
    if (!written) {
        const int error = errno;
        pointfiles::discardOutputFile(made);
        return notWritten(controlName, error);
    }
    if (!pointfiles::commitOutputFile(made))
        return notWritten(controlName, made.error);
    return done();
}

} // namespace varnel
