/*
 * Judges a finished adjustment and rates its precision without the datum. testNetwork walks the
 * pairs and then the priors, using the covariances of the weighted solve, and gathers the global
 * test, each pair's largest w-value and the edges for the loop misclosures. innerDeviations builds
 * and factorises a second system from the pairs alone, then transforms its covariances to the
 * inner constraints. Both find a scan's unknowns through `index`, negative for a scan without any,
 * in the order yaw, height and, when perScan is 4, x and y.
 */
#include "varnel/registration/survey_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnel {

namespace {

// A small information matrix scaled to a unit diagonal, for its rank and
// pseudo-inverse.
struct ScaledInformation {
    Eigen::MatrixXd pinv; // the pseudo-inverse: the covariance where it is observed
    int rank = 0;
};

// Scaling to a unit diagonal lets one rank threshold serve yaw and length terms alike. A term
// without information gets factor 0 and so a zero row and column. With diagonal information 4, 0,
// 25 the factors are 0.5, 0, 0.2, the rank is 2 and the pseudo-inverse has 0.25, 0, 0.04 on its
// diagonal.
ScaledInformation inspect(const double P[4][4], int terms) {
    Eigen::VectorXd d(terms);
    Eigen::MatrixXd S(terms, terms);
    for (int i = 0; i < terms; ++i)
        d[i] = P[i][i] > 0 ? 1 / std::sqrt(P[i][i]) : 0;
    for (int i = 0; i < terms; ++i)
        for (int j = 0; j < terms; ++j)
            S(i, j) = d[i] * P[i][j] * d[j];
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(S);
    ScaledInformation out;
    out.pinv = Eigen::MatrixXd::Zero(terms, terms);
    const double top = eigen.eigenvalues().maxCoeff();
    for (int k = 0; k < terms; ++k) {
        const double lambda = eigen.eigenvalues()[k];
        // The comparison is strict, so an all-zero matrix, whose top is 0, keeps no direction and
        // gets rank 0; the negated form also drops a NaN.
        if (!(lambda > 1e-10 * top))
            continue;
        ++out.rank;
        out.pinv += eigen.eigenvectors().col(k) * eigen.eigenvectors().col(k).transpose() / lambda;
    }
    out.pinv = d.asDiagonal() * out.pinv * d.asDiagonal();
    return out;
}

// With shifts among the unknowns the distance is between the adjusted positions, otherwise between
// those in the scan table. Both scans must have unknowns when perScan is 4.
double horizontalDistance(const RunState &run, const Eigen::VectorXd &x,
                          const std::vector<int> &index, int perScan, uint32_t s, uint32_t t) {
    double dx = run.scans[t].position.x - run.scans[s].position.x;
    double dy = run.scans[t].position.y - run.scans[s].position.y;
    if (perScan == 4) {
        dx += x[index[t] + 2] - x[index[s] + 2];
        dy += x[index[t] + 3] - x[index[s] + 3];
    }
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace

// `blocks` must hold f and J as evaluated at `solution.x`, and `c` must have been made from the
// same blocks in the same order, because its cross blocks are found by position in the list.
NetworkTest testNetwork(const RunState &run, const std::vector<int> &index, int perScan,
                        const NetworkSolution &solution, const std::vector<PairBlock> &blocks,
                        const std::vector<ScanPrior> &priors, const NetworkCovariances &c) {
    const bool xy = perScan == 4;
    const int p2 = perScan * perScan, columns = 2 * perScan;
    NetworkTest test;
    test.horizontal = xy;
    double redundancy = 0;
    std::vector<LoopEdge> edges;
    for (uint32_t bi = 0; bi < blocks.size(); ++bi) {
        const PairBlock &b = blocks[bi];
        // Q of the block's unknowns: s's, then t's
        Eigen::MatrixXd Q(columns, columns);
        for (int j = 0; j < perScan; ++j)
            for (int k = 0; k < perScan; ++k) {
                // The cross block is stored with t's unknowns as rows, so it fills the lower left
                // corner and its transpose the upper right.
                Q(j, k) = c.own[b.s * p2 + j * perScan + k];
                Q(perScan + j, perScan + k) = c.own[b.t * p2 + j * perScan + k];
                Q(perScan + j, k) = c.cross[bi * p2 + j * perScan + k];
                Q(k, perScan + j) = Q(perScan + j, k);
            }
        Eigen::MatrixXd J(b.terms, columns), P(b.terms, b.terms);
        Eigen::VectorXd v(b.terms);
        for (int i = 0; i < b.terms; ++i) {
            v[i] = b.f[i] - b.l[i];
            for (int j = 0; j < columns; ++j)
                J(i, j) = b.J[i][j];
            for (int j = 0; j < b.terms; ++j)
                P(i, j) = b.P[i][j];
        }
        // C is the covariance of the adjusted observations. The residuals' covariance is P⁻¹ − C,
        // so that of Pv is P − PCP, which needs no inverse of P and therefore also serves a
        // rank-deficient pair.
        const Eigen::MatrixXd C = J * Q * J.transpose();
        const Eigen::VectorXd Pv = P * v;
        const Eigen::MatrixXd M = P * C * P;
        const ScaledInformation info = inspect(b.P, b.terms);
        test.vTPv += v.dot(Pv);
        // A pair adds the number of directions it observes less the share of them the solution
        // spends on it: a pair of rank 4 that alone ties a scan to the rest has trace 4 and adds
        // nothing.
        redundancy += info.rank - (C * P).trace();
        const double lever = horizontalDistance(run, solution.x, index, perScan, b.s, b.t);
        PairMisfit worst{run.scans[b.s].PID, run.scans[b.t].PID, -1, 0, 0, 0};
        for (int i = 0; i < b.terms; ++i) {
            const bool yaw = xy ? i == 0 : i < 2;
            // A yaw residual counts as the sideways displacement it causes at the other scan, so
            // that it compares with lengths: 0.001 rad over a distance of 50 is 0.05.
            const double misfit = std::fabs(v[i]) * (yaw ? lever : 1);
            if (P(i, i) > 0)
                test.largestMisfit = std::max(test.largestMisfit, misfit);
            const double spread = P(i, i) - M(i, i);
            // A term that no other observation checks has a spread of 0 up to rounding; dividing
            // by it would turn noise into a huge w.
            if (!(P(i, i) > 0) || !(spread > 1e-9 * P(i, i)))
                continue;
            const double w = Pv[i] / std::sqrt(spread);
            // The first testable term is taken even when its w is 0, so a term of -1 afterwards
            // means that the pair had nothing to test.
            if (std::fabs(w) > std::fabs(worst.w) || worst.term < 0)
                worst = PairMisfit{worst.PIDs, worst.PIDt, i, w, v[i], misfit};
        }
        if (worst.term >= 0 && std::fabs(worst.w) > kWTestCritical)
            test.flagged.push_back(worst);
        LoopEdge e{b.s, b.t, xy ? 4 : 2, {}, {}};
        if (xy) {
            for (int i = 0; i < 4; ++i) {
                e.value[i] = b.l[i];
                for (int j = 0; j < 4; ++j)
                    e.covariance[i][j] = info.pinv(i, j);
            }
        } else {
            // t's yaw less s's, t's height less s's
            Eigen::MatrixXd G(2, 3);
            // The third observation is s's height less t's, hence the sign change. Observations
            // 0.01, 0.03 and 0.2 give the edge 0.02 in yaw and -0.2 in height, and G carries their
            // covariance through the same differences.
            G << -1, 1, 0, 0, 0, -1;
            const Eigen::MatrixXd CG = G * info.pinv * G.transpose();
            e.value[0] = b.l[1] - b.l[0];
            e.value[1] = -b.l[2];
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 2; ++j)
                    e.covariance[i][j] = CG(i, j);
        }
        edges.push_back(e);
    }
    std::vector<uint32_t> scanOf(solution.x.size(), 0);
    for (uint32_t s = 0; s < index.size(); ++s)
        for (int k = 0; index[s] >= 0 && k < perScan; ++k)
            scanOf[index[s] + k] = s;
    for (const ScanPrior &p : priors) {
        const double v = solution.x[p.u] - p.difference;
        test.vTPv += p.weight * v * v;
        const uint32_t s = scanOf[p.u];
        const int k = p.u - index[s];
        // A prior counts as one observation: with weight 4 and an adjusted variance of 0.05 it
        // adds 1 - 0.2 = 0.8, and close to 0 where it alone determines its unknown.
        redundancy += 1 - p.weight * c.own[s * p2 + k * perScan + k];
        if (p.length)
            test.largestMisfit = std::max(test.largestMisfit, std::fabs(v));
    }
    test.redundancy = static_cast<int32_t>(std::lround(std::max(redundancy, 0.0)));
    // Without redundancy there is nothing to test and the division would be by 0, so the test's
    // fields keep their initial values.
    if (test.redundancy >= 1) {
        test.made = true;
        test.varianceFactor = test.vTPv / test.redundancy;
        test.bound = chiSquareQuantile(kGlobalTestProbability, test.redundancy) / test.redundancy;
        test.passed = test.varianceFactor <= test.bound;
    }
    std::vector<int32_t> PIDs;
    for (const ScanRecord &scan : run.scans)
        PIDs.push_back(scan.PID);
    test.loops = loopMisclosures(edges, PIDs);
    return test;
}

// The pairs leave each connected part free to move as a whole, so one scan per part is fixed to
// make the system solvable, and the result is then transformed so that the choice of that scan
// drops out. `sigmas` must already hold one entry per scan with unknowns, in table order; only its
// inner deviations are written.
void innerDeviations(const RunState &run, const std::vector<int> &index, int perScan, int unknowns,
                     const Eigen::VectorXd &x, const std::vector<PairBlock> &blocks,
                     std::vector<ScanSigma> &sigmas) {
    const bool xy = perScan == 4;
    const uint32_t n = static_cast<uint32_t>(index.size());
    const double inf = std::numeric_limits<double>::infinity();
    // the connected parts, by union of the pairs
    std::vector<uint32_t> part(n);
    for (uint32_t s = 0; s < n; ++s)
        part[s] = s;
    const auto root = [&](uint32_t s) {
        while (part[s] != s)
            s = part[s] = part[part[s]];
        return s;
    };
    for (const PairBlock &b : blocks) {
        const uint32_t a = root(b.s), c = root(b.t);
        // The lower index becomes the root, which keeps the result independent of the order of the
        // pairs.
        part[std::max(a, c)] = std::min(a, c);
    }
    std::vector<Eigen::Triplet<double>> entries;
    addBlockNormals(blocks, index, perScan, entries, nullptr);
    Eigen::SparseMatrix<double> normal(unknowns, unknowns);
    normal.setFromTriplets(entries.begin(), entries.end());
    // the scan that holds each part: its first one whose held unknowns are observed
    const int firstHeld = xy ? 0 : 1;
    std::vector<double> fixed(unknowns, 0.0);
    std::vector<bool> partHeld(n, false);
    for (uint32_t s = 0; s < n; ++s) {
        if (index[s] < 0 || partHeld[root(s)])
            continue;
        bool observed = true;
        for (int k = firstHeld; k < 2 + (xy ? 2 : 0); ++k)
            observed = observed && normal.coeff(index[s] + k, index[s] + k) > 0;
        if (!observed)
            continue;
        partHeld[root(s)] = true;
        // Without shifts only the height is fixed, since the pairs observe each yaw directly; with
        // them yaw, height, x and y are all relative. The 1 goes on the scaled diagonal, as much
        // as the unknown's own information.
        for (int k = firstHeld; k < (xy ? 4 : 2); ++k)
            fixed[index[s] + k] = 1;
    }
    NetworkSolution free;
    if (!factoriseNetwork(normal, free, &fixed)) {
        for (ScanSigma &sg : sigmas)
            sg.rYaw = sg.rZ = sg.rX = sg.rY = inf;
        return;
    }
    const std::vector<PairBlock> none;
    // Only the scans' own blocks are read below, so no pair blocks are asked for.
    const NetworkCovariances c = covariancesOf(free, index, perScan, none);
    // G: the datum's directions, the same columns for every part
    const int g = xy ? 4 : 1;
    std::vector<double> centreX(n, 0.0), centreY(n, 0.0), count(n, 0.0);
    const auto X = [&](uint32_t s) { return run.scans[s].position.x + (xy ? x[index[s] + 2] : 0); };
    const auto Y = [&](uint32_t s) { return run.scans[s].position.y + (xy ? x[index[s] + 3] : 0); };
    for (uint32_t s = 0; s < n; ++s)
        if (index[s] >= 0) {
            centreX[root(s)] += X(s);
            centreY[root(s)] += Y(s);
            count[root(s)] += 1;
        }
    Eigen::MatrixXd G = Eigen::MatrixXd::Zero(unknowns, g);
    for (uint32_t s = 0; s < n; ++s) {
        const int u = index[s];
        if (u < 0)
            continue;
        G(u + 1, 0) = 1; // height
        if (xy) {
            const uint32_t r = root(s);
            G(u + 2, 1) = 1;
            G(u + 3, 2) = 1;
            G(u, 3) = 1; // the turn about the part's centroid
            // A small turn moves a scan at right angles to its offset from the centroid: an offset
            // of (10, 5) gives (-5, 10) per radian.
            G(u + 2, 3) = -(Y(s) - centreY[r] / count[r]);
            G(u + 3, 3) = X(s) - centreX[r] / count[r];
        }
    }
    Eigen::MatrixXd WG = G;
    for (uint32_t s = 0; s < n; ++s)
        if (index[s] >= 0)
            WG.row(index[s]).setZero(); // yaws weigh nothing
    Eigen::MatrixXd QWG(unknowns, g);
    // The factor belongs to the scaled system, so the scale is applied before and after the solve.
    // One solve per direction serves all parts, because no entry of Q links two of them.
    for (int k = 0; k < g; ++k)
        QWG.col(k) =
            free.scale.asDiagonal() * free.factor->solve(free.scale.asDiagonal() * WG.col(k));
    // per part: GᵀWG and (WG)ᵀ Q WG
    std::vector<Eigen::MatrixXd> M(n), B(n);
    for (uint32_t s = 0; s < n; ++s) {
        if (index[s] < 0)
            continue;
        const uint32_t r = root(s);
        if (M[r].size() == 0) {
            M[r] = Eigen::MatrixXd::Zero(g, g);
            B[r] = Eigen::MatrixXd::Zero(g, g);
        }
        for (int k = 0; k < perScan; ++k) {
            const int u = index[s] + k;
            M[r] += WG.row(u).transpose() * G.row(u);
            B[r] += WG.row(u).transpose() * QWG.row(u);
        }
    }
    std::vector<Eigen::MatrixXd> Minv(n), MBM(n);
    std::vector<bool> invertible(n, false);
    for (uint32_t r = 0; r < n; ++r) {
        if (M[r].size() == 0)
            continue;
        Eigen::FullPivLU<Eigen::MatrixXd> lu(M[r]);
        // With shifts, a part whose scans all stand at one point has no lever for the turn; its
        // matrix is singular and its deviations stay infinite.
        invertible[r] = lu.isInvertible();
        if (!invertible[r])
            continue;
        Minv[r] = lu.inverse();
        MBM[r] = Minv[r] * B[r] * Minv[r];
    }
    size_t next = 0;
    for (uint32_t s = 0; s < n; ++s) {
        if (index[s] < 0)
            continue;
        ScanSigma &sg = sigmas[next++];
        const uint32_t r = root(s);
        double out[4] = {inf, inf, inf, inf};
        for (int k = 0; k < perScan; ++k) {
            const int u = index[s] + k;
            if (!invertible[r] || !(free.scale[u] > 0) || c.held[u])
                continue;
            const Eigen::VectorXd gi = G.row(u).transpose();
            // This is the diagonal of SQSᵀ with S = I − G(GᵀWG)⁻¹(WG)ᵀ. Two scans joined by one
            // height difference of variance 4, the first fixed, have variances 4 and 8; QWG is 8
            // and 12, and GᵀWG is 2. They become 4 - 8 + 5 and 8 - 12 + 5, so 1 each.
            const double q = c.own[s * perScan * perScan + k * perScan + k] -
                             2 * gi.dot(Minv[r] * QWG.row(u).transpose()) + gi.dot(MBM[r] * gi);
            // Rounding can leave a variance near 0 slightly negative.
            out[k] = std::sqrt(std::max(q, 0.0));
        }
        sg.rYaw = out[0];
        sg.rZ = out[1];
        if (xy) {
            sg.rX = out[2];
            sg.rY = out[3];
        }
    }
}

} // namespace varnel
