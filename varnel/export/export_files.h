// varnel/export/export_files.h: what every export derives from a scan: its
// output names and its pose in the export offset's frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "varnel/geometry/pose.h"
#include "varnel/setup/scan_record.h"

namespace varnel {

// The scan's BOV file name less its last four characters (its ".bov"),
// followed by `part` (OutputNames::exportPart) and `ending`:
// site_004_001_A.bov with "" and "_sop.dat" gives site_004_001_A_sop.dat,
// with "_updated" site_004_001_A_updated_sop.dat. A name shorter than four
// characters is dropped whole.
std::string exportName(const std::string &bovFileName, const std::string &part, const char *ending);

// "ControlPoints.csv" in the current folder, with `part` before ".csv".
std::string controlPointsName(const std::string &part);

// The scan's pose: its Roll, Pitch and Yaw, scale 1 and the translation
// `offset` + adjustedPosition, each sum in double precision. Cannot fail.
PoseMatrix exportPose(const ScanRecord &scan, const Vec3 &offset);

// The scan count as the console lines print it.
int32_t scanCount(const std::vector<ScanRecord> &scans);

// The records of the scan's BOV file as its size tells (0 when it cannot be
// sized): what exporting the scan holds, 16 bytes a record.
uint64_t bovRecordsOnDisk(const ScanRecord &scan);

} // namespace varnel
