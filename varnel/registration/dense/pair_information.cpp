/*
 * Sums the weighted normal equations of both directions separately for each group of space cells,
 * then solves them again with one filled group left out at a time to see how far the solution
 * moves. That scatter becomes one factor, by which settleInformation divides a pair's information
 * before it widens the height and works out the standard errors again. pairStandardErrors only
 * reads such information and inverts the part that is observed. The three functions share no state
 * and pass plain arrays, with 15 entries for the upper triangle of a symmetric 5 × 5 matrix.
 */
#include "varnel/registration/dense/pair_information.h"

#include <cmath>
#include <limits>
#include <vector>

#include <Eigen/Dense>

#include "varnel/registration/dense/correspondences.h"
#include "varnel/registration/dense/weighted_solve.h"
#include "varnel/setup/chunks.h"

namespace varnel::dense {

namespace {

// The group of the cell holding `p` (edge `cell`): a mix of its indices.
int groupOf(const double p[3], double cell) {
    uint64_t h = 0x9e3779b97f4a7c15ULL;
    for (int d = 0; d < 3; ++d) {
        const double c = std::floor(p[d] / cell);
        // The clamp keeps the cast within int64_t, whose largest value is about 9.2e18. A NaN
        // comes out of std::min as 4e18, because its comparison is false.
        const int64_t i = static_cast<int64_t>(std::max(-4e18, std::min(4e18, c)));
        // The running h goes into each axis's mix, so the same three indices in another order
        // generally give another hash.
        h ^= static_cast<uint64_t>(i) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
    }
    return static_cast<int>(h % kJackknifeGroups);
}

// The normal equations of one group: the upper triangle of N, and g.
struct GroupSums {
    double N[15] = {};
    double g[5] = {};
    size_t count = 0;
};

} // namespace

double jackknifeInflation(const Direction *dirs, const PairFrames &f, double cutoff,
                          const bool kept[5], double lever, double spread, double cell,
                          uint32_t threads) {
    // at[] lists the kept unknowns without gaps: kept = {0, 1, 1, 0, 1} gives m = 3 and at = {1,
    // 2, 4}.
    int m = 0, at[5];
    for (int u = 0; u < 5; ++u)
        if (kept[u])
            at[m++] = u;
    // Written as negated comparisons so that a NaN cell or spread also returns 1.
    if (m == 0 || !(cell > 0) || !(spread > 0))
        return 1;
    // Per group, chunk by chunk, summed in chunk order.
    std::vector<GroupSums> groups(kJackknifeGroups);
    for (int k = 0; k < 2; ++k) {
        const Direction &d = dirs[k];
        // One run of kJackknifeGroups sums per chunk, so a task writes only to its own run and
        // needs no lock. With 24 groups, entry 50 is group 2 of chunk 2.
        std::vector<GroupSums> parts(chunkCount(d.partner.size()) * kJackknifeGroups);
        forEachChunk(threads, d.partner.size(), [&](size_t c, size_t first, size_t end) {
            GroupSums *s = &parts[c * kJackknifeGroups];
            double J[5];
            for (size_t i = first; i < end; ++i) {
                if (d.partner[i] == kNone)
                    continue;
                const double r = residualRow(d, f, i, J);
                const double w = biweight(r, cutoff);
                if (!(w > 0))
                    continue;
                double p[3];
                // The cell is taken from the placed point, so points of both scans that fall in
                // the same place are left out together.
                apply(d.fromA ? f.A : f.B, &d.from->xyz[3 * i], p);
                GroupSums &t = s[groupOf(p, cell)];
                for (int u = 0; u < 5; ++u) {
                    for (int v = u; v < 5; ++v)
                        t.N[informationEntry(u, v)] += w * J[u] * J[v];
                    t.g[u] += w * J[u] * r;
                }
                ++t.count;
            }
        });
        for (size_t c = 0; c < parts.size(); ++c) {
            GroupSums &t = groups[c % kJackknifeGroups];
            const GroupSums &s = parts[c];
            for (int e = 0; e < 15; ++e)
                t.N[e] += s.N[e];
            for (int u = 0; u < 5; ++u)
                t.g[u] += s.g[u];
            t.count += s.count;
        }
    }
    // In lengths at the lever, so that yaws and shifts compare.
    double scale[5];
    for (int u = 0; u < 5; ++u)
        scale[u] = u <= kYawB ? (lever > 0 ? 1 / lever : 1) : 1;
    using Matrix = Eigen::MatrixXd;
    using Vector = Eigen::VectorXd;
    // Cuts the kept unknowns' block out of a group's sums and scales it. informationEntry is asked
    // for (r, c) as well as (c, r), though only the upper triangle is stored.
    const auto block = [&](const GroupSums &s, Matrix &N, Vector &g) {
        N.resize(m, m);
        g.resize(m);
        for (int r = 0; r < m; ++r) {
            g[r] = scale[at[r]] * s.g[at[r]];
            for (int c = 0; c < m; ++c)
                N(r, c) = scale[at[r]] * scale[at[c]] * s.N[informationEntry(at[r], at[c])];
        }
    };
    GroupSums all;
    int filled = 0;
    for (const GroupSums &s : groups) {
        for (int e = 0; e < 15; ++e)
            all.N[e] += s.N[e];
        for (int u = 0; u < 5; ++u)
            all.g[u] += s.g[u];
        filled += s.count > 0 ? 1 : 0;
    }
    if (filled < 2)
        return 1;
    Matrix N, Ng;
    Vector g, gg;
    block(all, N, g);
    const Eigen::LDLT<Matrix> whole(N);
    if (whole.info() != Eigen::Success)
        return 1;
    // The step's sign is left out here and below, as the outer product of the differences is the
    // same either way.
    const Vector step = whole.solve(g);
    Matrix C = Matrix::Zero(m, m);
    for (const GroupSums &s : groups) {
        if (s.count == 0)
            continue; // leaving out an empty group changes nothing
        block(s, Ng, gg);
        const Eigen::LDLT<Matrix> rest(N - Ng);
        // One group whose removal spoils the block ends the whole estimate. Skipping just that
        // group would hide the very dependence being measured.
        if (rest.info() != Eigen::Success || !rest.isPositive())
            return 1;
        const Vector d = rest.solve(g - gg) - step;
        C += d * d.transpose();
    }
    // K is the number of filled groups rather than kJackknifeGroups: 10 filled groups give 9/10.
    C *= static_cast<double>(filled - 1) / static_cast<double>(filled);
    // The largest ratio of the jackknife's variance to spread × N^-1 over
    // every combination of the unknowns: the largest eigenvalue of N C / spread.
    const Eigen::LLT<Matrix> root(N);
    if (root.info() != Eigen::Success)
        return 1;
    // With N = L Lᵀ, Lᵀ C L has the eigenvalues of N C but is symmetric, as SelfAdjointEigenSolver
    // requires.
    const Matrix L = root.matrixL();
    const Matrix ratio = L.transpose() * C * L / spread;
    const Eigen::SelfAdjointEigenSolver<Matrix> eigen(ratio);
    // Eigen returns these eigenvalues in increasing order, so the last is the largest. Ratios
    // below 1 are raised to 1, so the factor never adds information.
    const double largest = eigen.eigenvalues()[m - 1];
    return std::isfinite(largest) ? std::max(1.0, largest) : 1;
}

void settleInformation(double information[15], const bool kept[5], double inflation,
                       double heightFloor, double sigma[5]) {
    for (int e = 0; e < 15; ++e)
        information[e] /= inflation;
    // Runs after the division, so the floor is added to the inflated variance. With zz = 10000
    // (variance 1e-4) and a floor of 0.01, the denominator is 20000 and zz becomes 5000, which is
    // variance 2e-4.
    const double zz = information[informationEntry(kShiftZ, kShiftZ)];
    if (zz > 0 && heightFloor > 0) {
        // The column is copied first because the loop below overwrites the entries it came from.
        double column[5];
        for (int u = 0; u < 5; ++u)
            column[u] = information[informationEntry(u, kShiftZ)];
        const double denominator = zz + 1 / (heightFloor * heightFloor);
        for (int u = 0; u < 5; ++u)
            for (int v = u; v < 5; ++v)
                information[informationEntry(u, v)] -= column[u] * column[v] / denominator;
    }
    int m = 0, at[5];
    for (int u = 0; u < 5; ++u)
        if (kept[u])
            at[m++] = u;
    Eigen::MatrixXd N(m, m);
    for (int r = 0; r < m; ++r)
        for (int c = 0; c < m; ++c)
            N(r, c) = information[informationEntry(at[r], at[c])];
    const Eigen::LDLT<Eigen::MatrixXd> ldlt(N);
    // The incoming sigma is read only on this path. Dividing the information by the factor
    // multiplies variances by it, hence the square root; the height floor does not enter these
    // values.
    if (m == 0 || ldlt.info() != Eigen::Success || !ldlt.isPositive()) {
        for (int u = 0; u < 5; ++u)
            sigma[u] = kept[u] ? sigma[u] * std::sqrt(inflation) : 0;
        return;
    }
    const Eigen::MatrixXd C = ldlt.solve(Eigen::MatrixXd::Identity(m, m));
    for (int u = 0; u < 5; ++u)
        sigma[u] = 0;
    for (int r = 0; r < m; ++r)
        sigma[at[r]] = std::sqrt(std::max(0.0, C(r, r)));
}

PairStandardErrors pairStandardErrors(const double information[15], bool aHeld) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    PairStandardErrors out{nan, nan, nan, nan, nan, nan};
    int m = 0, at[5], slot[5];
    for (int u = 0; u < 5; ++u) {
        // slot[] is the inverse of at[]: an unknown's row in the reduced block, or -1 where it was
        // left out.
        slot[u] = -1;
        if ((u == kYawA && aHeld) || !(information[informationEntry(u, u)] > 0))
            continue;
        slot[u] = m;
        at[m++] = u;
    }
    if (m == 0)
        return out;
    Eigen::MatrixXd N(m, m);
    for (int r = 0; r < m; ++r)
        for (int c = 0; c < m; ++c)
            N(r, c) = information[informationEntry(at[r], at[c])];
    const Eigen::LDLT<Eigen::MatrixXd> ldlt(N);
    // A block that cannot be inverted leaves every value NaN, even A's yaw when it is held.
    if (ldlt.info() != Eigen::Success || !ldlt.isPositive())
        return out;
    const Eigen::MatrixXd C = ldlt.solve(Eigen::MatrixXd::Identity(m, m));
    const auto sd = [&](int u) { return slot[u] < 0 ? nan : std::sqrt(C(slot[u], slot[u])); };
    out.yawA = aHeld ? 0 : sd(kYawA);
    out.yawB = sd(kYawB);
    out.z = sd(kShiftZ);
    out.x = sd(kShiftX);
    out.y = sd(kShiftY);
    // The variance of a difference is the sum of both variances less twice their covariance.
    // Variances 4 and 5 with covariance 4 give 1, so the relative yaw can be known far better than
    // either yaw.
    if (slot[kYawB] >= 0 && aHeld)
        out.relativeYaw = out.yawB;
    else if (slot[kYawB] >= 0 && slot[kYawA] >= 0)
        out.relativeYaw =
            std::sqrt(std::max(0.0, C(slot[kYawA], slot[kYawA]) + C(slot[kYawB], slot[kYawB]) -
                                        2 * C(slot[kYawA], slot[kYawB])));
    return out;
}

} // namespace varnel::dense
