#include "varnel/registration/correspondence.h"

#include <cmath>

#include "varnel/registration/cube_walk.h"

namespace varnel {

namespace {

// The three nearest points found so far, nearest first. A slot is filled
// once `taken` exceeds its rank: every insertion lands at or before the first
// empty slot, whose distance 999.0 no candidate reaches.
struct Candidates {
    double dist2[3] = {kNoResult, kNoResult, kNoResult};
    uint32_t position[3] = {0, 0, 0};
    uint32_t taken = 0;

    void offer(double s, uint32_t j) {
        if (!(s < dist2[2])) // also passes over NaN
            return;
        ++taken;
        if (s <= dist2[0]) { // ties go to the later point
            shiftFrom(0);
            dist2[0] = s;
            position[0] = j;
        } else if (s <= dist2[1]) {
            shiftFrom(1);
            dist2[1] = s;
            position[1] = j;
        } else {
            dist2[2] = s;
            position[2] = j;
        }
    }
    bool filled(int slot) const { return taken > static_cast<uint32_t>(slot); }

  private:
    // Moves slots rank .. 1 down by one, the third's values dropping out.
    void shiftFrom(int rank) {
        for (int k = 2; k > rank; --k) {
            dist2[k] = dist2[k - 1];
            position[k] = position[k - 1];
        }
    }
};

} // namespace

void projectOntoPlane(const Plane &plane, double distance, const double p[3], double out[3]) {
    const double inv = 1.0 / std::sqrt(plane.nx * plane.nx + plane.ny * plane.ny +
                                       plane.nz * plane.nz); // inf for a null normal: NaN foot
    const double n[3] = {plane.nx * inv, plane.ny * inv, plane.nz * inv};
    const double d = plane.d * inv;
    double q[3];
    for (int a = 0; a < 3; ++a)
        q[a] = p[a] + distance * n[a];
    if (std::fabs(n[0] * q[0] + n[1] * q[1] + n[2] * q[2] + d) < 1e-7) {
        for (int a = 0; a < 3; ++a)
            out[a] = q[a];
        return;
    }
    for (int a = 0; a < 3; ++a)
        out[a] = p[a] - distance * n[a];
}

// The distance of `sample` from the plane through b1, b2, b3 and its foot
// on it; three points on one line (or coinciding) give distance 0 and a NaN
// foot.
static double pointToPlane(const GridPoint &sample, const GridPoint &b1, const GridPoint &b2,
                           const GridPoint &b3, GridPoint &match) {
    const double ux = b2.x - b1.x, uy = b2.y - b1.y, uz = b2.z - b1.z;
    const double vx = b3.x - b1.x, vy = b3.y - b1.y, vz = b3.z - b1.z;
    Plane plane;
    plane.nx = uy * vz - uz * vy;
    plane.ny = uz * vx - ux * vz;
    plane.nz = ux * vy - uy * vx;
    plane.d = -(plane.nx * b1.x + plane.ny * b1.y + plane.nz * b1.z);
    const double length =
        std::sqrt(plane.nx * plane.nx + plane.ny * plane.ny + plane.nz * plane.nz);
    double distance = 0;
    if (length != 0)
        distance =
            std::fabs(plane.nx * sample.x + plane.ny * sample.y + plane.nz * sample.z + plane.d) /
            length;
    const double p[3] = {sample.x, sample.y, sample.z};
    double foot[3];
    projectOntoPlane(plane, distance, p, foot);
    match = GridPoint{foot[0], foot[1], foot[2], 0};
    return distance;
}

double findCorrespondence(GridPoint sample, const GridPoint *B, uint32_t first, uint32_t length,
                          int32_t mode, GridPoint &match) {
    if (mode != 0 && mode != 1)
        return kNoResult;
    Candidates c;
    for (uint32_t k = 0; k < length; ++k) {
        const uint32_t j = first + k;
        const double dx = sample.x - B[j].x, dy = sample.y - B[j].y, dz = sample.z - B[j].z;
        c.offer(dx * dx + dy * dy + dz * dz, j);
    }
    if (mode == 0) {
        if (!c.filled(0))
            return kNoResult;
        match = B[c.position[0]];
        return std::sqrt(c.dist2[0]);
    }
    if (!c.filled(2))
        return kNoResult;
    return pointToPlane(sample, B[c.position[0]], B[c.position[1]], B[c.position[2]], match);
}

double computeCloudRms(const Settings &settings, const GridPoint *A, const GridPoint *B,
                       const CubeGrid &grid, uint32_t countA, uint32_t countB,
                       int32_t &pointCount) {
    pointCount = 0;
    double sum = 0;
    walkCubeSamples(A, countA, B, countB, grid.cubeCount, settings.NUMPPC,
                    [&](const GridPoint &sample, uint32_t fB, uint32_t lB) {
                        GridPoint match{};
                        const double r =
                            findCorrespondence(sample, B, fB, lB, settings.REGMODE, match);
                        if (r < settings.MAXDISTFINAL) {
                            ++pointCount;
                            sum += r * r;
                        }
                        return true;
                    });
    return pointCount > 0 ? std::sqrt(sum / pointCount) : kNoResult;
}

} // namespace varnel
