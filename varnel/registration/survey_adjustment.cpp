/*
 * Places the scans that have a good pair by one weighted least-squares adjustment: pair results
 * tie scans to each other, GPS positions and a yaw prior tie them to the survey.
 * computeSurveyAdjustment numbers the unknowns, then solves a linear system, or with ADJUSTXY 1
 * iterates on relative poses, and derives statistics from pair blocks and priors when asked.
 * writeSurveyAdjustment opens its files first, runs that computation, stores the corrections in
 * the scans and commits the reports. The index from indexUnknowns links scans to their unknowns
 * throughout; -1 in it keeps a scan out.
 */
#include "varnel/registration/survey_adjustment.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "pointfiles/output_file.h"
#include "varnel/registration/adjustment_summary.h"
#include "varnel/registration/relative_pair.h"
#include "varnel/registration/survey_network.h"
#include "varnel/registration/survey_statistics.h"
#include "varnel/setup/angles.h"

namespace varnel {

namespace {

// The weight is 1 / SD², so an SD of 0.02 weighs 2500. Weight 0 means no prior: the negated test
// catches zero, negative and not-a-number deviations, and an SD so small that the quotient
// overflows to infinity also gives 0 instead of spoiling the whole system.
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
    // Weight on the diagonal and weight times difference on the right: alone, this prior would
    // solve to x[u] = difference.
    sums.rhs[u] += w * difference;
}

// One good pair of scans s < t, whose first unknowns are us and ut: the
// observations (yaw s, yaw t, height s − height t, then with five of them
// x s − x t, y s − y t) with the information of s's slot.
void addPair(NormalSums &sums, const PairResult &slot, const PairResult &partnerSlot, int us,
             int ut, int observations) {
    // Adds Aᵀ P A to the entries and Aᵀ P y to the right-hand side, where row a of A holds sign[a]
    // at the unknowns col[a]. Only the partner's rotation is taken from its slot, because the
    // shifts and the information of s's slot already describe the pair.
    const double *m = slot.information;
    double P[5][5];
    for (int a = 0; a < observations; ++a)
        for (int b = 0; b < observations; ++b)
            P[a][b] = m[informationEntry(a, b)];
    const double y[5] = {slot.rotation, partnerSlot.rotation, slot.dZ, slot.dX, slot.dY};
    // A yaw observation touches one unknown, marked by -1 in the second place; a shift touches the
    // same unknown of both scans. With three observations the last two rows are not read, which
    // matters because a scan then has only two unknowns and us + 2 belongs to another scan or to
    // none.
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
            // Both triangles are written. A height information of 100 on its own adds 100 at the
            // two height diagonals and −100 at the two places that couple them.
            for (int b = 0; b < observations; ++b)
                for (int cb = 0; cb < 2; ++cb)
                    if (col[b][cb] >= 0)
                        sums.entries.emplace_back(col[a][ca], col[b][cb],
                                                  sign[a][ca] * P[a][b] * sign[b][cb]);
        }
    }
}

// Scan t's slot for scan s: the other direction of the pair, default (never
// registered) when only one direction was stored.
const PairResult &partnerSlot(const RunState &run, uint32_t t, uint32_t s) {
    // Static because a reference to it is returned and must outlive the call.
    static const PairResult none{};
    const PairResult *slot = findPairResult(run.scans[t], s);
    return slot ? *slot : none;
}

// The first unknown of every scan that has a good pair, -1 for the others;
// `unknowns` their count.
std::vector<int> indexUnknowns(const RunState &run, int perScan, int &unknowns) {
    const uint32_t n = static_cast<uint32_t>(run.scans.size());
    std::vector<int> index(n, -1);
    unknowns = 0;
    for (uint32_t s = 0; s < n; ++s) {
        for (const PairSlot &entry : run.scans[s].pairResults) {
            // One good pair in the scan's own list is enough, and the break keeps it from being
            // numbered twice. The partner must be another existing scan. With four unknowns per
            // scan and good pairs in scans 0 and 2 of three, the index is 0, -1, 4 and the count
            // 8.
            if (entry.partner < n && entry.partner != s && isGoodPair(run.settings, entry.result)) {
                index[s] = unknowns;
                unknowns += perScan;
                break;
            }
        }
    }
    return index;
}

// Sums priors and pairs into one system whose unknowns are corrections to the placed positions and
// loaded yaws, not absolute coordinates.
NormalSums sumNormalEquations(const RunState &run, const std::vector<int> &index, int unknowns) {
    const uint32_t n = static_cast<uint32_t>(run.scans.size());
    const bool xy = run.settings.ADJUSTXY == 1;
    NormalSums sums;
    sums.rhs = Eigen::VectorXd::Zero(unknowns);
    for (uint32_t s = 0; s < n; ++s) {
        if (index[s] < 0)
            continue;
        const ScanRecord &scan = run.scans[s];
        // The offset brings GPS coordinates into the working frame before they are compared: GZ
        // 512.3 with offset 500 and a placed height of 12.1 asks for a change of 0.2.
        const Vec3 &o = run.globalOffset;
        // the GPS position says the change is its difference to the placed position
        addPrior(sums, index[s] + 1, scan.SDGZ, (scan.GZ - o.z) - scan.position.z);
        if (xy) {
            addPrior(sums, index[s] + 2, scan.SDGX, (scan.GX - o.x) - scan.position.x);
            addPrior(sums, index[s] + 3, scan.SDGY, (scan.GY - o.y) - scan.position.y);
        }
        // The yaw prior pulls the correction toward 0, that is toward the loaded yaw. SDYAW is in
        // degrees while the unknown is in radians.
        addPrior(sums, index[s], run.settings.SDYAW * kRadiansPerDegree, 0);
        for (const PairSlot &entry : scan.pairResults) {
            const uint32_t t = entry.partner;
            const PairResult &slot = entry.result;
            // Each pair is taken once, from the slot of its lower-numbered scan, so that its
            // information is not counted twice. The other scan needs unknowns of its own, or its
            // index of -1 would be used as a column.
            if (t <= s || t >= n || !isGoodPair(run.settings, slot) || index[t] < 0)
                continue;
            addPair(sums, slot, partnerSlot(run, t, s), index[s], index[t], xy ? 5 : 3);
        }
    }
    return sums;
}

// With ADJUSTXY 0: the linear model of both yaws and the height difference,
// summed and solved as it always was.
NetworkSolution solveFixed(const RunState &run, const std::vector<int> &index, int unknowns) {
    const NormalSums sums = sumNormalEquations(run, index, unknowns);
    Eigen::SparseMatrix<double> normal(unknowns, unknowns);
    // Triplets at the same place are added up here, which is how the contributions of several
    // pairs and priors to one unknown come together.
    normal.setFromTriplets(sums.entries.begin(), sums.entries.end());
    NetworkSolution out;
    if (!factoriseNetwork(normal, out))
        return out;
    // The factor belongs to the scaled matrix S N S, so the right-hand side is scaled before the
    // solve and the result after it: x = S (S N S)⁻¹ S rhs.
    out.x = out.scale.asDiagonal() * out.factor->solve(out.scale.asDiagonal() * sums.rhs);
    return out;
}

// Lists the pairs with their observed values l and information P for the iterations and the
// statistics. Its selection of pairs must stay the same as in sumNormalEquations, or the
// statistics with ADJUSTXY 0 would describe another network than the one solved.
std::vector<PairBlock> pairBlocks(const RunState &run, const std::vector<int> &index) {
    const uint32_t n = static_cast<uint32_t>(run.scans.size());
    const bool xy = run.settings.ADJUSTXY == 1;
    std::vector<PairBlock> blocks;
    for (uint32_t s = 0; s < n; ++s) {
        if (index[s] < 0)
            continue;
        for (const PairSlot &entry : run.scans[s].pairResults) {
            const uint32_t t = entry.partner;
            const PairResult &slot = entry.result;
            if (t <= s || t >= n || !isGoodPair(run.settings, slot) || index[t] < 0)
                continue;
            const PairResult &partner = partnerSlot(run, t, s);
            // Zeroed first, since with three terms only part of l and P is filled.
            PairBlock b{};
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
                // The order yaw s, yaw t, height difference is the one evaluateBlocks uses for f
                // and J; a change in one place needs the same change in the other.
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

// Gives the same priors as sumNormalEquations, but as a list, so that they can be compared again
// with changing corrections. Those of weight 0 are left out. The last field tells heights and
// positions (true) from yaws (false).
std::vector<ScanPrior> priorsOf(const RunState &run, const std::vector<int> &index) {
    const bool xy = run.settings.ADJUSTXY == 1;
    const Vec3 &o = run.globalOffset;
    std::vector<ScanPrior> priors;
    const auto add = [&](int u, double SD, double difference, bool length) {
        const double w = priorWeight(SD);
        if (w > 0)
            priors.push_back(ScanPrior{u, w, difference, length});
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
                    const Eigen::VectorXd &x, std::vector<PairBlock> &blocks) {
    // J holds the derivatives by the perScan unknowns of s first, then by those of t. For a
    // relative block that is 4 + 4 columns; with perScan 2, t's yaw is column 2 and its height
    // column 3. The number of terms tells the two kinds of block apart.
    for (PairBlock &b : blocks) {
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

// Gauss-Newton iterations of the relative model, from no correction; a step
// whose every unknown moves by less than this share of its own standard
// deviation ends them.
constexpr double kStepOfSigma = 1e-9;
// When the passes run out, the corrections reached so far are kept.
constexpr int kMaxIterations = 50;

// Each pass linearises the blocks at the current corrections, adds the priors, solves for a step
// and adds it to x. The iteration is needed because the relative position depends on the first
// scan's yaw through sine and cosine.
NetworkSolution solveRelative(const RunState &run, const std::vector<int> &index, int unknowns,
                              std::vector<PairBlock> &blocks,
                              const std::vector<ScanPrior> &priors) {
    const int perScan = 4;
    NetworkSolution out;
    out.x = Eigen::VectorXd::Zero(unknowns);
    for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
        evaluateBlocks(run, index, perScan, out.x, blocks);
        std::vector<Eigen::Triplet<double>> entries;
        Eigen::VectorXd rhs = Eigen::VectorXd::Zero(unknowns);
        addBlockNormals(blocks, index, perScan, entries, &rhs);
        for (const ScanPrior &p : priors) {
            entries.emplace_back(p.u, p.u, p.weight);
            // What remains of the prior at the current x, not its full difference, because the
            // solve yields a step: with a difference of 0.2 and x already 0.15, only 0.05 is still
            // asked for.
            rhs[p.u] += p.weight * (p.difference - out.x[p.u]);
        }
        Eigen::SparseMatrix<double> normal(unknowns, unknowns);
        normal.setFromTriplets(entries.begin(), entries.end());
        if (!factoriseNetwork(normal, out))
            return out;
        // The hold damps the step, not the corrections: where the survey is
        // fixed the iterations end at its least squares, whatever the
        // database yaws; what nothing fixes does not move.
        const Eigen::VectorXd step =
            out.scale.asDiagonal() * out.factor->solve(out.scale.asDiagonal() * rhs);
        out.x += step;
        double largest = 0;
        // Dividing by the scale makes yaw and length steps comparable. Unknowns of scale 0 are
        // passed over, which avoids a division by zero.
        for (int u = 0; u < unknowns; ++u)
            if (out.scale[u] > 0)
                largest = std::max(largest, std::fabs(step[u]) / out.scale[u]);
        if (!(largest >= kStepOfSigma))
            break;
    }
    // The blocks were last evaluated before the final step, so f and J are brought up to the
    // returned x for the statistics that read them.
    evaluateBlocks(run, index, perScan, out.x, blocks);
    return out;
}

// Decided from settings and prior weights alone, without looking at the solved system. With
// ADJUSTXY other than 1 the pairs observe each scan's own yaw, so no prior is needed; otherwise a
// weighted yaw prior counts, or a weighted GX or GY of a scan that has unknowns.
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

// Returns one entry per scan, in scan order. Scans without a good pair stay unadjusted, and so do
// all of them when the system cannot be solved. `sigmas` and `test` may be null; they are reset
// before the first early return, so a caller never reads results of an earlier run.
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

    // With ADJUSTXY 0 the blocks serve the statistics only.
    const bool statistics = sigmas || test;
    std::vector<PairBlock> blocks;
    std::vector<ScanPrior> priors;
    if (xy || statistics) {
        blocks = pairBlocks(run, index);
        priors = priorsOf(run, index);
    }
    NetworkSolution solution;
    if (xy) {
        solution = solveRelative(run, index, unknowns, blocks, priors);
    } else {
        solution = solveFixed(run, index, unknowns);
        // The linear solve does not touch the blocks, so their model values and derivatives are
        // filled in here, at the solution, before the covariances use them.
        if (solution.ok && statistics)
            evaluateBlocks(run, index, perScan, solution.x, blocks);
    }
    if (!solution.ok)
        return out;
    const Eigen::VectorXd &x = solution.x;
    for (uint32_t s = 0; s < n; ++s) {
        const int u = index[s];
        if (u < 0)
            continue;
        // Follows the order of the unknowns: yaw in radians, then height, then x and y.
        out[s] = ScanAdjustment{true, x[u], x[u + 1]};
        if (xy) {
            out[s].dX = x[u + 2];
            out[s].dY = x[u + 3];
        }
    }
    if (!statistics)
        return out;
    const NetworkCovariances c = covariancesOf(solution, index, perScan, blocks);
    if (sigmas) {
        for (uint32_t s = 0; s < n; ++s) {
            const int u = index[s];
            if (u < 0)
                continue;
            ScanSigma sigma{run.scans[s].PID, deviationOf(c, s, perScan, 0, u),
                            deviationOf(c, s, perScan, 1, u + 1)};
            if (xy) {
                sigma.x = deviationOf(c, s, perScan, 2, u + 2);
                sigma.y = deviationOf(c, s, perScan, 3, u + 3);
            }
            sigmas->push_back(sigma);
        }
        // Called after the loop because it works on the finished list of scans.
        innerDeviations(run, index, perScan, unknowns, x, blocks, *sigmas);
    }
    if (test) {
        *test = testNetwork(run, index, perScan, solution, blocks, priors, c);
        // Set last, since the assignment above replaces the whole structure.
        test->orientationFixed = orientationFixed(run, index);
    }
    return out;
}

namespace {

// The columns must match the header written by writeSurveyAdjustment. Yaw is kept in radians and
// printed in degrees.
void writeReportRow(FILE *out, int32_t PID, const ScanAdjustment &a, bool xy) {
    if (xy)
        fprintf(out, "%i,%lf,%lf,%lf,%lf\n", PID, a.dYaw * kDegreesPerRadian, a.dZ, a.dX, a.dY);
    else
        fprintf(out, "%i,%lf,%lf\n", PID, a.dYaw * kDegreesPerRadian, a.dZ);
}

// Each row is put together in the header's order: yaw and height, x and y if adjusted, then the
// same again for the second set. A yaw deviation of 0.01 radians prints as 0.572958.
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
        // The error is read before the discards, so the message does not depend on what they leave
        // in the structure.
        const int error = report.error;
        pointfiles::discardOutputFile(report);
        pointfiles::discardOutputFile(sigma);
        return notWritten(path, error);
    }
    // sigma.file is null when no sigma path was given; the report is then committed alone.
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

// Both files are opened before anything is computed, so a path that cannot be opened leaves the
// scans unchanged. When no scan could be adjusted, the report consists of its header only.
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
    // The deviations are computed when either the file or the caller wants them, and only then.
    const bool wantSigmas = sigma.file || sigmas;
    const std::vector<ScanAdjustment> adjustments =
        computeSurveyAdjustment(run, wantSigmas ? &computed : nullptr, test ? &tested : nullptr);
    fprintf(report.file, xy ? "ID,dYAW,dZ,dX,dY\n" : "ID,dYAW,dZ\n");
    for (uint32_t s = 0; s < run.scans.size(); ++s) {
        const ScanAdjustment &a = adjustments[s];
        if (!a.adjusted)
            continue;
        ScanRecord &scan = run.scans[s];
        // Corrections are added to the working position and the loaded yaw, which stay as they
        // are, so running the adjustment again replaces the earlier result instead of adding to
        // it. x and y of the adjusted position are left alone unless ADJUSTXY is 1.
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
    // The scans already carry their corrections at this point, whereas the caller's sigmas and
    // test are filled only after both files are in place.
    if (!written.ok())
        return written;
    if (sigmas)
        *sigmas = computed;
    if (test)
        *test = tested;
    return done();
}

} // namespace varnel
