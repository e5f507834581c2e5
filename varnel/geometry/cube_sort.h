// varnel/geometry/cube_sort.h: arranging clouds cube after cube. The sorts
// are stable, so two arrays sorted by the same keys hold the same point at
// the same position, and every result is the same on every machine. Each is
// a radix sort on the 32-bit key: linear in the number of points, with the
// passes over key bytes that all points share left out.
#pragma once

#include <cstdint>

#include "varnel/geometry/cube_grid.h"
#include "varnel/geometry/pose.h"
#include "varnel/setup/point_records.h"

namespace varnel {

// Sorts raw[0 .. count) by slot (ascending, unsigned), equal slots keeping
// their order. `scratch` is working space of at least count · 16 bytes that
// does not overlap `raw` (the storage of the cloud's moved points serves);
// its content is undefined afterwards. Allocates nothing; cannot fail.
void sortBovBySlot(BovPoint *raw, uint32_t count, void *scratch);

// Sorts points[0 .. count) by cube (ascending, unsigned), equal cubes keeping
// their order. For clouds without raw records: it allocates one working
// buffer of 16 bytes per point, released before it returns.
void sortGridPointsByCube(GridPoint *points, uint32_t count);

// Moves raw[0 .. count) by `pose` into out[0 .. count), each with its index
// in `grid`, arranged by cube index (ascending, unsigned) with equal indexes
// in the order of `raw`: the stable sort of transformIntoGrid's result.
// `out` must hold count records and must not overlap `raw`; it is also the
// sort's working space, so nothing is allocated. Cannot fail.
void moveIntoGridSorted(const BovPoint *raw, uint32_t count, const PoseMatrix &pose,
                        const CubeGrid &grid, GridPoint *out);

} // namespace varnel
