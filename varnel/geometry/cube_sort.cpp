#include "varnel/geometry/cube_sort.h"

#include <algorithm>

#include "varnel/geometry/transform.h"

// Placeholder until the linear-time sort lands: correct, not yet frugal.
void moveIntoGridSorted(const BovPoint *raw, uint32_t count, const PoseMatrix &pose,
                        const CubeGrid &grid, GridPoint *out) {
    transformIntoGrid(raw, pose, count, grid, out);
    std::stable_sort(out, out + count,
                     [](const GridPoint &a, const GridPoint &b) { return a.cube < b.cube; });
}
