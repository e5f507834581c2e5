#include "varnel/registration/selected_inverse.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "varnel/registration/survey_network.h"

using namespace varnel;

namespace {

// A random sparse symmetric positive definite matrix: `n` unknowns, each
// coupled to about `links` others, the diagonal `margin` above the sum of
// its row's magnitudes (small margins make it nearly singular).
Eigen::SparseMatrix<double> randomSpd(int n, int links, double margin, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, n - 1);
    std::uniform_real_distribution<double> value(-1, 1);
    std::vector<Eigen::Triplet<double>> entries;
    std::vector<double> row(n, 0.0);
    for (int e = 0; e < n * links / 2; ++e) {
        const int i = pick(rng), j = pick(rng);
        if (i == j)
            continue;
        const double v = value(rng);
        entries.emplace_back(i, j, v);
        entries.emplace_back(j, i, v);
        row[i] += std::fabs(v);
        row[j] += std::fabs(v);
    }
    for (int i = 0; i < n; ++i)
        entries.emplace_back(i, i, row[i] + margin);
    Eigen::SparseMatrix<double> A(n, n);
    A.setFromTriplets(entries.begin(), entries.end());
    return A;
}

// Every entry the selected inverse gives agrees with the dense inverse, and
// it gives every nonzero of the matrix.
void expectDenseInverse(const Eigen::SparseMatrix<double> &A, double tolerance) {
    const SparseFactor factor(A);
    ASSERT_EQ(factor.info(), Eigen::Success);
    const SelectedInverse q = selectedInverse(factor);
    const Eigen::MatrixXd Q = Eigen::MatrixXd(A).inverse();
    const int n = static_cast<int>(A.rows());
    for (int u = 0; u < n; ++u)
        for (int v = 0; v < n; ++v) {
            double value = NAN;
            const bool inPattern = inverseEntry(q, u, v, value);
            if (A.coeff(u, v) != 0 || u == v) {
                EXPECT_TRUE(inPattern) << "(" << u << ", " << v << ") of the matrix is missing";
            }
            if (!inPattern)
                continue;
            EXPECT_NEAR(value, Q(u, v), tolerance * std::sqrt(Q(u, u) * Q(v, v)))
                << "(" << u << ", " << v << ")";
        }
}

TEST(SelectedInverse, MatchesTheDenseInverseOnRandomSparseMatrices) {
    struct Case {
        int n, links;
        double margin;
    };
    const Case cases[] = {
        {1, 0, 1},     {2, 2, 0.5}, {7, 2, 1e-3}, {20, 3, 1},     {40, 6, 0.1},
        {60, 4, 1e-6}, {60, 30, 2}, {80, 1, 1},   {120, 8, 1e-2}, {33, 32, 1e-4},
    };
    for (const Case &c : cases)
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE("n " + std::to_string(c.n) + ", links " + std::to_string(c.links) +
                         ", margin " + std::to_string(c.margin) + ", seed " + std::to_string(seed));
            expectDenseInverse(randomSpd(c.n, c.links, c.margin, seed), 1e-9);
        }
}

TEST(SelectedInverse, ADiagonalMatrixAndAnArrowAreExact) {
    Eigen::SparseMatrix<double> D(5, 5);
    for (int i = 0; i < 5; ++i)
        D.insert(i, i) = i + 1.0;
    const SparseFactor dFactor(D);
    const SelectedInverse dq = selectedInverse(dFactor);
    double value = 0;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(inverseEntry(dq, i, i, value));
        EXPECT_DOUBLE_EQ(value, 1 / (i + 1.0));
        value = NAN;
        ASSERT_TRUE(inverseEntry(dq, i, (i + 1) % 5, value)) << "nothing couples them";
        EXPECT_EQ(value, 0);
    }
    // every unknown tied to the first: a hub the ordering puts last
    Eigen::SparseMatrix<double> arrow(30, 30);
    for (int i = 0; i < 30; ++i)
        arrow.insert(i, i) = i == 0 ? 40.0 : 2.0;
    for (int i = 1; i < 30; ++i)
        arrow.insert(0, i) = arrow.insert(i, 0) = 1.0;
    expectDenseInverse(arrow, 1e-12);
}

// A survey network of pairs as its adjustment builds it: scans on a grid,
// each pair's observations with ADJUSTXY 0 (both yaws, the height
// difference) or ADJUSTXY 1 (the relative pose), and GPS priors.
struct NetworkCase {
    const char *name;
    int perScan;           // 2 for ADJUSTXY 0, 4 for ADJUSTXY 1
    int columns, rows;     // the grid of scans, 10 m apart
    int parts;             // scans in column order split into this many unconnected parts
    bool heightPriors;     // a GPS height on every scan
    bool horizontalPriors; // a GPS x and y on every scan (ADJUSTXY 1)
    bool gpsFirstPart;     // the GPS priors on the first part's scans only
    bool unobserved;       // the last scan's height seen by no pair
    bool yawPriorOnFirst;  // the first scan's yaw held
    int held;              // how many unknowns the hold alone fixes
};

struct Network {
    std::vector<int> index;
    std::vector<PairBlock> blocks;
    Eigen::SparseMatrix<double> normal;
};

Network networkOf(const NetworkCase &k, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(0.5, 2);
    const int n = k.columns * k.rows;
    Network net;
    for (int s = 0; s < n; ++s)
        net.index.push_back(s * k.perScan);
    const auto partOf = [&](int s) { return (s % k.columns) * k.parts / k.columns; };
    const auto X = [&](int s) { return 10.0 * (s % k.columns); };
    const auto Y = [&](int s) { return 10.0 * (s / k.columns); };
    for (int s = 0; s < n; ++s)
        for (int t = s + 1; t < n; ++t) {
            const double vx = X(t) - X(s), vy = Y(t) - Y(s);
            if (vx * vx + vy * vy > 15.0 * 15.0 || partOf(s) != partOf(t))
                continue;
            PairBlock b{};
            b.s = static_cast<uint32_t>(s);
            b.t = static_cast<uint32_t>(t);
            const int p = k.perScan;
            if (p == 2) {
                b.terms = 3;
                b.J[0][0] = 1;
                b.J[1][p] = 1;
                b.J[2][1] = 1;
                b.J[2][p + 1] = -1;
                const double w[3] = {1e9 * jitter(rng), 1e9 * jitter(rng), 1e8 * jitter(rng)};
                for (int i = 0; i < 3; ++i)
                    b.P[i][i] = w[i];
                b.P[0][1] = b.P[1][0] = 0.3e9;
                b.P[0][2] = b.P[2][0] = 1e6;
            } else {
                // yaw t less yaw s, then t's height, x and y less s's, the
                // turn of s moving t by its lever arm
                b.terms = 4;
                b.J[0][0] = -1;
                b.J[0][p] = 1;
                for (int i = 1; i < 4; ++i) {
                    b.J[i][i] = -1;
                    b.J[i][p + i] = 1;
                }
                b.J[2][0] = vy;
                b.J[3][0] = -vx;
                const double w[4] = {1e10 * jitter(rng), 1e8 * jitter(rng), 1e7 * jitter(rng),
                                     1e7 * jitter(rng)};
                for (int i = 0; i < 4; ++i)
                    b.P[i][i] = w[i];
                b.P[2][3] = b.P[3][2] = 2e6;
            }
            if (k.unobserved && t == n - 1)
                for (int i = 0; i < 4; ++i)
                    b.P[1 + (p == 2)][i] = b.P[i][1 + (p == 2)] = 0; // heights
            net.blocks.push_back(b);
        }
    std::vector<Eigen::Triplet<double>> entries;
    addBlockNormals(net.blocks, net.index, k.perScan, entries, nullptr);
    for (int s = 0; s < n; ++s) {
        const int u = net.index[s];
        if (k.gpsFirstPart && partOf(s) != 0)
            continue;
        if (k.heightPriors && !(k.unobserved && s == n - 1))
            entries.emplace_back(u + 1, u + 1, 2500);
        if (k.horizontalPriors && k.perScan == 4) {
            entries.emplace_back(u + 2, u + 2, 4444);
            entries.emplace_back(u + 3, u + 3, 4444);
        }
    }
    if (k.yawPriorOnFirst)
        entries.emplace_back(0, 0, 1e6);
    net.normal.resize(n * k.perScan, n * k.perScan);
    net.normal.setFromTriplets(entries.begin(), entries.end());
    return net;
}

// The inverse of the factorised system, in long double: the hold makes
// these systems near singular.
Eigen::MatrixXd denseInverse(const NetworkSolution &solution) {
    using LongMatrix = Eigen::Matrix<long double, Eigen::Dynamic, Eigen::Dynamic>;
    const LongMatrix A = Eigen::MatrixXd(solution.scaled).cast<long double>();
    return LongMatrix(A.inverse()).cast<double>();
}

// The share of unknown u's variance the hold gives: Σⱼ hⱼ Qᵤⱼ² over Qᵤᵤ.
double holdShare(const NetworkSolution &solution, const Eigen::MatrixXd &Q, int u) {
    double hold = 0;
    for (int j = 0; j < Q.rows(); ++j)
        hold += (solution.scale[j] > 0 ? kHoldShare : 1) * Q(u, j) * Q(u, j);
    return hold / Q(u, u);
}

// Each scan's own block, each pair's cross block and the held flags against
// the dense inverse of the factorised system, the flags as the share of
// each variance the hold gives: Σⱼ hⱼ Qᵤⱼ² over Qᵤᵤ.
TEST(SurveyNetworkCovariances, AgreeWithTheDenseInverseOfTheNetwork) {
    const NetworkCase cases[] = {
        {"a line, GPS heights", 2, 12, 1, 1, true, false, false, false, false, 0},
        {"a line, no GPS: its height floats", 2, 12, 1, 1, false, false, false, false, false, 12},
        {"a grid, every GPS prior", 4, 5, 4, 1, true, true, false, false, false, 0},
        {"a line along x, ADJUSTXY 1: a yaw meets its x only through the y", 4, 10, 1, 1, true,
         true, false, false, false, 0},
        {"a grid, no prior: it floats whole", 4, 5, 4, 1, false, false, false, false, false, 80},
        {"a grid, GPS heights only: shifts and turn float", 4, 4, 3, 1, true, false, false, false,
         false, 36},
        {"a grid, no GPS, one yaw held: the shifts float", 4, 4, 3, 1, false, false, false, false,
         true, 36},
        {"two unconnected parts, ADJUSTXY 0", 2, 8, 2, 2, false, false, false, false, true, 16},
        {"two unconnected parts, GPS on the first: the second floats", 4, 6, 2, 2, true, true, true,
         false, false, 24},
        {"three parts, no GPS", 4, 9, 2, 3, false, false, false, false, false, 72},
        {"a scan whose height nothing observes, ADJUSTXY 0", 2, 6, 2, 1, true, false, false, true,
         false, 1},
        {"a scan whose height nothing observes, ADJUSTXY 1", 4, 6, 2, 1, true, true, false, true,
         false, 1},
    };
    for (const NetworkCase &k : cases) {
        SCOPED_TRACE(k.name);
        const Network net = networkOf(k, 7);
        NetworkSolution solution;
        ASSERT_TRUE(factoriseNetwork(net.normal, solution));
        const NetworkCovariances c = covariancesOf(solution, net.index, k.perScan, net.blocks);
        // in long double: the hold makes these systems near singular
        using LongMatrix = Eigen::Matrix<long double, Eigen::Dynamic, Eigen::Dynamic>;
        const Eigen::MatrixXd Q = LongMatrix(Eigen::MatrixXd(solution.scaled).cast<long double>())
                                      .inverse()
                                      .cast<double>();
        const Eigen::VectorXd &scale = solution.scale;
        const int unknowns = static_cast<int>(scale.size()), p = k.perScan, p2 = p * p;
        // the share of each variance the hold gives, and the covariance
        std::vector<bool> held(unknowns, true);
        int heldCount = 0;
        for (int u = 0; u < unknowns; ++u) {
            if (scale[u] > 0)
                held[u] = !(Q(u, u) > 0) || holdShare(solution, Q, u) > kHeldVarianceShare;
            EXPECT_EQ(c.held[u], held[u]) << "unknown " << u;
            heldCount += held[u];
        }
        const auto expectEntry = [&](double got, int u, int v) {
            const double want = scale[u] > 0 && scale[v] > 0 ? scale[u] * Q(u, v) * scale[v] : 0;
            const double size = scale[u] * scale[v] * std::sqrt(Q(u, u) * Q(v, v));
            // the dense inverse of a system the hold alone keeps regular is
            // good to three digits only where the hold is felt
            EXPECT_NEAR(got, want, (held[u] || held[v] ? 1e-3 : 1e-9) * size)
                << "(" << u << ", " << v << ")";
        };
        for (size_t s = 0; s < net.index.size(); ++s)
            for (int j = 0; j < p; ++j)
                for (int i = 0; i < p; ++i)
                    expectEntry(c.own[s * p2 + j * p + i], net.index[s] + j, net.index[s] + i);
        for (size_t b = 0; b < net.blocks.size(); ++b)
            for (int j = 0; j < p; ++j)
                for (int i = 0; i < p; ++i)
                    expectEntry(c.cross[b * p2 + j * p + i], net.index[net.blocks[b].t] + j,
                                net.index[net.blocks[b].s] + i);
        EXPECT_EQ(heldCount, k.held);
    }
}

// GPS priors from far weaker than the hold to far stronger: every unknown
// whose hold share is not within half a percent of the rule's half is
// flagged as that share says (the grown hold reads the share to a few parts
// in a thousand).
TEST(SurveyNetworkCovariances, HeldFlagsFollowTheHoldsShareAcrossTheThreshold) {
    for (int perScan : {2, 4}) {
        const NetworkCase k{"",    perScan, 12, perScan == 2 ? 1 : 3, 1, false, false, false,
                            false, false,   0};
        const Network net = networkOf(k, 7);
        bool heldSeen = false, fixedSeen = false;
        for (double w = 1e-6; w < 1e-1; w *= 1.25) {
            SCOPED_TRACE("ADJUSTXY " + std::to_string(perScan / 4) + ", prior weight " +
                         std::to_string(w));
            std::vector<Eigen::Triplet<double>> entries;
            for (const int u0 : net.index)
                for (int i = 1; i < perScan; ++i)
                    entries.emplace_back(u0 + i, u0 + i, w); // height, x, y
            Eigen::SparseMatrix<double> priors(net.normal.rows(), net.normal.cols());
            priors.setFromTriplets(entries.begin(), entries.end());
            NetworkSolution solution;
            ASSERT_TRUE(factoriseNetwork(net.normal + priors, solution));
            const NetworkCovariances c = covariancesOf(solution, net.index, perScan, net.blocks);
            const Eigen::MatrixXd Q = denseInverse(solution);
            for (int u = 0; u < Q.rows(); ++u) {
                const double share = holdShare(solution, Q, u);
                heldSeen = heldSeen || c.held[u];
                fixedSeen = fixedSeen || !c.held[u];
                if (std::fabs(share - kHeldVarianceShare) > 0.005) {
                    EXPECT_EQ(c.held[u], share > kHeldVarianceShare)
                        << "unknown " << u << ", share " << share;
                }
            }
        }
        EXPECT_TRUE(heldSeen && fixedSeen) << "the sweep crosses the threshold";
    }
}

} // namespace
