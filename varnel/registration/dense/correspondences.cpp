/*
 * Places two scans under trial values of five unknowns and pairs each point of one cloud with the
 * nearest point of the other. framesOf turns the unknowns into two poses, relativeMotion chains
 * them into one map between the scans' own frames, and findPartners sends points through that map
 * into the other cloud's tree.
 */
#include "varnel/registration/dense/correspondences.h"

#include <algorithm>
#include <cmath>

#include "varnel/setup/chunks.h"

namespace varnel::dense {

Motion motionOf(const PoseMatrix &p) {
    Motion m;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            m.R[r][c] = p.m[r][c];
        m.t[r] = p.m[r][3];
    }
    return m;
}

// A point p goes to transpose(to.R) * (from.R * p + from.t - to.t). The transpose serves as the
// inverse, so to.R must be a pure rotation.
Motion relativeMotion(const Motion &to, const Motion &from) {
    Motion m;
    double d[3];
    for (int r = 0; r < 3; ++r)
        d[r] = from.t[r] - to.t[r];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            m.R[r][c] =
                to.R[0][r] * from.R[0][c] + to.R[1][r] * from.R[1][c] + to.R[2][r] * from.R[2][c];
        m.t[r] = to.R[0][r] * d[0] + to.R[1][r] * d[1] + to.R[2][r] * d[2];
    }
    return m;
}

// A's position stays fixed and the shifts are subtracted from B's, so a positive x[kShiftZ] lowers
// B.
PairFrames framesOf(const ScanRecord &a, const ScanRecord &b, const double x[5]) {
    PairFrames f;
    f.A = motionOf(buildPoseMatrix(a.Roll, a.Pitch, a.Yaw + x[kYawA], 1.0, a.position.x,
                                   a.position.y, a.position.z));
    f.B = motionOf(
        buildPoseMatrix(b.Roll, b.Pitch, b.Yaw + x[kYawB], 1.0, b.adjustedPosition.x - x[kShiftX],
                        b.adjustedPosition.y - x[kShiftY], b.adjustedPosition.z - x[kShiftZ]));
    f.centreA[0] = f.A.t[0];
    f.centreA[1] = f.A.t[1];
    f.centreB[0] = f.B.t[0];
    f.centreB[1] = f.B.t[1];
    return f;
}

size_t findPartners(Direction dirs[2], const PairFrames &f, double window, uint32_t threads) {
    const float radius2 = static_cast<float>(window * window);
    Motion into[2];
    size_t chunks[2];
    for (int k = 0; k < 2; ++k) {
        Direction &d = dirs[k];
        d.partner.resize(d.from->size()); // every entry written below
        into[k] = d.fromA ? relativeMotion(f.B, f.A) : relativeMotion(f.A, f.B);
        chunks[k] = chunkCount(d.from->size());
    }
    std::vector<size_t> found(chunks[0] + chunks[1], 0);
    runTasks(threads, found.size(), [&](size_t t) {
        const int k = t < chunks[0] ? 0 : 1;
        Direction &d = dirs[k];
        // Tasks number both directions in one run: with chunks[0] = 3, task 4 is the second chunk
        // of dirs[1] and starts at kChunkItems.
        const size_t first = (t - (k == 0 ? 0 : chunks[0])) * kChunkItems;
        const size_t end = std::min(first + kChunkItems, d.from->size());
        size_t here = 0; // counted here, stored once: the counts share cache lines
        for (size_t i = first; i < end; ++i) {
            d.partner[i] = kNone;
            double q[3];
            apply(into[k], &d.from->xyz[3 * i], q);
            const float qf[3] = {static_cast<float>(q[0]), static_cast<float>(q[1]),
                                 static_cast<float>(q[2])};
            float d2;
            const uint32_t j = nearestWithin(*d.to, qf, radius2, d2);
            // A nearest point without a normal leaves the point unpaired; the next nearest is not
            // tried.
            if (j == kNone || std::isnan(d.to->normal[3 * size_t{j}]))
                continue;
            d.partner[i] = j;
            ++here;
        }
        found[t] = here;
    });
    size_t total = 0;
    for (size_t c : found)
        total += c;
    return total;
}

} // namespace varnel::dense
