#include "varnel/registration/survey_adjustment.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include <Eigen/Dense>
#include <Eigen/Sparse>
#include <Eigen/SparseCholesky>

#include "pointfiles/output_file.h"
#include "varnel/registration/adjustment_summary.h"
#include "varnel/registration/relative_pair.h"
#include "varnel/setup/angles.h"

namespace varnel {

namespace {

// Each unknown is also drawn toward 0 by this share of its own information,
// so that what no pair observes stays where it is and the rest moves by no
// more than this share.
constexpr double kHoldShare = 1e-12;

// An unknown whose variance comes more than this share from the hold toward
// 0 is one the survey does not fix: its standard deviation is infinite.
constexpr double kHeldVarianceShare = 0.5;

double priorWeight(double SD) {
    if (!(SD > 0))
        return 0;
    const double w = 1 / (SD * SD);
    return std::isfinite(w) ? w : 0;
}

// A scan's unknowns, from its first: yaw, height, and with ADJUSTXY 1 x and y.
int unknownsPerScan(const Settings &settings) { return settings.ADJUSTXY == 1 ? 4 : 2; }

// The normal equations as they are summed: entries (duplicates add up) and
// the right-hand side.
struct NormalSums {
    std::vector<Eigen::Triplet<double>> entries;
    Eigen::VectorXd rhs;
};

// A GPS prior: unknown u should be `difference`, with the weight of `SD`.
void addPrior(NormalSums &sums, int u, double SD, double difference) {
    const double w = priorWeight(SD);
    if (!(w > 0))
        return;
    sums.entries.emplace_back(u, u, w);
    sums.rhs[u] += w * difference;
}

// One good pair of scans s < t, whose first unknowns are us and ut: the
// observations (yaw s, yaw t, height s − height t, then with five of them
// x s − x t, y s − y t) with the information of s's slot.
void addPair(NormalSums &sums, const PairResult &slot, const PairResult &partnerSlot, int us,
             int ut, int observations) {
    const double *m = slot.information;
    double P[5][5];
    for (int a = 0; a < observations; ++a)
        for (int b = 0; b < observations; ++b)
            P[a][b] = m[informationEntry(a, b)];
    const double y[5] = {slot.rotation, partnerSlot.rotation, slot.dZ, slot.dX, slot.dY};
    const int col[5][2] = {
        {us, -1}, {ut, -1}, {us + 1, ut + 1}, {us + 2, ut + 2}, {us + 3, ut + 3}};
    const double sign[5][2] = {{1, 0}, {1, 0}, {1, -1}, {1, -1}, {1, -1}};
    for (int a = 0; a < observations; ++a) {
        double Py = 0;
        for (int b = 0; b < observations; ++b)
            Py += P[a][b] * y[b];
        for (int ca = 0; ca < 2; ++ca) {
            if (col[a][ca] < 0)
                continue;
            sums.rhs[col[a][ca]] += sign[a][ca] * Py;
            for (int b = 0; b < observations; ++b)
                for (int cb = 0; cb < 2; ++cb)
                    if (col[b][cb] >= 0)
                        sums.entries.emplace_back(col[a][ca], col[b][cb],
                                                  sign[a][ca] * P[a][b] * sign[b][cb]);
        }
    }
}

// The first unknown of every scan that has a good pair, -1 for the others;
// `unknowns` their count.
std::vector<int> indexUnknowns(const RunState &run, int perScan, int &unknowns) {
    const uint32_t n = static_cast<uint32_t>(run.scans.size());
    std::vector<int> index(n, -1);
    unknowns = 0;
    for (uint32_t s = 0; s < n; ++s) {
        for (uint32_t t = 0; t < n && t < run.scans[s].pairResults.size(); ++t) {
            if (t != s && isGoodPair(run.settings, run.scans[s].pairResults[t])) {
                index[s] = unknowns;
                unknowns += perScan;
                break;
            }
        }
    }
    return index;
}

NormalSums sumNormalEquations(const RunState &run, const std::vector<int> &index, int unknowns) {
    const uint32_t n = static_cast<uint32_t>(run.scans.size());
    const bool xy = run.settings.ADJUSTXY == 1;
    NormalSums sums;
    sums.rhs = Eigen::VectorXd::Zero(unknowns);
    for (uint32_t s = 0; s < n; ++s) {
        if (index[s] < 0)
            continue;
        const ScanRecord &scan = run.scans[s];
        const Vec3 &o = run.globalOffset;
        // the GPS position says the change is its difference to the placed position
        addPrior(sums, index[s] + 1, scan.SDGZ, (scan.GZ - o.z) - scan.position.z);
        if (xy) {
            addPrior(sums, index[s] + 2, scan.SDGX, (scan.GX - o.x) - scan.position.x);
            addPrior(sums, index[s] + 3, scan.SDGY, (scan.GY - o.y) - scan.position.y);
        }
        addPrior(sums, index[s], run.settings.SDYAW * kRadiansPerDegree, 0);
        for (uint32_t t = s + 1; t < n && t < scan.pairResults.size(); ++t) {
            const PairResult &slot = scan.pairResults[t];
            if (!isGoodPair(run.settings, slot) || index[t] < 0)
                continue;
            addPair(sums, slot, run.scans[t].pairResults[s], index[s], index[t], xy ? 5 : 3);
        }
    }
    return sums;
}

using Factor = Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>>;

// A factorised system, scaled to a unit diagonal and held toward 0, with
// its solution.
struct Solution {
    std::unique_ptr<Factor> factor;
    Eigen::VectorXd scale; // 1 / sqrt of the normal equations' diagonal, 0 without information
    Eigen::VectorXd x;
    bool ok = false;
};

// Scales `normal` to a unit diagonal, holds every unknown toward 0 (with
// `fixed` on the scaled diagonal where it is above 0) and factorises it.
bool factorise(const Eigen::SparseMatrix<double> &normal, Solution &out,
               const std::vector<double> *fixed = nullptr) {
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
    out.factor = std::make_unique<Factor>(scaled);
    out.ok = out.factor->info() == Eigen::Success;
    return out.ok;
}

// With ADJUSTXY 0: the linear model of both yaws and the height difference,
// summed and solved as it always was.
Solution solveFixed(const RunState &run, const std::vector<int> &index, int unknowns) {
    const NormalSums sums = sumNormalEquations(run, index, unknowns);
    Eigen::SparseMatrix<double> normal(unknowns, unknowns);
    normal.setFromTriplets(sums.entries.begin(), sums.entries.end());
    Solution out;
    if (!factorise(normal, out))
        return out;
    out.x = out.scale.asDiagonal() * out.factor->solve(out.scale.asDiagonal() * sums.rhs);
    return out;
}

// One good pair's observations, s < t, and the model's value and derivatives
// at the corrections last evaluated.
struct Block {
    uint32_t s, t;
    int terms;      // 3 with ADJUSTXY 0 (yaw s, yaw t, height s less t), 4 with ADJUSTXY 1
    double l[4];    // as observed
    double P[4][4]; // information
    double f[4];    // as the model gives them
    double J[4][8]; // by s's unknowns, then t's
};

// A prior on one unknown: it should be `difference`.
struct Prior {
    int u;
    double weight, difference;
    bool length; // a position, not a yaw
};

std::vector<Block> pairBlocks(const RunState &run, const std::vector<int> &index) {
    const uint32_t n = static_cast<uint32_t>(run.scans.size());
    const bool xy = run.settings.ADJUSTXY == 1;
    std::vector<Block> blocks;
    for (uint32_t s = 0; s < n; ++s) {
        if (index[s] < 0)
            continue;
        for (uint32_t t = s + 1; t < n && t < run.scans[s].pairResults.size(); ++t) {
            const PairResult &slot = run.scans[s].pairResults[t];
            if (!isGoodPair(run.settings, slot) || index[t] < 0)
                continue;
            const PairResult &partner = run.scans[t].pairResults[s];
            Block b{};
            b.s = s;
            b.t = t;
            if (xy) {
                const RelativeObservation o =
                    relativeObservation(run.scans[s], run.scans[t], slot, partner);
                b.terms = kRelativeTerms;
                for (int i = 0; i < 4; ++i) {
                    b.l[i] = o.value[i];
                    for (int j = 0; j < 4; ++j)
                        b.P[i][j] = o.information[i][j];
                }
            } else {
                b.terms = 3;
                b.l[0] = slot.rotation;
                b.l[1] = partner.rotation;
                b.l[2] = slot.dZ;
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j)
                        b.P[i][j] = slot.information[informationEntry(i, j)];
            }
            blocks.push_back(b);
        }
    }
    return blocks;
}

std::vector<Prior> priorsOf(const RunState &run, const std::vector<int> &index) {
    const bool xy = run.settings.ADJUSTXY == 1;
    const Vec3 &o = run.globalOffset;
    std::vector<Prior> priors;
    const auto add = [&](int u, double SD, double difference, bool length) {
        const double w = priorWeight(SD);
        if (w > 0)
            priors.push_back(Prior{u, w, difference, length});
    };
    for (uint32_t s = 0; s < run.scans.size(); ++s) {
        if (index[s] < 0)
            continue;
        const ScanRecord &scan = run.scans[s];
        add(index[s] + 1, scan.SDGZ, (scan.GZ - o.z) - scan.position.z, true);
        if (xy) {
            add(index[s] + 2, scan.SDGX, (scan.GX - o.x) - scan.position.x, true);
            add(index[s] + 3, scan.SDGY, (scan.GY - o.y) - scan.position.y, true);
        }
        add(index[s], run.settings.SDYAW * kRadiansPerDegree, 0, false);
    }
    return priors;
}

// The model's values and derivatives of every block at the corrections x.
void evaluateBlocks(const RunState &run, const std::vector<int> &index, int perScan,
                    const Eigen::VectorXd &x, std::vector<Block> &blocks) {
    for (Block &b : blocks) {
        const int us = index[b.s], ut = index[b.t];
        if (b.terms == kRelativeTerms) {
            const double cs[4] = {x[us], x[us + 1], x[us + 2], x[us + 3]};
            const double ct[4] = {x[ut], x[ut + 1], x[ut + 2], x[ut + 3]};
            relativeModel(run.scans[b.s], run.scans[b.t], cs, ct, b.f, b.J);
            continue;
        }
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 8; ++j)
                b.J[i][j] = 0;
        b.f[0] = x[us];
        b.f[1] = x[ut];
        b.f[2] = x[us + 1] - x[ut + 1];
        b.J[0][0] = 1;
        b.J[1][perScan] = 1;
        b.J[2][1] = 1;
        b.J[2][perScan + 1] = -1;
    }
}

// The unknown of column j of a block's derivatives.
int unknownOf(const Block &b, const std::vector<int> &index, int perScan, int j) {
    return j < perScan ? index[b.s] + j : index[b.t] + j - perScan;
}

// Adds JᵀPJ of every block to `entries`; with `rhs`, JᵀP(l − f) to it.
void addBlockNormals(const std::vector<Block> &blocks, const std::vector<int> &index, int perScan,
                     std::vector<Eigen::Triplet<double>> &entries, Eigen::VectorXd *rhs) {
    const int columns = 2 * perScan;
    for (const Block &b : blocks) {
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

// Gauss-Newton iterations of the relative model, from no correction; a step
// whose every unknown moves by less than this share of its own standard
// deviation ends them.
constexpr double kStepOfSigma = 1e-9;
constexpr int kMaxIterations = 50;

Solution solveRelative(const RunState &run, const std::vector<int> &index, int unknowns,
                       std::vector<Block> &blocks, const std::vector<Prior> &priors) {
    const int perScan = 4;
    Solution out;
    out.x = Eigen::VectorXd::Zero(unknowns);
    for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
        evaluateBlocks(run, index, perScan, out.x, blocks);
        std::vector<Eigen::Triplet<double>> entries;
        Eigen::VectorXd rhs = Eigen::VectorXd::Zero(unknowns);
        addBlockNormals(blocks, index, perScan, entries, &rhs);
        for (const Prior &p : priors) {
            entries.emplace_back(p.u, p.u, p.weight);
            rhs[p.u] += p.weight * (p.difference - out.x[p.u]);
        }
        Eigen::SparseMatrix<double> normal(unknowns, unknowns);
        normal.setFromTriplets(entries.begin(), entries.end());
        if (!factorise(normal, out))
            return out;
        // The hold damps the step, not the corrections: where the survey is
        // fixed the iterations end at its least squares, whatever the
        // database yaws; what nothing fixes does not move.
        const Eigen::VectorXd step =
            out.scale.asDiagonal() * out.factor->solve(out.scale.asDiagonal() * rhs);
        out.x += step;
        double largest = 0;
        for (int u = 0; u < unknowns; ++u)
            if (out.scale[u] > 0)
                largest = std::max(largest, std::fabs(step[u]) / out.scale[u]);
        if (!(largest >= kStepOfSigma))
            break;
    }
    evaluateBlocks(run, index, perScan, out.x, blocks);
    return out;
}

// The covariance of the corrections where the statistics need it: each
// scan's own block and, for each pair, the block of its second scan by its
// first; `held` marks the unknowns whose variance comes mostly from the hold.
struct Covariances {
    std::vector<double> own;   // perScan² per scan with unknowns, by scan
    std::vector<double> cross; // perScan² per block: rows t's unknowns, columns s's
    std::vector<bool> held;    // by unknown
};

Covariances covariancesOf(const Solution &solution, const std::vector<int> &index, int perScan,
                          const std::vector<Block> &blocks) {
    const int unknowns = static_cast<int>(solution.scale.size());
    const int p2 = perScan * perScan;
    Covariances c;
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

double deviation(const Covariances &c, uint32_t s, int perScan, int k, int u) {
    if (c.held[u])
        return std::numeric_limits<double>::infinity();
    return std::sqrt(std::max(c.own[s * perScan * perScan + k * perScan + k], 0.0));
}

// A small information matrix scaled to a unit diagonal, for its rank and
// pseudo-inverse.
struct ScaledInformation {
    Eigen::MatrixXd pinv; // the pseudo-inverse: the covariance where it is observed
    int rank = 0;
};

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
        if (!(lambda > 1e-10 * top))
            continue;
        ++out.rank;
        out.pinv += eigen.eigenvectors().col(k) * eigen.eigenvectors().col(k).transpose() / lambda;
    }
    out.pinv = d.asDiagonal() * out.pinv * d.asDiagonal();
    return out;
}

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

// The global test, the w-tests and the loops, from the solution and its covariances.
NetworkTest testNetwork(const RunState &run, const std::vector<int> &index, int perScan,
                        const Solution &solution, const std::vector<Block> &blocks,
                        const std::vector<Prior> &priors, const Covariances &c) {
    const bool xy = perScan == 4;
    const int p2 = perScan * perScan, columns = 2 * perScan;
    NetworkTest test;
    test.horizontal = xy;
    double redundancy = 0;
    std::vector<LoopEdge> edges;
    for (uint32_t bi = 0; bi < blocks.size(); ++bi) {
        const Block &b = blocks[bi];
        // Q of the block's unknowns: s's, then t's
        Eigen::MatrixXd Q(columns, columns);
        for (int j = 0; j < perScan; ++j)
            for (int k = 0; k < perScan; ++k) {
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
        const Eigen::MatrixXd C = J * Q * J.transpose();
        const Eigen::VectorXd Pv = P * v;
        const Eigen::MatrixXd M = P * C * P;
        const ScaledInformation info = inspect(b.P, b.terms);
        test.vTPv += v.dot(Pv);
        redundancy += info.rank - (C * P).trace();
        const double lever = horizontalDistance(run, solution.x, index, perScan, b.s, b.t);
        PairMisfit worst{run.scans[b.s].PID, run.scans[b.t].PID, -1, 0, 0, 0};
        for (int i = 0; i < b.terms; ++i) {
            const bool yaw = xy ? i == 0 : i < 2;
            const double misfit = std::fabs(v[i]) * (yaw ? lever : 1);
            if (P(i, i) > 0)
                test.largestMisfit = std::max(test.largestMisfit, misfit);
            const double spread = P(i, i) - M(i, i);
            if (!(P(i, i) > 0) || !(spread > 1e-9 * P(i, i)))
                continue;
            const double w = Pv[i] / std::sqrt(spread);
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
    for (const Prior &p : priors) {
        const double v = solution.x[p.u] - p.difference;
        test.vTPv += p.weight * v * v;
        const uint32_t s = scanOf[p.u];
        const int k = p.u - index[s];
        redundancy += 1 - p.weight * c.own[s * p2 + k * perScan + k];
        if (p.length)
            test.largestMisfit = std::max(test.largestMisfit, std::fabs(v));
    }
    test.redundancy = static_cast<int32_t>(std::lround(std::max(redundancy, 0.0)));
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

// The inner deviations: the pairs alone, each connected part of the survey
// held by one scan (as a minimal datum) and then carried over to the inner
// constraints of its positions by the S-transformation
// Q_inner = S Q Sᵀ, S = I − G (GᵀWG)⁻¹ GᵀW, G the part's shifts (and with
// ADJUSTXY 1 its turn about its centroid), W 1 on the positions, 0 on yaws.
void innerDeviations(const RunState &run, const std::vector<int> &index, int perScan, int unknowns,
                     const Eigen::VectorXd &x, const std::vector<Block> &blocks,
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
    for (const Block &b : blocks) {
        const uint32_t a = root(b.s), c = root(b.t);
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
        for (int k = firstHeld; k < (xy ? 4 : 2); ++k)
            fixed[index[s] + k] = 1;
    }
    Solution free;
    if (!factorise(normal, free, &fixed)) {
        for (ScanSigma &sg : sigmas)
            sg.rYaw = sg.rZ = sg.rX = sg.rY = inf;
        return;
    }
    const std::vector<Block> none;
    const Covariances c = covariancesOf(free, index, perScan, none);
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
            G(u + 2, 3) = -(Y(s) - centreY[r] / count[r]);
            G(u + 3, 3) = X(s) - centreX[r] / count[r];
        }
    }
    Eigen::MatrixXd WG = G;
    for (uint32_t s = 0; s < n; ++s)
        if (index[s] >= 0)
            WG.row(index[s]).setZero(); // yaws weigh nothing
    Eigen::MatrixXd QWG(unknowns, g);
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
            const double q = c.own[s * perScan * perScan + k * perScan + k] -
                             2 * gi.dot(Minv[r] * QWG.row(u).transpose()) + gi.dot(MBM[r] * gi);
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

bool orientationFixed(const RunState &run, const std::vector<int> &index) {
    if (run.settings.ADJUSTXY != 1 || priorWeight(run.settings.SDYAW * kRadiansPerDegree) > 0)
        return true;
    for (uint32_t s = 0; s < run.scans.size(); ++s)
        if (index[s] >= 0 &&
            (priorWeight(run.scans[s].SDGX) > 0 || priorWeight(run.scans[s].SDGY) > 0))
            return true;
    return false;
}

} // namespace

std::vector<ScanAdjustment>
computeSurveyAdjustment(const RunState &run, std::vector<ScanSigma> *sigmas, NetworkTest *test) {
    const uint32_t n = static_cast<uint32_t>(run.scans.size());
    const bool xy = run.settings.ADJUSTXY == 1;
    const int perScan = unknownsPerScan(run.settings);
    std::vector<ScanAdjustment> out(n, ScanAdjustment{false, 0, 0});
    if (sigmas)
        sigmas->clear();
    if (test)
        *test = NetworkTest{};
    int unknowns = 0;
    const std::vector<int> index = indexUnknowns(run, perScan, unknowns);
    if (unknowns == 0)
        return out;

    std::vector<Block> blocks = pairBlocks(run, index);
    const std::vector<Prior> priors = priorsOf(run, index);
    Solution solution;
    if (xy) {
        solution = solveRelative(run, index, unknowns, blocks, priors);
    } else {
        solution = solveFixed(run, index, unknowns);
        if (solution.ok)
            evaluateBlocks(run, index, perScan, solution.x, blocks);
    }
    if (!solution.ok)
        return out;
    const Eigen::VectorXd &x = solution.x;
    for (uint32_t s = 0; s < n; ++s) {
        const int u = index[s];
        if (u < 0)
            continue;
        out[s] = ScanAdjustment{true, x[u], x[u + 1]};
        if (xy) {
            out[s].dX = x[u + 2];
            out[s].dY = x[u + 3];
        }
    }
    if (!sigmas && !test)
        return out;
    const Covariances c = covariancesOf(solution, index, perScan, blocks);
    if (sigmas) {
        for (uint32_t s = 0; s < n; ++s) {
            const int u = index[s];
            if (u < 0)
                continue;
            ScanSigma sigma{run.scans[s].PID, deviation(c, s, perScan, 0, u),
                            deviation(c, s, perScan, 1, u + 1)};
            if (xy) {
                sigma.x = deviation(c, s, perScan, 2, u + 2);
                sigma.y = deviation(c, s, perScan, 3, u + 3);
            }
            sigmas->push_back(sigma);
        }
        innerDeviations(run, index, perScan, unknowns, x, blocks, *sigmas);
    }
    if (test) {
        *test = testNetwork(run, index, perScan, solution, blocks, priors, c);
        test->orientationFixed = orientationFixed(run, index);
    }
    return out;
}

namespace {

void writeReportRow(FILE *out, int32_t PID, const ScanAdjustment &a, bool xy) {
    if (xy)
        fprintf(out, "%i,%lf,%lf,%lf,%lf\n", PID, a.dYaw * kDegreesPerRadian, a.dZ, a.dX, a.dY);
    else
        fprintf(out, "%i,%lf,%lf\n", PID, a.dYaw * kDegreesPerRadian, a.dZ);
}

void writeSigmaRows(FILE *out, const std::vector<ScanSigma> &sigmas, bool xy) {
    fprintf(out,
            xy ? "ID,sdYAW,sdZ,sdX,sdY,rsdYAW,rsdZ,rsdX,rsdY\n" : "ID,sdYAW,sdZ,rsdYAW,rsdZ\n");
    for (const ScanSigma &s : sigmas) {
        fprintf(out, "%i,%.6g,%.6g", s.PID, s.yaw * kDegreesPerRadian, s.z);
        if (xy)
            fprintf(out, ",%.6g,%.6g", s.x, s.y);
        fprintf(out, ",%.6g,%.6g", s.rYaw * kDegreesPerRadian, s.rZ);
        if (xy)
            fprintf(out, ",%.6g,%.6g", s.rX, s.rY);
        fprintf(out, "\n");
    }
}

// Both files are synced before either replaces its final name, so that a
// full disk leaves the report and the sigma file of one run, never a mix.
Outcome commitBoth(pointfiles::OutputFile &report, const char *path, pointfiles::OutputFile &sigma,
                   const char *sigmaPath) {
    if (!pointfiles::syncOutputFile(report)) {
        const int error = report.error;
        pointfiles::discardOutputFile(report);
        pointfiles::discardOutputFile(sigma);
        return notWritten(path, error);
    }
    if (sigma.file && !pointfiles::syncOutputFile(sigma)) {
        const int error = sigma.error;
        pointfiles::discardOutputFile(report);
        pointfiles::discardOutputFile(sigma);
        return notWritten(sigmaPath, error);
    }
    if (!pointfiles::commitOutputFile(report)) {
        pointfiles::discardOutputFile(sigma);
        return notWritten(path, report.error);
    }
    if (sigma.file && !pointfiles::commitOutputFile(sigma))
        return notWritten(sigmaPath, sigma.error);
    return done();
}

} // namespace

Outcome writeSurveyAdjustment(RunState &run, const char *path, const char *sigmaPath,
                              std::vector<ScanSigma> *sigmas, NetworkTest *test) {
    pointfiles::OutputFile report = pointfiles::openOutputFile(path, "w");
    if (!report.file)
        return notOpened(path, report.error);
    pointfiles::OutputFile sigma;
    if (sigmaPath) {
        sigma = pointfiles::openOutputFile(sigmaPath, "w");
        if (!sigma.file) {
            pointfiles::discardOutputFile(report);
            return notOpened(sigmaPath, sigma.error);
        }
    }
    const bool xy = run.settings.ADJUSTXY == 1;
    std::vector<ScanSigma> computed;
    NetworkTest tested;
    const bool wantSigmas = sigma.file || sigmas;
    const std::vector<ScanAdjustment> adjustments =
        computeSurveyAdjustment(run, wantSigmas ? &computed : nullptr, test ? &tested : nullptr);
    fprintf(report.file, xy ? "ID,dYAW,dZ,dX,dY\n" : "ID,dYAW,dZ\n");
    for (uint32_t s = 0; s < run.scans.size(); ++s) {
        const ScanAdjustment &a = adjustments[s];
        if (!a.adjusted)
            continue;
        ScanRecord &scan = run.scans[s];
        scan.adjustedPosition.z = scan.position.z + a.dZ;
        if (xy) {
            scan.adjustedPosition.x = scan.position.x + a.dX;
            scan.adjustedPosition.y = scan.position.y + a.dY;
        }
        scan.Yaw = scan.loadedYaw + a.dYaw;
        writeReportRow(report.file, scan.PID, a, xy);
    }
    if (sigma.file)
        writeSigmaRows(sigma.file, computed, xy);
    const Outcome written = commitBoth(report, path, sigma, sigmaPath);
    if (!written.ok())
        return written;
    if (sigmas)
        *sigmas = computed;
    if (test)
        *test = tested;
    return done();
}

} // namespace varnel
