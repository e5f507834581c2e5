// varnel/registration/correspondence.h: the corresponding point of a sample
// in the other cloud, and the RMS of one cloud against another.
#pragma once

#include <cstdint>

#include "varnel/geometry/cube_grid.h"
#include "varnel/setup/point_records.h"
#include "varnel/setup/settings.h"

namespace varnel {

// "No result" for a distance or an RMS.
constexpr double kNoResult = 999.0;

// A plane n·p + d = 0; the normal is not normalised.
struct Plane {
    double nx, ny, nz, d;
};

// Searches B[first .. first + length) for the point (REGMODE 0) or the foot
// on the plane through the three nearest points (REGMODE 1) that corresponds
// to `sample`. Returns the distance and sets `match`; returns kNoResult and
// leaves `match` unchanged when there are too few candidates within the
// 999.0 squared-distance bound, or for any other mode. Reads B only inside
// the run.
double findCorrespondence(GridPoint sample, const GridPoint *B, uint32_t first, uint32_t length,
                          int32_t mode, GridPoint &match);

// The foot on `plane` of the point p at unsigned `distance` from it. A normal
// of length 0 gives not-a-number coordinates.
void projectOntoPlane(const Plane &plane, double distance, const double p[3], double out[3]);

// The RMS distance of A against B over the cube walk's samples whose
// distance is strictly below MAXDISTFINAL; `pointCount` receives how many
// counted. Returns kNoResult with pointCount 0 when nothing counted.
double computeCloudRms(const Settings &settings, const GridPoint *A, const GridPoint *B,
                       const CubeGrid &grid, uint32_t countA, uint32_t countB, int32_t &pointCount);

} // namespace varnel
