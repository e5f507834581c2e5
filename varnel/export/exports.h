// varnel/export/exports.h: the scans' matrix files, geo-referenced text
// clouds, the merged BOV cloud and the artificial target files. Each takes
// the export offset the driver hands over and reads the scan table only.
#pragma once

#include "varnel/setup/run_state.h"

// One "_sop.dat" file per scan holding its 4x4 pose (run mode 3).
void writeScanMatrices(const RunState &run, const Vec3 &offset);

// One "_adj.txt" file per scan holding its points in survey coordinates (run mode 4).
void exportScansAsText(const RunState &run, const Vec3 &offset);

// Every scan's points, less the offset, in one "ALL.bov" file with its
// "ALL.boh" header, named after the first scan (run mode 7).
void exportAllInOneBov(const RunState &run, const Vec3 &offset);

// A "_t.csv" target file per scan and "ControlPoints.csv" (run mode 5).
void writeArtificialTargets(const RunState &run, const Vec3 &offset);
