// varnel/geometry/cube_grid.h: a grid of equal cubes over the overlap box of
// two clouds, and the index of the cube that holds a point.
#pragma once

#include <cstdint>
#include <string>

#include "varnel/setup/point_records.h"

namespace varnel {

// Cube (i, j, k) along x, y, z has the index i + layerSize·j + countX·k: x
// varies fastest, then z, then y. Every real index is below cubeCount, which
// is also the outside index of points that lie in no cube.
struct CubeGrid {
    double origin[3];                // lower corner of cube 0
    double upper[3];                 // upper corner of the box the grid was laid over, rounded up
    double cubeSize[3];              // edge lengths of one cube
    uint32_t countX, countY, countZ; // cubes along each axis
    uint32_t layerSize;              // countX·countZ
    uint32_t cubeCount;              // countX·countZ·countY, the outside index
};

// Truncates q toward zero into `out`; false when q is not a number or does
// not fit 32 signed bits.
inline bool truncateToInt32(double q, int32_t &out) {
    if (!(q > -2147483649.0 && q < 2147483648.0)) // NaN fails both comparisons
        return false;
    out = static_cast<int32_t>(q);
    return true;
}

// The index of the cube that holds (x, y, z), or the grid's outside index.
// Truncation toward zero puts a point less than one cube below the origin in
// the first cube of that axis; a point on the upper face lies outside.
inline uint32_t assignCubeIndex(const CubeGrid &g, double x, double y, double z) {
    int32_t i, j, k;
    if (!truncateToInt32((x - g.origin[0]) / g.cubeSize[0], i) ||
        !truncateToInt32((y - g.origin[1]) / g.cubeSize[1], j) ||
        !truncateToInt32((z - g.origin[2]) / g.cubeSize[2], k))
        return g.cubeCount;
    if (i < 0 || j < 0 || k < 0 || static_cast<uint32_t>(i) >= g.countX ||
        static_cast<uint32_t>(j) >= g.countY || static_cast<uint32_t>(k) >= g.countZ)
        return g.cubeCount;
    return static_cast<uint32_t>(i) + g.layerSize * static_cast<uint32_t>(j) +
           g.countX * static_cast<uint32_t>(k);
}

// Lays a grid over the six bounds of `box` (its count is not read) with the
// given cube size, the z range narrowed to the band [zmin, zmax], and writes
// every point's index into its cube field. An empty box, a cube size that is
// zero, negative or not a number gives no cubes along that axis, so every
// point lies outside; a grid of 2^32 cubes or more is reported (naming the
// cube size and the box) and also gets no cubes.
CubeGrid buildCubeGrid(GridPoint *points, uint32_t count, const CloudSummary &box,
                       const double cubeSize[3], double zmin, double zmax);

// As above, but the line that reports a refused grid is appended to
// `message` instead of printed: pairs prepared side by side print in order.
CubeGrid buildCubeGrid(GridPoint *points, uint32_t count, const CloudSummary &box,
                       const double cubeSize[3], double zmin, double zmax, std::string &message);

// Three-way comparisons by cube index and by slot, for the C library sort.
int compareGridPoints(const void *a, const void *b);
int compareBovPoints(const void *a, const void *b);

} // namespace varnel
