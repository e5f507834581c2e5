/*
 * Carries the arithmetic of one weighted least-squares round. medianAbsolute samples the residuals
 * for their typical size, normalEquations sums the biweighted rows of both directions at a given
 * cut-off, and solveRound turns those sums into a step with standard errors. Before solving,
 * keepObserved picks the unknowns that the data determine; the others get a step of 0. Parallel
 * sums are kept per chunk and added in a fixed order, so rounding does not depend on the number of
 * threads.
 */
#include "varnel/registration/dense/weighted_solve.h"
#include "varnel/registration/dense/order_statistic.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "varnel/registration/dense/order_statistic.h"
#include "varnel/setup/chunks.h"

namespace varnel::dense {

double biweight(double r, double c) {
    // A NaN residual, or a cut-off of 0, also ends here with weight 0, before the division. A
    // residual at half the cut-off weighs (1 - 0.25)² = 0.5625.
    if (!(std::fabs(r) < c))
        return 0;
    const double u = r / c;
    return (1 - u * u) * (1 - u * u);
}

double medianAbsolute(const Direction *dirs, const PairFrames &f, uint32_t threads,
                      std::vector<float> &scratch) {
    size_t total = 0;
    // Rounded up, so that the points 0, stride, 2 × stride and so on are all counted: 10 points at
    // a stride of 4 would give 3 samples.
    for (int k = 0; k < 2; ++k)
        total += (dirs[k].partner.size() + kMedianStride - 1) / kMedianStride;
    scratch.assign(total, std::numeric_limits<float>::infinity());
    size_t offset = 0, counted = 0;
    for (int k = 0; k < 2; ++k) {
        const Direction &d = dirs[k];
        const size_t sampled = (d.partner.size() + kMedianStride - 1) / kMedianStride;
        forEachChunk(threads, sampled, [&](size_t, size_t first, size_t end) {
            double J[5];
            for (size_t s = first; s < end; ++s) {
                const size_t i = s * kMedianStride;
                if (d.partner[i] != kNone)
                    scratch[offset + s] = static_cast<float>(std::fabs(residualRow(d, f, i, J)));
            }
        });
        for (size_t s = 0; s < sampled; ++s)
            counted += d.partner[s * kMedianStride] != kNone ? 1 : 0;
        offset += sampled;
    }
    // the points without a partner stand at the end as infinities
    if (counted == 0)
        return 0;
    // The finite values fill ranks 0 to counted - 1, so rank counted / 2 is never an infinity. For
    // 5 values it is the middle one, for 4 the upper of the middle two.
    return kthSmallest(scratch, counted / 2, threads);
}

Normals normalEquations(const Direction *dirs, const PairFrames &f, double cutoff,
                        uint32_t threads) {
    Normals total;
    // The chunks of both directions handed out at once, summed direction by
    // direction, chunk by chunk.
    const size_t chunksOfA = chunkCount(dirs[0].partner.size());
    std::vector<Normals> parts(chunksOfA + chunkCount(dirs[1].partner.size()));
    runTasks(threads, parts.size(), [&](size_t t) {
        const Direction &d = dirs[t < chunksOfA ? 0 : 1];
        // With 3 chunks in the first direction, task 4 is chunk 1 of the second and starts at its
        // item kChunkItems.
        const size_t first = (t < chunksOfA ? t : t - chunksOfA) * kChunkItems;
        const size_t end = std::min(first + kChunkItems, d.partner.size());
        // Summed on this thread's stack and stored once: the parts lie side
        // by side, and sums written into them as they grow would share
        // cache lines between threads.
        Normals s;
        double J[5];
        const double *centre = d.fromA ? f.centreA : f.centreB;
        for (size_t i = first; i < end; ++i) {
            if (d.partner[i] == kNone)
                continue;
            const double r = residualRow(d, f, i, J);
            const double w = biweight(r, cutoff);
            if (!(w > 0))
                continue;
            for (int u = 0; u < 5; ++u) {
                for (int v = u; v < 5; ++v)
                    s.N[u][v] += w * J[u] * J[v];
                s.g[u] += w * J[u] * r;
            }
            s.weights += w;
            s.weightedSquares += w * r * r;
            s.squares += r * r;
            ++s.accepted;
            double p[3];
            apply(d.fromA ? f.A : f.B, &d.from->xyz[3 * i], p);
            // This distance is measured from the point's own scanner, while the farthest distances
            // below are taken from both scanners for every accepted point.
            s.levers +=
                (p[0] - centre[0]) * (p[0] - centre[0]) + (p[1] - centre[1]) * (p[1] - centre[1]);
            // squared here, their roots once summed
            const double ax = p[0] - f.centreA[0], ay = p[1] - f.centreA[1];
            const double bx = p[0] - f.centreB[0], by = p[1] - f.centreB[1];
            s.farthestA = std::max(s.farthestA, ax * ax + ay * ay);
            s.farthestB = std::max(s.farthestB, bx * bx + by * by);
        }
        parts[t] = s;
    });
    for (const Normals &s : parts) {
        for (int u = 0; u < 5; ++u) {
            for (int v = u; v < 5; ++v)
                total.N[u][v] += s.N[u][v];
            total.g[u] += s.g[u];
        }
        total.weights += s.weights;
        total.weightedSquares += s.weightedSquares;
        total.squares += s.squares;
        total.accepted += s.accepted;
        total.levers += s.levers;
        total.farthestA = std::max(total.farthestA, s.farthestA);
        total.farthestB = std::max(total.farthestB, s.farthestB);
    }
    // Only the upper triangle was summed; solveRound reads the full matrix.
    for (int u = 0; u < 5; ++u)
        for (int v = 0; v < u; ++v)
            total.N[u][v] = total.N[v][u];
    total.farthestA = std::sqrt(total.farthestA);
    total.farthestB = std::sqrt(total.farthestB);
    return total;
}

// Chooses unknowns greedily, as a pivoted Cholesky factorization does: it takes the largest
// remaining diagonal, then removes what that unknown explains from the rest. Two unknowns with
// diagonals 4 and 4 and off-diagonal 4 cannot be told apart: the first is kept, the second falls
// to 4 - 16 / 4 = 0 and is refused.
void keepObserved(const Eigen::Matrix<double, 5, 5> &scaled, const bool allowed[5], bool kept[5]) {
    Eigen::Matrix<double, 5, 5> rest = scaled;
    double first = 0;
    for (int d = 0; d < 5; ++d)
        kept[d] = false;
    for (int round = 0; round < 5; ++round) {
        int best = -1;
        for (int d = 0; d < 5; ++d)
            if (allowed[d] && !kept[d] && (best < 0 || rest(d, d) > rest(best, best)))
                best = d;
        if (best < 0)
            break;
        const double pivot = rest(best, best);
        if (round == 0)
            first = pivot;
        // The pivot is the largest one left, so once it fails every remaining unknown would fail
        // too. The first test also stops on NaN and before a division by zero.
        if (!(pivot > 0) || !(pivot > kDenseHeldShare * first))
            break;
        kept[best] = true;
        const Eigen::Matrix<double, 5, 1> column = rest.col(best);
        rest -= column * column.transpose() / pivot;
    }
}

RoundSolve solveRound(const Normals &ne, const bool allowed[5], double lever) {
    RoundSolve out;
    if (!(ne.weights > 0) || ne.accepted == 0)
        return out;
    // Yaws become displacements at the points' typical lever, so that the
    // five unknowns compare in lengths and "not observed" means the same for each.
    Eigen::Matrix<double, 5, 1> toLength = Eigen::Matrix<double, 5, 1>::Ones();
    // A lever of 0 turns the yaw rows into zeros, so keepObserved cannot keep a yaw.
    toLength[kYawA] = toLength[kYawB] = lever > 0 ? 1 / lever : 0;
    Eigen::Matrix<double, 5, 5> N;
    Eigen::Matrix<double, 5, 1> g;
    for (int u = 0; u < 5; ++u) {
        g[u] = ne.g[u];
        for (int v = 0; v < 5; ++v)
            N(u, v) = ne.N[u][v];
    }
    const Eigen::Matrix<double, 5, 5> scaled = toLength.asDiagonal() * N * toLength.asDiagonal();
    const Eigen::Matrix<double, 5, 1> gs = toLength.asDiagonal() * g;
    keepObserved(scaled, allowed, out.kept);
    // Unknowns that are not kept retain their identity row and a right side of 0. The block stays
    // 5 × 5 and invertible, and they do not affect the kept ones.
    Eigen::Matrix<double, 5, 5> block = Eigen::Matrix<double, 5, 5>::Identity();
    Eigen::Matrix<double, 5, 1> rhs = Eigen::Matrix<double, 5, 1>::Zero();
    bool any = false;
    for (int r = 0; r < 5; ++r) {
        any = any || out.kept[r];
        rhs[r] = out.kept[r] ? gs[r] : 0;
        for (int c = 0; c < 5; ++c)
            if (out.kept[r] && out.kept[c])
                block(r, c) = scaled(r, c);
    }
    if (!any)
        return out;
    const Eigen::LDLT<Eigen::Matrix<double, 5, 5>> ldlt(block);
    // The minus makes the step reduce the residuals, since g sums w J r. The second scaling turns
    // yaw displacements back into angles: 0.02 at a lever of 10 is a yaw of 0.002.
    const Eigen::Matrix<double, 5, 1> step = toLength.asDiagonal() * (-ldlt.solve(rhs));
    // The weighted mean square of the residuals; its lower limit keeps the variance above zero
    // when the fit is exact.
    const double variance = std::max(ne.weightedSquares / ne.weights, 1e-24);
    const Eigen::Matrix<double, 5, 5> inverse = ldlt.solve(Eigen::Matrix<double, 5, 5>::Identity());
    for (int u = 0; u < 5; ++u) {
        out.step[u] = out.kept[u] ? step[u] : 0;
        out.sigma[u] =
            out.kept[u] ? toLength[u] * std::sqrt(std::max(0.0, inverse(u, u) * variance)) : 0;
    }
    out.ok = true;
    return out;
}

} // namespace varnel::dense
