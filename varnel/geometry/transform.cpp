/*
 * Moves each record through the pose into a double-precision point and labels it either with the
 * record's own slot or with a cube index.
 */
#include "varnel/geometry/transform.h"

namespace varnel {

void transformPoints(const BovPoint *points, const PoseMatrix &pose, uint32_t count,
                     GridPoint *out) {
    for (uint32_t i = 0; i < count; ++i) {
        double p[3];
        movePoint(pose, points[i].x, points[i].y, points[i].z, p);
        out[i] = GridPoint{p[0], p[1], p[2], points[i].slot};
    }
}

void transformIntoGrid(const BovPoint *points, const PoseMatrix &pose, uint32_t count,
                       const CubeGrid &grid, GridPoint *out) {
    for (uint32_t i = 0; i < count; ++i) {
        double p[3];
        movePoint(pose, points[i].x, points[i].y, points[i].z, p);
        // The cube comes from the moved coordinates, so `grid` must be laid out in the frame
        // `pose` maps into.
        out[i] = GridPoint{p[0], p[1], p[2], assignCubeIndex(grid, p[0], p[1], p[2])};
    }
}

} // namespace varnel
