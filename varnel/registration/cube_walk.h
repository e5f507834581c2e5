// varnel/registration/cube_walk.h: walking two cube-sorted clouds cube by
// cube and taking NUMPPC sample points of A in every cube that both clouds
// populate with at least NUMPPC points. The RMS evaluation and the
// registration step share this walk.
#pragma once

#include <cstdint>

#include "varnel/setup/point_records.h"

namespace varnel {

// Finds the run of cube `cube` in sorted[from .. count): points below it are
// stepped over, the first point above it ends the scan. Without a match the
// run is (from, 0).
inline void findCubeRun(const GridPoint *sorted, uint32_t from, uint32_t count, uint32_t cube,
                        uint32_t &first, uint32_t &length) {
    first = from;
    length = 0;
    for (uint32_t p = from; p < count; ++p) {
        const uint32_t c = sorted[p].cube;
        if (c == cube) {
            if (length == 0)
                first = p;
            ++length;
        } else if (c > cube) {
            break;
        }
    }
}

// Calls sample(A[s], fB, lB) for every sample s of every qualifying cube, in
// walk order: cubes ascending from the larger of the two first indexes, and
// within a cube the positions fA + floor(h·lA / NUMPPC) for h = 0 ..
// NUMPPC − 1. (fB, lB) is the cube's run in B. A sample that returns false
// ends its cube's sampling. Only positions below countA and countB are read;
// the walk ends at the first point carrying `outside` in either cloud.
//
// Cubes that only one cloud populates yield no samples, so the walk jumps
// from cube to the next index present in both clouds instead of stepping
// through every empty index: the samples are the same, the cost is linear
// in the points and not in the number of cubes.
template <class Sample>
void walkCubeSamples(const GridPoint *A, uint32_t countA, const GridPoint *B, uint32_t countB,
                     uint32_t outside, int32_t NUMPPC, Sample &&sample) {
    if (countA == 0 || countB == 0)
        return;
    uint32_t cube = A[0].cube > B[0].cube ? A[0].cube : B[0].cube;
    uint32_t a = 0, b = 0;
    while (cube < outside) {
        if (a >= countA || b >= countB || A[a].cube == outside || B[b].cube == outside)
            return;
        uint32_t fA, lA, fB, lB;
        findCubeRun(A, a, countA, cube, fA, lA);
        findCubeRun(B, b, countB, cube, fB, lB);
        if (NUMPPC >= 1 && lA >= static_cast<uint32_t>(NUMPPC) &&
            lB >= static_cast<uint32_t>(NUMPPC)) {
            for (uint32_t h = 0; h < static_cast<uint32_t>(NUMPPC); ++h) {
                // 64-bit product: a cube may hold millions of points
                const uint64_t offset =
                    static_cast<uint64_t>(h) * lA / static_cast<uint32_t>(NUMPPC);
                if (!sample(A[fA + static_cast<uint32_t>(offset)], fB, lB))
                    break;
            }
        }
        a = fA + lA;
        b = fB + lB;
        // Step over what can match no later cube, then jump to the next index
        // that both clouds may hold.
        while (a < countA && A[a].cube <= cube)
            ++a;
        while (b < countB && B[b].cube <= cube)
            ++b;
        if (a >= countA || b >= countB)
            return;
        uint32_t next = A[a].cube > B[b].cube ? A[a].cube : B[b].cube;
        cube = next > cube + 1 ? next : cube + 1;
    }
}

} // namespace varnel
