#include "varnel/geometry/cube_grid.h"

#include <cmath>
#include <cstdio>

#include "varnel/setup/console_text.h"

namespace varnel {

// 2^32: the first cube count that no 32-bit index can name.
static constexpr double kIndexRange = 4294967296.0;

static void msgGridTooLarge(std::string &out, double cubes, const double cubeSize[3],
                            const CloudSummary &box) {
    appendf(out,
            "Cube grid of %.0f cubes of %lf x %lf x %lf over the box x %lf to %lf, y %lf to %lf, "
            "z %lf to %lf exceeds 4294967295 cubes: no cubes laid, nothing is compared\n",
            cubes, cubeSize[0], cubeSize[1], cubeSize[2], box.minX, box.maxX, box.minY, box.maxY,
            box.minZ, box.maxZ);
}

// Cubes along one axis: the extent over the cube size, truncated toward zero.
// An empty or not-a-number extent, and a cube size that is not positive, give
// none (a negative size over an empty box would otherwise give cubes). The
// count stays a double so that nothing wraps before it is checked.
static double cubesAlong(double lower, double upper, double cubeSize) {
    const double extent = upper - lower;
    if (!(cubeSize > 0) || !(extent >= 0))
        return 0;
    const double q = extent / cubeSize;
    return q >= 1 ? std::trunc(q) : 0; // +inf stays and is refused as too large
}

CubeGrid buildCubeGrid(GridPoint *points, uint32_t count, const CloudSummary &box,
                       const double cubeSize[3], double zmin, double zmax) {
    std::string message;
    const CubeGrid g = buildCubeGrid(points, count, box, cubeSize, zmin, zmax, message);
    fputs(message.c_str(), stdout);
    return g;
}

CubeGrid buildCubeGrid(GridPoint *points, uint32_t count, const CloudSummary &box,
                       const double cubeSize[3], double zmin, double zmax, std::string &message) {
    CubeGrid g{};
    for (int a = 0; a < 3; ++a)
        g.cubeSize[a] = cubeSize[a];
    g.origin[0] = std::floor(box.minX);
    g.origin[1] = std::floor(box.minY);
    g.origin[2] = std::floor(zmin > box.minZ ? zmin : box.minZ);
    g.upper[0] = std::ceil(box.maxX);
    g.upper[1] = std::ceil(box.maxY);
    g.upper[2] = std::ceil(zmax < box.maxZ ? zmax : box.maxZ);

    const double cx = cubesAlong(g.origin[0], g.upper[0], cubeSize[0]);
    const double cy = cubesAlong(g.origin[1], g.upper[1], cubeSize[1]);
    const double cz = cubesAlong(g.origin[2], g.upper[2], cubeSize[2]);
    const bool empty = cx == 0 || cy == 0 || cz == 0;
    if (!empty && cx * cz * cy >= kIndexRange) {
        msgGridTooLarge(message, cx * cz * cy, cubeSize, box);
    } else if (cx < kIndexRange && cy < kIndexRange && cz < kIndexRange && cx * cz < kIndexRange) {
        // An axis without cubes leaves the others as computed; the grid
        // still has no cubes, so every point lies outside.
        g.countX = static_cast<uint32_t>(cx);
        g.countY = static_cast<uint32_t>(cy);
        g.countZ = static_cast<uint32_t>(cz);
        g.layerSize = g.countX * g.countZ;
        g.cubeCount = g.layerSize * g.countY;
    }
    for (uint32_t i = 0; i < count; ++i)
        points[i].cube = assignCubeIndex(g, points[i].x, points[i].y, points[i].z);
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

} // namespace varnel
