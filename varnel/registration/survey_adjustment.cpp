#include "varnel/registration/survey_adjustment.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include <Eigen/Sparse>
#include <Eigen/SparseCholesky>

#include "pointfiles/output_file.h"
#include "varnel/registration/adjustment_summary.h"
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
        for (uint32_t t = s + 1; t < n && t < scan.pairResults.size(); ++t) {
            const PairResult &slot = scan.pairResults[t];
            if (!isGoodPair(run.settings, slot) || index[t] < 0)
                continue;
            addPair(sums, slot, run.scans[t].pairResults[s], index[s], index[t], xy ? 5 : 3);
        }
    }
    return sums;
}

// The standard deviation of unknown u from the factorised, scaled system:
// its variance is the u-th entry of the solve against the u-th unit vector.
double sigmaOf(const Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> &solver,
               const Eigen::VectorXd &scale, int u, Eigen::VectorXd &unit, Eigen::VectorXd &x) {
    if (!(scale[u] > 0))
        return std::numeric_limits<double>::infinity(); // nothing observes it
    unit.setZero();
    unit[u] = 1;
    x = solver.solve(unit);
    const double variance = x[u];
    // x·hold·x is the hold's part of x·(normal + hold)·x, which is the variance
    double held = 0;
    for (int j = 0; j < x.size(); ++j)
        held += (scale[j] > 0 ? kHoldShare : 1) * x[j] * x[j];
    if (!(variance > 0) || held > kHeldVarianceShare * variance)
        return std::numeric_limits<double>::infinity();
    return scale[u] * std::sqrt(variance);
}

} // namespace

std::vector<ScanAdjustment> computeSurveyAdjustment(const RunState &run,
                                                    std::vector<ScanSigma> *sigmas) {
    const uint32_t n = static_cast<uint32_t>(run.scans.size());
    const bool xy = run.settings.ADJUSTXY == 1;
    std::vector<ScanAdjustment> out(n, ScanAdjustment{false, 0, 0});
    if (sigmas)
        sigmas->clear();
    int unknowns = 0;
    const std::vector<int> index = indexUnknowns(run, unknownsPerScan(run.settings), unknowns);
    if (unknowns == 0)
        return out;

    const NormalSums sums = sumNormalEquations(run, index, unknowns);
    Eigen::SparseMatrix<double> normal(unknowns, unknowns);
    normal.setFromTriplets(sums.entries.begin(), sums.entries.end());
    // Scaled to a unit diagonal, so that yaws (radians) and lengths solve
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
    const Eigen::VectorXd x = scale.asDiagonal() * solver.solve(scale.asDiagonal() * sums.rhs);
    Eigen::VectorXd unit(unknowns), column(unknowns);
    for (uint32_t s = 0; s < n; ++s) {
        const int u = index[s];
        if (u < 0)
            continue;
        out[s] = ScanAdjustment{true, x[u], x[u + 1]};
        if (xy) {
            out[s].dX = x[u + 2];
            out[s].dY = x[u + 3];
        }
        if (!sigmas)
            continue;
        ScanSigma sigma{run.scans[s].PID, sigmaOf(solver, scale, u, unit, column),
                        sigmaOf(solver, scale, u + 1, unit, column)};
        if (xy) {
            sigma.x = sigmaOf(solver, scale, u + 2, unit, column);
            sigma.y = sigmaOf(solver, scale, u + 3, unit, column);
        }
        sigmas->push_back(sigma);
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
    fprintf(out, xy ? "ID,sdYAW,sdZ,sdX,sdY\n" : "ID,sdYAW,sdZ\n");
    for (const ScanSigma &s : sigmas) {
        fprintf(out, "%i,%.6g,%.6g", s.PID, s.yaw * kDegreesPerRadian, s.z);
        if (xy)
            fprintf(out, ",%.6g,%.6g", s.x, s.y);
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
                              std::vector<ScanSigma> *sigmas) {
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
    const bool wantSigmas = sigma.file || sigmas;
    const std::vector<ScanAdjustment> adjustments =
        computeSurveyAdjustment(run, wantSigmas ? &computed : nullptr);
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
    return done();
}

} // namespace varnel
