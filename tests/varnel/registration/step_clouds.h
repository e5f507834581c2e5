// Hand-made cube-sorted clouds and grids for the registration tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pointfiles/text_points.h"
#include "varnel/geometry/cube_grid.h"

using namespace pointfiles;
using namespace varnel;

// A grid of unit cubes with its lower corner at the origin.
inline CubeGrid unitGrid(uint32_t nx, uint32_t ny, uint32_t nz) {
    CubeGrid g{};
    for (int a = 0; a < 3; ++a)
        g.cubeSize[a] = 1;
    g.upper[0] = nx;
    g.upper[1] = ny;
    g.upper[2] = nz;
    g.countX = nx;
    g.countY = ny;
    g.countZ = nz;
    g.layerSize = nx * nz;
    g.cubeCount = nx * nz * ny;
    return g;
}

// The points with their cube indexes in `grid`, stably sorted by cube, so
// that points of one cube keep the order in which they were given.
inline std::vector<GridPoint> sortedCloud(std::vector<GridPoint> points, const CubeGrid &grid) {
    for (GridPoint &p : points)
        p.cube = assignCubeIndex(grid, p.x, p.y, p.z);
    std::stable_sort(points.begin(), points.end(),
                     [](const GridPoint &a, const GridPoint &b) { return a.cube < b.cube; });
    return points;
}

inline GridPoint pointAt(double x, double y, double z) { return GridPoint{x, y, z, 0}; }
