#include "varnel/registration/survey_network.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

NetworkCovariances covariancesOf(const NetworkSolution &solution, const std::vector<int> &index,
                                 int perScan, const std::vector<PairBlock> &blocks) {
    const int unknowns = static_cast<int>(solution.scale.size());
    const int p2 = perScan * perScan;
    NetworkCovariances c;
    c.own.assign(index.size() * p2, 0.0);
    c.cross.assign(blocks.size() * p2, 0.0);
    c.held.assign(unknowns, true);
    std::vector<std::vector<uint32_t>> firstOf(index.size());
    for (uint32_t b = 0; b < blocks.size(); ++b)
        firstOf[blocks[b].s].push_back(b);
    const Eigen::VectorXd &scale = solution.scale;
    Eigen::VectorXd unit = Eigen::VectorXd::Zero(unknowns), x(unknowns);
    for (uint32_t s = 0; s < index.size(); ++s) {
        const int u0 = index[s];
        if (u0 < 0)
            continue;
        for (int k = 0; k < perScan; ++k) {
            const int u = u0 + k;
            if (!(scale[u] > 0))
                continue; // nothing observes it: no variance to speak of
            unit[u] = 1;
            x = solution.factor->solve(unit);
            unit[u] = 0;
            double held = 0;
            for (int j = 0; j < unknowns; ++j)
                held += (scale[j] > 0 ? kHoldShare : 1) * x[j] * x[j];
            c.held[u] = !(x[u] > 0) || held > kHeldVarianceShare * x[u];
            for (int j = 0; j < perScan; ++j)
                c.own[s * p2 + j * perScan + k] = scale[u0 + j] * x[u0 + j] * scale[u];
            for (uint32_t b : firstOf[s]) {
                const int ut = index[blocks[b].t];
                for (int j = 0; j < perScan; ++j)
                    c.cross[b * p2 + j * perScan + k] = scale[ut + j] * x[ut + j] * scale[u];
            }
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
