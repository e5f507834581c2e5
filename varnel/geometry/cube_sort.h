// varnel/geometry/cube_sort.h: arranging clouds cube after cube. The sorts
// are stable, so two arrays sorted by the same keys hold the same point at
// the same position, and every result is the same on every machine.
#pragma once

#include <cstdint>

#include "pointfiles/bov.h"
#include "pointfiles/text_points.h"
#include "varnel/geometry/cube_grid.h"
#include "varnel/geometry/pose.h"

// Moves raw[0 .. count) by `pose` into out[0 .. count), each with its index
// in `grid`, arranged by cube index (ascending, unsigned) with equal indexes
// in the order of `raw`: the stable sort of transformIntoGrid's result.
// `out` must hold count records.
void moveIntoGridSorted(const BovPoint *raw, uint32_t count, const PoseMatrix &pose,
                        const CubeGrid &grid, GridPoint *out);
