// varnel/export/e57_export.h: the survey as one E57 file (E57EXPORT 1), for
// the office software of terrestrial scanners: every scan its own data3D
// entry with its records as read (in the scanner's own frame, as
// single-precision floats, exactly the BOV values) and its registered pose
// (rotation quaternion of roll, pitch and yaw, translation the export
// offset plus the adjusted position), the EPSG system's WKT in
// coordinateMetadata. The file is written scan by scan, holding one scan's
// records at a time. Every guid is derived from the content (the scan's
// name, pose and records), so the same inputs give the same bytes.
#pragma once

#include "varnel/export/exports.h"
#include "varnel/geometry/pose.h"
#include "varnel/setup/run_state.h"

namespace pointfiles {
struct E57Pose;
}

namespace varnel {

// The E57 pose of a scan placed with `roll`, `pitch`, `yaw` (radians) at (tx, ty, tz).
void e57PoseOf(double roll, double pitch, double yaw, double tx, double ty, double tz,
               pointfiles::E57Pose &pose);

// With E57EXPORT 1, writes every scan of the table into the E57 file named
// after the first scan with `ending` ("ALL_adj.e57" in run mode 4,
// "ALL.e57" in run mode 7), counting it in `tally`. A scan whose BOV file
// cannot be read is written without points (the export that called this has
// reported it). A file that cannot be created or written is reported on
// stderr and counted as failed. Nothing happens with E57EXPORT 0 or an empty
// scan table.
void exportSurveyE57(const RunState &run, const Vec3 &offset, const char *ending,
                     ExportTally &tally);

} // namespace varnel
