// varnel/export/exports.h: the scans' matrix files, geo-referenced text
// clouds, the merged BOV cloud and the artificial target files. Each takes
// the export offset the driver hands over and reads the scan table only.
// Every output is named after a scan's BOV file less its ".bov" and lies
// beside it, except "ControlPoints.csv" (current directory).
#pragma once

#include <cstdint>

#include "varnel/setup/outcome.h"
#include "varnel/setup/run_state.h"

namespace varnel {

// What the exports of a run left undone, for the exit status of --mode:
// each export adds its files and the ones it could not write, and the scans
// whose point files it could not read.
struct ExportTally {
    uint32_t files = 0;       // files an export set out to write
    uint32_t failedFiles = 0; // of those, the ones that could not be created or written
    uint32_t unreadScans = 0; // scans exported without their points
};

// One "_sop.dat" file per scan holding its 4x4 pose, translation offset +
// adjustedPosition (run mode 3). A file that cannot be created or written is
// reported on stderr and the next scan follows.
void writeScanMatrices(const RunState &run, const Vec3 &offset, ExportTally &tally);

// One "_adj.txt" file per scan holding its points in survey coordinates (run
// mode 4); a scan whose BOV file cannot be read gets the header line alone.
// A file that cannot be created or written is reported on stderr and the
// next scan follows. Holds one scan's records at a time.
void exportScansAsText(const RunState &run, const Vec3 &offset, ExportTally &tally);

// Every scan's points, less the offset, in one "ALL.bov" file with its
// "ALL.boh" header, named after the first scan (run mode 7). An empty scan
// table writes nothing and says so. A merged file that cannot be created or
// written is a failure naming it, which the run cannot go on after; a BOV
// failure leaves every merged file as it was: the whole records of the BOV
// file are kept under its ".partial" name with the header, the exchange
// files are removed. Holds one scan's records at a time.
Outcome exportAllInOneBov(const RunState &run, const Vec3 &offset, ExportTally &tally);

// A "_t.csv" target file per scan and "ControlPoints.csv" (run mode 5). A
// per-scan file that cannot be created or written is reported on stderr and
// its control points are still written; "ControlPoints.csv" that cannot be
// created or written is a failure naming it, returned at once: the run cannot
// go on after it.
Outcome writeArtificialTargets(const RunState &run, const Vec3 &offset, ExportTally &tally);

// The exports without the tally, for callers that look only at the files.
inline void writeScanMatrices(const RunState &run, const Vec3 &offset) {
    ExportTally ignored;
    writeScanMatrices(run, offset, ignored);
}
inline void exportScansAsText(const RunState &run, const Vec3 &offset) {
    ExportTally ignored;
    exportScansAsText(run, offset, ignored);
}
inline Outcome exportAllInOneBov(const RunState &run, const Vec3 &offset) {
    ExportTally ignored;
    return exportAllInOneBov(run, offset, ignored);
}
inline Outcome writeArtificialTargets(const RunState &run, const Vec3 &offset) {
    ExportTally ignored;
    return writeArtificialTargets(run, offset, ignored);
}

} // namespace varnel
