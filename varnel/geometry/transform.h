// varnel/geometry/transform.h: moving BOV records by a pose into
// double-precision points, with or without their cube index.
#pragma once

#include <cstdint>

#include "varnel/geometry/cube_grid.h"
#include "varnel/geometry/pose.h"
#include "varnel/setup/point_records.h"

namespace varnel {

// Moves `count` records of `points` by `pose` into out[0 .. count), in order;
// each out[i].cube receives points[i].slot unchanged. `out` must hold count
// records; the source is not changed.
void transformPoints(const BovPoint *points, const PoseMatrix &pose, uint32_t count,
                     GridPoint *out);

// As transformPoints, but each out[i].cube is the index of its cube in `grid`.
void transformIntoGrid(const BovPoint *points, const PoseMatrix &pose, uint32_t count,
                       const CubeGrid &grid, GridPoint *out);

} // namespace varnel
