#include "varnel/registration/survey_network.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "varnel/registration/selected_inverse.h"

namespace varnel {

bool factoriseNetwork(const Eigen::SparseMatrix<double> &normal, NetworkSolution &out,
                      const std::vector<double> *fixed) {
    const int unknowns = static_cast<int>(normal.rows());
    out.scale.resize(unknowns);
    for (int u = 0; u < unknowns; ++u) {
        const double d = normal.coeff(u, u);
        out.scale[u] = d > 0 ? 1 / std::sqrt(d) : 0;
    }
    Eigen::SparseMatrix<double> scaled = out.scale.asDiagonal() * normal * out.scale.asDiagonal();
    for (int u = 0; u < unknowns; ++u)
        scaled.coeffRef(u, u) +=
            (out.scale[u] > 0 ? kHoldShare : 1) + (fixed && out.scale[u] > 0 ? (*fixed)[u] : 0);
    out.factor = std::make_unique<NetworkFactor>(scaled);
    out.ok = out.factor->info() == Eigen::Success;
    out.scaled = std::move(scaled);
    return out.ok;
}

int unknownOf(const PairBlock &b, const std::vector<int> &index, int perScan, int j) {
    return j < perScan ? index[b.s] + j : index[b.t] + j - perScan;
}

void addBlockNormals(const std::vector<PairBlock> &blocks, const std::vector<int> &index,
                     int perScan, std::vector<Eigen::Triplet<double>> &entries,
                     Eigen::VectorXd *rhs) {
    const int columns = 2 * perScan;
    for (const PairBlock &b : blocks) {
        double PJ[4][8];
        for (int i = 0; i < b.terms; ++i)
            for (int j = 0; j < columns; ++j) {
                double sum = 0;
                for (int k = 0; k < b.terms; ++k)
                    sum += b.P[i][k] * b.J[k][j];
                PJ[i][j] = sum;
            }
        for (int j = 0; j < columns; ++j) {
            const int uj = unknownOf(b, index, perScan, j);
            for (int k = 0; k < columns; ++k) {
                double sum = 0;
                for (int i = 0; i < b.terms; ++i)
                    sum += b.J[i][j] * PJ[i][k];
                if (sum != 0)
                    entries.emplace_back(uj, unknownOf(b, index, perScan, k), sum);
            }
            if (rhs) {
                double sum = 0;
                for (int i = 0; i < b.terms; ++i)
                    sum += PJ[i][j] * (b.l[i] - b.f[i]);
                (*rhs)[uj] += sum;
            }
        }
    }
}

namespace {

// The scaled system with every scan's own block and every pair's block of
// its two scans in its pattern (explicit zeros where the sums left none:
// the relative model's yaw by a shift of the same scan, say), so that the
// selected inverse holds every entry the statistics read. Where the solve's
// pattern holds them already (ADJUSTXY 0) it is the solve's system, and
// its factor serves.
struct StatisticsSystem {
    Eigen::SparseMatrix<double> padded; // empty where `scaled` serves
    std::unique_ptr<NetworkFactor> factor;

    const Eigen::SparseMatrix<double> &matrix(const NetworkSolution &s) const {
        return factor ? padded : s.scaled;
    }
};

StatisticsSystem statisticsSystem(const NetworkSolution &solution, const std::vector<int> &index,
                                  int perScan, const std::vector<PairBlock> &blocks) {
    const Eigen::SparseMatrix<double> &scaled = solution.scaled;
    const Eigen::VectorXd &scale = solution.scale;
    std::vector<Eigen::Triplet<double>> entries;
    entries.reserve(static_cast<size_t>(scaled.nonZeros()) +
                    (index.size() + 2 * blocks.size()) * perScan * perScan);
    for (int j = 0; j < scaled.outerSize(); ++j)
        for (Eigen::SparseMatrix<double>::InnerIterator it(scaled, j); it; ++it)
            entries.emplace_back(static_cast<int>(it.row()), j, it.value());
    const auto pad = [&](int u0, int v0, bool both) {
        for (int j = 0; j < perScan; ++j)
            for (int k = 0; k < perScan; ++k)
                if (scale[u0 + j] > 0 && scale[v0 + k] > 0) {
                    entries.emplace_back(u0 + j, v0 + k, 0.0);
                    if (both)
                        entries.emplace_back(v0 + k, u0 + j, 0.0);
                }
    };
    for (const int u0 : index)
        if (u0 >= 0)
            pad(u0, u0, false);
    for (const PairBlock &b : blocks)
        pad(index[b.t], index[b.s], true);
    StatisticsSystem out;
    out.padded.resize(scaled.rows(), scaled.cols());
    out.padded.setFromTriplets(entries.begin(), entries.end());
    if (out.padded.nonZeros() == scaled.nonZeros()) {
        out.padded = Eigen::SparseMatrix<double>();
        return out;
    }
    out.factor = std::make_unique<NetworkFactor>(out.padded);
    return out;
}

// Which unknowns the hold, not the survey, fixes: more than
// kHeldVarianceShare of Qᵤᵤ is ε(QQ')ᵤᵤ = (Qᵤᵤ − Q'ᵤᵤ) / δ, Q' the inverse
// of `system` with the hold grown by δ = kHoldStep.
std::vector<bool> heldUnknowns(const Eigen::SparseMatrix<double> &system,
                               const Eigen::VectorXd &scale, const SelectedInverse &q) {
    const int unknowns = static_cast<int>(scale.size());
    std::vector<bool> held(unknowns, true);
    Eigen::SparseMatrix<double> grown = system;
    for (int u = 0; u < unknowns; ++u)
        if (scale[u] > 0)
            grown.coeffRef(u, u) += kHoldStep * kHoldShare;
    const NetworkFactor factor(grown);
    if (factor.info() != Eigen::Success)
        return held;
    const SelectedInverse q2 = selectedInverse(factor);
    for (int u = 0; u < unknowns; ++u) {
        if (!(scale[u] > 0))
            continue; // nothing observes it: no variance to speak of
        const long double Q = q.diagonal[q.order[u]], Q2 = q2.diagonal[q2.order[u]];
        // g = (Q − Q′) / δQ is h / (1 + δh) of the hold's share h where one
        // direction of the survey carries the variance: undone, it is h there
        // and within a few parts in a thousand of it elsewhere
        const long double g = (Q - Q2) / (kHoldStep * Q);
        held[u] = !(Q > 0) || g > kHeldVarianceShare * (1 - kHoldStep * g);
    }
    return held;
}

} // namespace

NetworkCovariances covariancesOf(const NetworkSolution &solution, const std::vector<int> &index,
                                 int perScan, const std::vector<PairBlock> &blocks) {
    const int p2 = perScan * perScan;
    NetworkCovariances c;
    c.own.assign(index.size() * p2, 0.0);
    c.cross.assign(blocks.size() * p2, 0.0);
    const StatisticsSystem system = statisticsSystem(solution, index, perScan, blocks);
    const NetworkFactor &factor = system.factor ? *system.factor : *solution.factor;
    if (factor.info() != Eigen::Success) {
        c.held.assign(solution.scale.size(), true);
        return c;
    }
    const SelectedInverse q = selectedInverse(factor);
    c.held = heldUnknowns(system.matrix(solution), solution.scale, q);
    const auto Q = [&q](int u, int v) {
        double value = 0;
        inverseEntry(q, u, v, value); // in the pattern, or 0 across unconnected parts
        return value;
    };
    const Eigen::VectorXd &scale = solution.scale;
    for (uint32_t s = 0; s < index.size(); ++s) {
        const int u0 = index[s];
        if (u0 < 0)
            continue;
        for (int k = 0; k < perScan; ++k) {
            const int u = u0 + k;
            if (!(scale[u] > 0))
                continue;
            for (int j = 0; j < perScan; ++j)
                if (scale[u0 + j] > 0)
                    c.own[s * p2 + j * perScan + k] = scale[u0 + j] * Q(u0 + j, u) * scale[u];
        }
    }
    for (uint32_t b = 0; b < blocks.size(); ++b) {
        const int us = index[blocks[b].s], ut = index[blocks[b].t];
        for (int k = 0; k < perScan; ++k) {
            const int u = us + k;
            if (!(scale[u] > 0))
                continue;
            for (int j = 0; j < perScan; ++j)
                if (scale[ut + j] > 0)
                    c.cross[b * p2 + j * perScan + k] = scale[ut + j] * Q(ut + j, u) * scale[u];
        }
    }
    return c;
}

double deviationOf(const NetworkCovariances &c, uint32_t s, int perScan, int k, int u) {
    if (c.held[u])
        return std::numeric_limits<double>::infinity();
    return std::sqrt(std::max(c.own[s * perScan * perScan + k * perScan + k], 0.0));
}

} // namespace varnel
