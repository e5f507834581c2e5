#include "varnel/geometry/cube_grid.h"

// Placeholder until the grid lands: no cubes, every point outside.
CubeGrid buildCubeGrid(GridPoint *points, uint32_t count, const CloudSummary &, const double cubeSize[3],
                       double, double) {
    CubeGrid g{};
    for (int a = 0; a < 3; ++a)
        g.cubeSize[a] = cubeSize[a];
    for (uint32_t i = 0; i < count; ++i)
        points[i].cube = 0;
    return g;
}

int compareGridPoints(const void *a, const void *b) {
    const uint32_t ca = static_cast<const GridPoint *>(a)->cube;
    const uint32_t cb = static_cast<const GridPoint *>(b)->cube;
    return ca < cb ? -1 : (ca > cb ? 1 : 0);
}

int compareBovPoints(const void *a, const void *b) {
    const uint32_t ca = static_cast<const BovPoint *>(a)->slot;
    const uint32_t cb = static_cast<const BovPoint *>(b)->slot;
    return ca < cb ? -1 : (ca > cb ? 1 : 0);
}
