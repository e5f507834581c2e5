// varnel/registration/survey_network.h: the survey adjustment's network as
// its solve and its statistics share it: the pairs' observation blocks, the
// priors, the scaled and held factorisation and the covariances read from
// it. Inside varnel_core only (it carries Eigen).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <Eigen/Dense>
#include <Eigen/Sparse>
#include <Eigen/SparseCholesky>

namespace varnel {

// Each unknown is also drawn toward 0 by this share of its own information,
// so that what no pair observes stays where it is and the rest moves by no
// more than this share.
constexpr double kHoldShare = 1e-12;

// An unknown whose variance comes more than this share from the hold toward
// 0 is one the survey does not fix: its standard deviation is infinite.
constexpr double kHeldVarianceShare = 0.5;

// The hold's share of a variance is read from how the variance falls when
// the hold grows by this share of itself: Q − Q' = δε Q Q' for the inverses
// Q and Q' with holds ε and (1 + δ)ε, so (Q − Q')ᵤᵤ / δ is ε(QQ')ᵤᵤ, the
// hold's part of Qᵤᵤ (εΣⱼQᵤⱼ²) to within δ of itself.
constexpr double kHoldStep = 1.0 / 16;

using NetworkFactor = Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>>;

// A factorised system, scaled to a unit diagonal and held toward 0, with
// its solution.
struct NetworkSolution {
    Eigen::SparseMatrix<double> scaled; // what `factor` factorised
    std::unique_ptr<NetworkFactor> factor;
    Eigen::VectorXd scale; // 1 / sqrt of the normal equations' diagonal, 0 without information
    Eigen::VectorXd x;
    bool ok = false;
};

// Scales `normal` to a unit diagonal, holds every unknown toward 0 (with
// `fixed` on the scaled diagonal where it is above 0) and factorises it.
bool factoriseNetwork(const Eigen::SparseMatrix<double> &normal, NetworkSolution &out,
                      const std::vector<double> *fixed = nullptr);

// One good pair's observations, s < t, and the model's value and derivatives
// at the corrections last evaluated.
struct PairBlock {
    uint32_t s, t;
    int terms;      // 3 with ADJUSTXY 0 (yaw s, yaw t, height s less t), 4 with ADJUSTXY 1
    double l[4];    // as observed
    double P[4][4]; // information
    double f[4];    // as the model gives them
    double J[4][8]; // by s's unknowns, then t's
};

// A prior on one unknown: it should be `difference`.
struct ScanPrior {
    int u;
    double weight, difference;
    bool length; // a position, not a yaw
};

// The unknown of column j of a block's derivatives.
int unknownOf(const PairBlock &b, const std::vector<int> &index, int perScan, int j);

// Adds JᵀPJ of every block to `entries`; with `rhs`, JᵀP(l − f) to it.
void addBlockNormals(const std::vector<PairBlock> &blocks, const std::vector<int> &index,
                     int perScan, std::vector<Eigen::Triplet<double>> &entries,
                     Eigen::VectorXd *rhs);

// The covariance of the corrections where the statistics need it: each
// scan's own block and, for each pair, the block of its second scan by its
// first; `held` marks the unknowns whose variance comes mostly from the hold.
// All of it from the selected inverse of the factor (of a factor whose
// pattern also holds every own and pair block where the solve's lacks one)
// and, for `held`, that of a second factorisation with the hold grown by
// kHoldStep: time and memory of the order of the factorisation's, not a
// solve per unknown.
struct NetworkCovariances {
    std::vector<double> own;   // perScan² per scan with unknowns, by scan
    std::vector<double> cross; // perScan² per block: rows t's unknowns, columns s's
    std::vector<bool> held;    // by unknown
};

NetworkCovariances covariancesOf(const NetworkSolution &solution, const std::vector<int> &index,
                                 int perScan, const std::vector<PairBlock> &blocks);

// The standard deviation of unknown u, the k-th of scan s: infinite where
// the hold, not the survey, fixes it.
double deviationOf(const NetworkCovariances &c, uint32_t s, int perScan, int k, int u);

} // namespace varnel
