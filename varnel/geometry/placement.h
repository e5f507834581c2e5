// varnel/geometry/placement.h: placing every scan from its GPS record.
#pragma once

#include <vector>

#include "varnel/setup/scan_record.h"

namespace varnel {

// Puts every scan whose GPSCORR is not 0 at its GPS antenna position less the
// antenna height along the scanner's own z axis (GPSCORR 1 keeps the vertical
// part of that lever arm), relative to `offset`; sets GX, GY, GZ to the placed
// origin in full survey coordinates and GPSCORR to 0. Scans with GPSCORR 0
// are left as they are.
void placeScansFromGps(std::vector<ScanRecord> &scans, const Vec3 &offset);

} // namespace varnel
