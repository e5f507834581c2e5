#include "varnel/registration/dense/coarse_search.h"

#include <algorithm>
#include <vector>

#include "varnel/registration/dense/correspondences.h"
#include "varnel/registration/dense/dense_solver.h"
#include "varnel/setup/pool.h"

namespace varnel::dense {

namespace {

// The coarse search: both yaws and the height over wide windows, scored on
// up to kCoarsePoints points of A by how closely they meet B.
struct CoarseSearch {
    const DenseCloud *A, *B;     // B: a thinned copy of the pair's B
    std::vector<uint32_t> picks; // points of A tried
    const ScanRecord *a, *b;
    uint32_t threads;
};

double coarseScore(const CoarseSearch &s, const double x[5], double tolerance) {
    const PairFrames f = framesOf(*s.a, *s.b, x);
    const Motion into = relativeMotion(f.B, f.A);
    const float radius2 = static_cast<float>(tolerance * tolerance);
    double score = 0;
    for (uint32_t i : s.picks) {
        double q[3];
        apply(into, &s.A->xyz[3 * size_t{i}], q);
        const float qf[3] = {static_cast<float>(q[0]), static_cast<float>(q[1]),
                             static_cast<float>(q[2])};
        float d2;
        if (nearestWithin(*s.B, qf, radius2, d2) != kNone)
            score += 1.0 - d2 / radius2;
    }
    return score;
}

// Tries every candidate of `candidates` (five unknowns each) and returns the
// first best one.
const double *bestCandidate(const CoarseSearch &s, const std::vector<double> &candidates,
                            double tolerance) {
    const size_t n = candidates.size() / 5;
    std::vector<double> scores(n, 0);
    runTasks(std::max<uint32_t>(1, s.threads), n,
             [&](size_t c) { scores[c] = coarseScore(s, &candidates[5 * c], tolerance); });
    size_t best = 0;
    for (size_t c = 1; c < n; ++c)
        if (scores[c] > scores[best])
            best = c;
    return &candidates[5 * best];
}

} // namespace

void coarseStart(const Settings &settings, const DenseCloud &A, const DenseCloud &fullB,
                 const ScanRecord &a, const ScanRecord &b, uint32_t threads, double x[5]) {
    const size_t n = A.size();
    if (n == 0 || fullB.size() == 0)
        return;
    // B thinned evenly to at most kCoarseTargets points, with a tree of its own.
    DenseCloud B;
    const size_t every = std::max<size_t>(1, fullB.size() / kCoarseTargets);
    for (size_t i = 0; i < fullB.size(); i += every)
        B.xyz.insert(B.xyz.end(), {fullB.xyz[3 * i], fullB.xyz[3 * i + 1], fullB.xyz[3 * i + 2]});
    buildTree(B, threads);
    CoarseSearch s{&A, &B, {}, &a, &b, threads};
    const size_t stride = std::max<size_t>(1, n / kCoarsePoints);
    for (size_t i = 0; i < n; i += stride)
        s.picks.push_back(static_cast<uint32_t>(i));
    const double scale = settings.MAXDISTINITIAL > 0 ? settings.MAXDISTINITIAL : 0.5;
    const double heightWindow = 0.8 * scale;
    std::vector<double> c;
    const auto add = [&](double yawA, double yawB, double z) {
        c.insert(c.end(), {yawA, yawB, z, 0.0, 0.0});
    };
    const auto take = [&](double tolerance) {
        const double *best = bestCandidate(s, c, tolerance);
        for (int u = 0; u < 3; ++u)
            x[u] = best[u];
        c.clear();
    };
    // The height first, at the yaws as placed: level ground meets itself at
    // the right height even while the yaws are a few degrees off.
    for (int k = -20; k <= 20; ++k)
        add(0, 0, heightWindow * k / 20);
    take(0.2 * scale);
    // Both yaws in whole degrees, then the height again, then both yaws in quarters.
    const double degree = 0.017453292519943295;
    for (int i = -6; i <= 6; ++i)
        for (int k = -6; k <= 6; ++k)
            add(i * degree, k * degree, x[kShiftZ]);
    take(0.6 * scale);
    const double z = x[kShiftZ];
    for (int k = -10; k <= 10; ++k)
        add(x[kYawA], x[kYawB], z + heightWindow * k / 40);
    take(0.2 * scale);
    const double yawA = x[kYawA], yawB = x[kYawB];
    for (int i = -4; i <= 4; ++i)
        for (int k = -4; k <= 4; ++k)
            add(yawA + 0.25 * i * degree, yawB + 0.25 * k * degree, x[kShiftZ]);
    take(0.2 * scale);
    // And in twentieths, the height with them, on a tolerance near the final window.
    const double yawA2 = x[kYawA], yawB2 = x[kYawB], z2 = x[kShiftZ];
    for (int i = -3; i <= 3; ++i)
        for (int k = -3; k <= 3; ++k)
            for (int h = -1; h <= 1; ++h)
                add(yawA2 + 0.05 * i * degree, yawB2 + 0.05 * k * degree,
                    z2 + h * heightWindow / 80);
    take(0.1 * scale);
}

} // namespace varnel::dense
