// A synthetic survey scene for registration tests and benchmarks: a level
// ground square with four walls around it, sampled at random (fixed seed)
// as a scanner standing in it would record it.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "pointfiles/bov.h"

using namespace pointfiles;

struct PlaneScene {
    double groundZ = 0.3;    // height of the ground square
    double halfWidth = 10;   // the ground spans [-halfWidth, halfWidth] in x and y
    double wallOffset = 9.5; // the walls stand at x = ±wallOffset and y = ±wallOffset
    double wallHeight = 3;   // from the ground up
};

// `count` points of the scene, in the frame of a scanner standing at
// (px, py, pz) whose recorded yaw is off by `yawError` radians: a record
// turned by Rz(yaw of the scanner) and moved by its position lands on the
// scene turned by yawError about (px, py). The ground takes its share of the
// points by area, the walls the rest; every point is drawn at random with
// `seed`.
inline std::vector<BovPoint> sampleScene(const PlaneScene &s, double px, double py, double pz,
                                         double yawError, uint32_t count, uint32_t seed) {
    std::mt19937 gen(seed);
    const auto unit = [&gen]() { return gen() / 4294967296.0; }; // [0, 1) on every machine
    const double ground = 4 * s.halfWidth * s.halfWidth;
    const double wall = 2 * s.wallOffset * s.wallHeight;
    const double groundShare = ground / (ground + 4 * wall);
    const double c = cos(yawError), sn = sin(yawError);
    std::vector<BovPoint> out;
    out.reserve(count);
    for (uint32_t n = 0; n < count; ++n) {
        double x, y, z;
        if (unit() < groundShare) {
            x = (2 * unit() - 1) * s.halfWidth;
            y = (2 * unit() - 1) * s.halfWidth;
            z = s.groundZ;
        } else {
            const uint32_t side = static_cast<uint32_t>(unit() * 4);
            const double along = (2 * unit() - 1) * s.wallOffset;
            const double across = side % 2 == 0 ? s.wallOffset : -s.wallOffset;
            x = side < 2 ? across : along;
            y = side < 2 ? along : across;
            z = s.groundZ + unit() * s.wallHeight;
        }
        const double dx = x - px, dy = y - py;
        out.push_back(BovPoint{static_cast<float>(c * dx - sn * dy),
                               static_cast<float>(sn * dx + c * dy), static_cast<float>(z - pz),
                               0});
    }
    return out;
}
