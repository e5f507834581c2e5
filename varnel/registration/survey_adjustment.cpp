#include "varnel/registration/survey_adjustment.h"

#include <cmath>
#include <cstdio>

#include <Eigen/Sparse>
#include <Eigen/SparseCholesky>

#include "varnel/registration/adjustment_summary.h"
#include "varnel/setup/angles.h"
#include "varnel/setup/whole_output.h"

namespace varnel {

namespace {

// Each unknown is also drawn toward 0 by this share of its own information,
// so that what no pair observes stays where it is and the rest moves by no
// more than this share.
constexpr double kHoldShare = 1e-12;

double priorWeight(double SDGZ) {
    if (!(SDGZ > 0))
        return 0;
    const double w = 1 / (SDGZ * SDGZ);
    return std::isfinite(w) ? w : 0;
}

} // namespace

std::vector<ScanAdjustment> computeSurveyAdjustment(const RunState &run) {
    const uint32_t n = static_cast<uint32_t>(run.scans.size());
    std::vector<ScanAdjustment> out(n, ScanAdjustment{false, 0, 0});
    // Unknowns 2j (yaw) and 2j + 1 (height) of the j-th scan that has a good pair.
    std::vector<int> index(n, -1);
    int unknowns = 0;
    for (uint32_t s = 0; s < n; ++s) {
        for (uint32_t t = 0; t < n && t < run.scans[s].pairResults.size(); ++t) {
            if (t != s && isGoodPair(run.settings, run.scans[s].pairResults[t])) {
                index[s] = unknowns;
                unknowns += 2;
                break;
            }
        }
    }
    if (unknowns == 0)
        return out;

    std::vector<Eigen::Triplet<double>> entries;
    Eigen::VectorXd rhs = Eigen::VectorXd::Zero(unknowns);
    for (uint32_t s = 0; s < n; ++s) {
        if (index[s] < 0)
            continue;
        const ScanRecord &scan = run.scans[s];
        const double w = priorWeight(scan.SDGZ);
        if (w > 0) { // the GPS height says the change is its difference to the placed height
            entries.emplace_back(index[s] + 1, index[s] + 1, w);
            rhs[index[s] + 1] += w * ((scan.GZ - run.globalOffset.z) - scan.position.z);
        }
        for (uint32_t t = s + 1; t < n && t < scan.pairResults.size(); ++t) {
            const PairResult &slot = scan.pairResults[t];
            if (!isGoodPair(run.settings, slot) || index[t] < 0)
                continue;
            const double *m = slot.information;
            double P[3][3];
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b)
                    P[a][b] = m[informationEntry(a, b)];
            const double y[3] = {slot.rotation, run.scans[t].pairResults[s].rotation, slot.dZ};
            // The observations are (yaw s, yaw t, height s − height t).
            const int col[3][2] = {{index[s], -1}, {index[t], -1}, {index[s] + 1, index[t] + 1}};
            const double sign[3][2] = {{1, 0}, {1, 0}, {1, -1}};
            for (int a = 0; a < 3; ++a) {
                double Py = 0;
                for (int b = 0; b < 3; ++b)
                    Py += P[a][b] * y[b];
                for (int ca = 0; ca < 2; ++ca) {
                    if (col[a][ca] < 0)
                        continue;
                    rhs[col[a][ca]] += sign[a][ca] * Py;
                    for (int b = 0; b < 3; ++b)
                        for (int cb = 0; cb < 2; ++cb)
                            if (col[b][cb] >= 0)
                                entries.emplace_back(col[a][ca], col[b][cb],
                                                     sign[a][ca] * P[a][b] * sign[b][cb]);
                }
            }
        }
    }
    Eigen::SparseMatrix<double> normal(unknowns, unknowns);
    normal.setFromTriplets(entries.begin(), entries.end());
    // Scaled to a unit diagonal, so that yaws (radians) and heights solve
    // alike; an unknown without information is held at 0.
    Eigen::VectorXd scale(unknowns);
    for (int u = 0; u < unknowns; ++u) {
        const double d = normal.coeff(u, u);
        scale[u] = d > 0 ? 1 / std::sqrt(d) : 0;
    }
    Eigen::SparseMatrix<double> scaled = scale.asDiagonal() * normal * scale.asDiagonal();
    for (int u = 0; u < unknowns; ++u)
        scaled.coeffRef(u, u) += scale[u] > 0 ? kHoldShare : 1;
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> solver(scaled);
    if (solver.info() != Eigen::Success)
        return out;
    const Eigen::VectorXd x = scale.asDiagonal() * solver.solve(scale.asDiagonal() * rhs);
    for (uint32_t s = 0; s < n; ++s) {
        if (index[s] < 0)
            continue;
        out[s] = ScanAdjustment{true, x[index[s]], x[index[s] + 1]};
    }
    return out;
}

Outcome writeSurveyAdjustment(RunState &run, const char *path) {
    return writeWholeOutput(path, "w", [&](FILE *out) {
        const std::vector<ScanAdjustment> adjustments = computeSurveyAdjustment(run);
        fprintf(out, "ID,dYAW,dZ\n");
        for (uint32_t s = 0; s < run.scans.size(); ++s) {
            const ScanAdjustment &a = adjustments[s];
            if (!a.adjusted)
                continue;
            ScanRecord &scan = run.scans[s];
            scan.adjustedPosition.z = scan.position.z + a.dZ;
            scan.Yaw = scan.loadedYaw + a.dYaw;
            fprintf(out, "%i,%lf,%lf\n", scan.PID, a.dYaw * kDegreesPerRadian, a.dZ);
        }
        return true;
    });
}

} // namespace varnel
