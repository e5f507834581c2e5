#include "varnel/registration/plane_solver.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Dense>

#include "varnel/geometry/cube_sort.h"
#include "varnel/geometry/pose.h"
#include "varnel/registration/correspondence.h"
#include "varnel/registration/cube_walk.h"

namespace varnel {

double planeWindow(const Settings &settings, int32_t pass) {
    const double initial = settings.MAXDISTINITIAL, final = settings.MAXDISTFINAL;
    if (!(initial > final) || !(final > 0) || pass >= kNarrowingPasses)
        return final;
    const double share = 1.0 - static_cast<double>(pass) / kNarrowingPasses;
    return final * std::pow(initial / final, share);
}

LocalPlane fitLocalPlane(const GridPoint &P, const GridPoint *B, uint32_t first, uint32_t length) {
    LocalPlane plane{{0, 0, 1}, {P.x, P.y, P.z}, false};
    // The nearest points so far, by squared distance, nearest first.
    double nearest[kPlaneNeighbours];
    uint32_t at[kPlaneNeighbours];
    uint32_t held = 0;
    for (uint32_t j = first; j < first + length; ++j) {
        const double dx = B[j].x - P.x, dy = B[j].y - P.y, dz = B[j].z - P.z;
        const double s = dx * dx + dy * dy + dz * dz;
        if (!(s == s)) // a not-a-number point is never a neighbour
            continue;
        if (held == kPlaneNeighbours && !(s < nearest[held - 1]))
            continue;
        uint32_t slot = held < kPlaneNeighbours ? held++ : held - 1;
        while (slot > 0 && nearest[slot - 1] > s) {
            nearest[slot] = nearest[slot - 1];
            at[slot] = at[slot - 1];
            --slot;
        }
        nearest[slot] = s;
        at[slot] = j;
    }
    if (held < kPlaneMinNeighbours)
        return plane;
    Eigen::Vector3d centroid = Eigen::Vector3d::Zero();
    for (uint32_t n = 0; n < held; ++n)
        centroid += Eigen::Vector3d(B[at[n]].x, B[at[n]].y, B[at[n]].z);
    centroid /= static_cast<double>(held);
    Eigen::Matrix3d covariance = Eigen::Matrix3d::Zero();
    for (uint32_t n = 0; n < held; ++n) {
        const Eigen::Vector3d d = Eigen::Vector3d(B[at[n]].x, B[at[n]].y, B[at[n]].z) - centroid;
        covariance += d * d.transpose();
    }
    covariance /= static_cast<double>(held);
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eigen(covariance);
    const Eigen::Vector3d spread = eigen.eigenvalues(); // ascending
    const Eigen::Vector3d normal = eigen.eigenvectors().col(0);
    for (int c = 0; c < 3; ++c) {
        plane.normal[c] = normal[c];
        plane.centroid[c] = centroid[c];
    }
    // not-a-number spreads fail the test
    plane.planar = spread[1] > 0 && spread[0] <= kPlanarity * spread[1];
    return plane;
}

namespace {

// n · (ẑ × v): how far a point at v from a rotation centre moves along n
// per radian of yaw about that centre.
double yawLever(const double n[3], double vx, double vy) { return -n[0] * vy + n[1] * vx; }

// The residual of one row (three derivatives, residual) once `step` is applied.
double predictedResidual(const double *row, const Eigen::Vector3d &step) {
    return row[3] + row[0] * step[0] + row[1] * step[1] + row[2] * step[2];
}

// Tukey's biweight of residual r at cut-off c.
double biweight(double r, double c) {
    if (!(std::fabs(r) < c))
        return 0;
    const double u = r / c;
    return (1 - u * u) * (1 - u * u);
}

// The cut-off of the biweight: 4.685 robust standard deviations (from the
// median absolute residual left by `step`), never above the window nor below
// a tenth of a millimetre in metres: exact data (whose only noise is the
// rounding to the floats of the point files) keep every good sample.
double biweightCutoff(const std::vector<double> &rows, const Eigen::Vector3d &step,
                      std::vector<double> &scratch, double window) {
    const size_t n = rows.size() / 4;
    scratch.resize(n);
    for (size_t s = 0; s < n; ++s)
        scratch[s] = std::fabs(predictedResidual(&rows[4 * s], step));
    std::nth_element(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(n / 2),
                     scratch.end());
    const double sigma = 1.4826 * scratch[n / 2];
    return std::min(window, std::max(4.685 * sigma, 1e-6));
}

// Chooses the unknowns the pair observes, one by one, each time the one with
// the largest information left once the chosen ones are solved for (a
// Cholesky factorisation pivoted on the diagonal); an unknown whose
// remaining information is below kHeldShare of the first one's is held.
// Marks the observed unknowns in `kept`.
void keepObservedUnknowns(const Eigen::Matrix3d &scaled, bool kept[3]) {
    Eigen::Matrix3d rest = scaled; // the information left once the kept unknowns are solved
    double first = 0;
    for (int round = 0; round < 3; ++round) {
        int best = -1;
        for (int d = 0; d < 3; ++d)
            if (!kept[d] && (best < 0 || rest(d, d) > rest(best, best)))
                best = d;
        const double pivot = rest(best, best);
        if (round == 0)
            first = pivot;
        if (!(pivot > 0) || !(pivot > kHeldShare * first))
            break;
        kept[best] = true;
        const Eigen::Vector3d column = rest.col(best);
        rest -= column * column.transpose() / pivot;
    }
}

} // namespace

PlanePass planePass(const Settings &settings, const GridPoint *A, const GridPoint *B,
                    const CubeGrid &grid, uint32_t countA, uint32_t countB, const Vec3 &centreA,
                    const Vec3 &centreB, double window, PlaneRows &work) {
    PlanePass out{kNoResult, 0, {0, 0, 0}, {0, 0, 0, 0, 0, 0}, 0};
    std::vector<double> &rows = work.rows;
    rows.clear();
    double leverA = 0, leverB = 0; // sums of squared horizontal distances from the centres
    walkCubeSamples(
        A, countA, B, countB, grid.cubeCount, settings.NUMPPC,
        [&](const GridPoint &P, uint32_t fB, uint32_t lB) {
            const LocalPlane plane = fitLocalPlane(P, B, fB, lB);
            if (!plane.planar)
                return true;
            const double *n = plane.normal;
            const double r = n[0] * (P.x - plane.centroid[0]) + n[1] * (P.y - plane.centroid[1]) +
                             n[2] * (P.z - plane.centroid[2]);
            if (!(std::fabs(r) <= window))
                return true;
            const double ax = P.x - centreA.x, ay = P.y - centreA.y;
            const double bx = P.x - centreB.x, by = P.y - centreB.y;
            rows.insert(rows.end(), {yawLever(n, ax, ay), -yawLever(n, bx, by), n[2], r});
            leverA += ax * ax + ay * ay;
            leverB += bx * bx + by * by;
            return true;
        });
    const size_t count = rows.size() / 4;
    if (count == 0)
        return out;
    // A yaw becomes a displacement at the samples' typical lever, so that the
    // three unknowns compare in lengths and "not observed" means the same for each.
    const double n = static_cast<double>(count);
    Eigen::Vector3d toLength = Eigen::Vector3d::Ones();
    toLength[0] = leverA > 0 ? 1 / std::sqrt(leverA / n) : 0;
    toLength[1] = leverB > 0 ? 1 / std::sqrt(leverB / n) : 0;

    // Iteratively reweighted by Tukey's biweight on what the previous
    // round's step leaves of each residual, so that a misfit the step removes
    // (the misalignment, which grows with range) is no reason to distrust a
    // sample. The cut-off starts at the window, or where the last pass left
    // it, and narrows toward the residuals' own spread, at most tenfold a round.
    double cutoff = std::min(window, work.cutoff);
    Eigen::Vector3d step = Eigen::Vector3d::Zero();
    Eigen::Matrix3d normal = Eigen::Matrix3d::Zero();
    bool kept[3] = {false, false, false};
    double variance = 0;
    for (int round = 0; round < kReweightingRounds; ++round) {
        normal.setZero();
        Eigen::Vector3d gradient = Eigen::Vector3d::Zero();
        double weights = 0, weightedSquares = 0;
        for (size_t s = 0; s < count; ++s) {
            const double *row = &rows[4 * s];
            const double left = predictedResidual(row, step);
            const double w = biweight(left, cutoff);
            const Eigen::Vector3d J(row[0], row[1], row[2]);
            normal += w * J * J.transpose();
            gradient += w * row[3] * J;
            weights += w;
            weightedSquares += w * left * left;
        }
        if (!(weights > 0))
            return out;
        variance = std::max(weightedSquares / weights, 1e-24);
        const Eigen::Matrix3d scaled = toLength.asDiagonal() * normal * toLength.asDiagonal();
        const Eigen::Vector3d g = toLength.asDiagonal() * gradient;
        for (bool &k : kept)
            k = false;
        keepObservedUnknowns(scaled, kept);
        Eigen::Matrix3d keptBlock = Eigen::Matrix3d::Identity();
        Eigen::Vector3d keptGradient = Eigen::Vector3d::Zero();
        for (int r = 0; r < 3; ++r) {
            keptGradient[r] = kept[r] ? g[r] : 0;
            for (int c = 0; c < 3; ++c)
                if (kept[r] && kept[c])
                    keptBlock(r, c) = scaled(r, c);
        }
        step = toLength.asDiagonal() * (-keptBlock.ldlt().solve(keptGradient));
        if (round + 1 < kReweightingRounds)
            cutoff = std::max(biweightCutoff(rows, step, work.scratch, window), cutoff / 10);
    }
    work.cutoff = cutoff;
    // The pass's accepted samples are those its weights keep.
    double sumSquares = 0;
    int32_t accepted = 0;
    for (size_t s = 0; s < count; ++s) {
        const double *row = &rows[4 * s];
        if (!(biweight(predictedResidual(row, step), cutoff) > 0))
            continue;
        sumSquares += row[3] * row[3];
        ++accepted;
    }
    if (accepted == 0)
        return out;
    out.rms = std::sqrt(sumSquares / accepted);
    out.pointCount = accepted;
    Eigen::Matrix3d information = Eigen::Matrix3d::Zero();
    for (int r = 0; r < 3; ++r) {
        if (!kept[r])
            out.held = static_cast<uint8_t>(out.held | (1u << r));
        for (int c = 0; c < 3; ++c)
            if (kept[r] && kept[c])
                information(r, c) = normal(r, c) / variance;
    }
    for (int d = 0; d < 3; ++d)
        out.step[d] = step[d];
    const int upper[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
    for (int e = 0; e < 6; ++e)
        out.information[e] = information(upper[e][0], upper[e][1]);
    return out;
}

void movePlanePairAgain(PairWorkspace &ws, const ScanRecord &a, const ScanRecord &b,
                        const PlanePairResult &r) {
    const PoseMatrix poseA = buildPoseMatrix(a.Roll, a.Pitch, a.Yaw + r.yawA, 1.0, a.position.x,
                                             a.position.y, a.position.z);
    const PoseMatrix poseB =
        buildPoseMatrix(b.Roll, b.Pitch, b.Yaw + r.yawB, 1.0, b.adjustedPosition.x,
                        b.adjustedPosition.y, b.adjustedPosition.z - r.height);
    movePairAgain(ws, poseA, poseB);
}

bool planePairConverged(const Settings &settings, const PlanePass &pass, int32_t passIndex) {
    if (planeWindow(settings, passIndex) != settings.MAXDISTFINAL)
        return false;
    return std::fabs(pass.step[0]) < settings.alphaRadians &&
           std::fabs(pass.step[1]) < settings.alphaRadians &&
           std::fabs(pass.step[2]) < kHeightStepConverged;
}

void planePairSlots(const PlanePairResult &r, PairResult &slotOfA, PairResult &slotOfB) {
    const uint32_t count = r.count > 0 ? static_cast<uint32_t>(r.count) : 0;
    slotOfA = PairResult{0, 0, r.height, r.yawA, r.rms, count};
    slotOfB = PairResult{0, 0, -r.height, r.yawB, r.rms, count};
    const double *m = r.information; // 00 01 02 11 12 22 of (yaw A, yaw B, height)
    const int upper[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
    for (int e = 0; e < 6; ++e)
        slotOfA.information[informationEntry(upper[e][0], upper[e][1])] = m[e];
    // Seen from B: (yaw B, yaw A, −height).
    const double fromB[6] = {m[3], m[1], -m[4], m[0], -m[2], m[5]};
    for (int e = 0; e < 6; ++e)
        slotOfB.information[informationEntry(upper[e][0], upper[e][1])] = fromB[e];
}

} // namespace varnel
