#include "varnel/registration/dense/dense_solver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "varnel/registration/correspondence.h"
#include "varnel/registration/dense/cloud.h"
#include "varnel/registration/dense/coarse_search.h"
#include "varnel/registration/dense/correspondences.h"
#include "varnel/registration/dense/fit_measures.h"
#include "varnel/registration/dense/pair_information.h"
#include "varnel/registration/dense/stop_rule.h"
#include "varnel/registration/dense/weighted_solve.h"
#include "varnel/setup/pool.h"

namespace varnel {

using namespace dense;

namespace {

// Robust rounds of a pass, each reweighting by what the last one left.
constexpr int kInnerRounds = 3;

// Runs of the passes from two starts whose poses move the pair's typical
// point by less than this share of MAXDISTFINAL have found the same minimum.
constexpr double kSameBasinShare = 0.1;

// What a run of passes leaves beside the result it fills in: the pose, where
// its last pass found its partners, and what that pass's information was
// formed from.
struct PassRun {
    double x[5] = {};
    double lastStart[5] = {}; // the pose at which the last pass found its partners
    double lastWindow = 0;    // ... within this window
    double lastCutoff = 0, lastSpread = 0;
    bool lastKept[5] = {};
};

// Up to MAXPASSES passes from `from`, each applied in full, until one meets
// the stop rule; fills the pass measures of `out` and calls onPass after
// every pass.
PassRun runPasses(const Settings &settings, Direction *dirs, const ScanRecord &a,
                  const ScanRecord &b, const bool allowed[5], const double from[5],
                  uint32_t threads, std::vector<float> &scratch,
                  const std::function<void(double, int32_t)> &onPass, DensePairResult &out) {
    PassRun run;
    double *x = run.x;
    std::copy(from, from + 5, x);
    for (int32_t pass = 0; pass < settings.MAXPASSES; ++pass) {
        const double window = denseWindow(settings, pass);
        const double floor = settings.MAXDISTFINAL > 0 ? 1e-3 * settings.MAXDISTFINAL : 1e-6;
        double start[5];
        std::copy(x, x + 5, start);
        std::copy(x, x + 5, run.lastStart);
        run.lastWindow = window;
        PairFrames f = framesOf(a, b, x);
        findPartners(dirs, f, window, threads);
        Normals ne;
        RoundSolve solve;
        // Iteratively reweighted by Tukey's biweight on what the previous
        // round left of each residual: the first round's cut-off is the
        // window, each later one narrows toward the residuals' own spread
        // (at most tenfold a round), so that a misfit the step removes (the
        // misalignment, which grows with range) is no reason to distrust a
        // point.
        double cutoff = window;
        double mad = -1; // of the residuals at f, once a round has measured it
        for (int round = 0; round < kInnerRounds; ++round) {
            ne = normalEquations(dirs, f, cutoff, threads);
            const double lever =
                ne.accepted > 0 ? std::sqrt(ne.levers / static_cast<double>(ne.accepted)) : 0;
            out.lever = lever;
            solve = solveRound(ne, allowed, lever);
            if (!solve.ok)
                break;
            for (int u = 0; u < 5; ++u)
                x[u] += solve.step[u];
            f = framesOf(a, b, x);
            mad = medianAbsolute(dirs, f, threads, scratch);
            cutoff = std::min(window, std::max({4.685 * 1.4826 * mad, floor, cutoff / 10}));
        }
        // What the pass leaves: its accepted residuals and their information.
        ne = normalEquations(dirs, f, cutoff, threads);
        out.passes = pass + 1;
        out.count = static_cast<int32_t>(std::min<size_t>(ne.accepted, INT32_MAX));
        out.rms =
            ne.accepted > 0 ? std::sqrt(ne.squares / static_cast<double>(ne.accepted)) : kNoResult;
        const double variance =
            ne.weights > 0 ? std::max(ne.weightedSquares / ne.weights, 1e-24) : 1;
        // The information the adjustment weighs the pair by takes the spread
        // of the residuals as at least kDenseSpreadShare of MAXDISTFINAL: a
        // scene without noise would otherwise outweigh every GPS prior by
        // twelve orders (the correlation of real residuals is the
        // jackknife's business, once the passes are done).
        const double spreadFloor = kDenseSpreadShare * settings.MAXDISTFINAL;
        const double spread = std::max(variance, spreadFloor * spreadFloor);
        run.lastCutoff = cutoff;
        run.lastSpread = spread;
        for (int u = 0; u < 5; ++u)
            run.lastKept[u] = solve.ok && solve.kept[u];
        for (int u = 0; u < 5; ++u)
            for (int v = u; v < 5; ++v)
                out.information[informationEntry(u, v)] =
                    (allowed[u] || u == kYawA) && (allowed[v] || v == kYawA) ? ne.N[u][v] / spread
                                                                             : 0;
        out.held = 0;
        for (int u = 0; u < 5; ++u) {
            out.lastStep[u] = x[u] - start[u];
            out.sigma[u] = (solve.ok ? solve.sigma[u] : 0) * std::sqrt(spread / variance);
            if (!solve.kept[u] && allowed[u])
                out.held = static_cast<uint8_t>(out.held | (1u << u));
        }
        onPass(out.rms, out.count);
        if (mad < 0)
            mad = medianAbsolute(dirs, f, threads, scratch);
        const PassJudgement judged = judgePass(settings, out.lastStep, ne.farthestA, ne.farthestB,
                                               mad, window == settings.MAXDISTFINAL);
        out.movement = judged.movement;
        out.movementBound = judged.bound;
        if (judged.converged) {
            out.converged = true;
            break;
        }
    }
    return run;
}

// The points of both clouds with a partner within `window` at the pose x.
size_t partnersWithin(Direction *dirs, const ScanRecord &a, const ScanRecord &b, const double x[5],
                      double window, uint32_t threads) {
    const PairFrames f = framesOf(a, b, x);
    return findPartners(dirs, f, window, threads);
}

// Which of two poses the pair's points agree with better: 1 when more
// points lie within three times the smaller of the two robust spreads of
// their point-to-plane distances (partners within `window`) at y than at x,
// else 0. A pose that meets a repeated structure a few metres off fits some
// points roughly; the right one fits more of them closely.
int betterFit(Direction *dirs, const ScanRecord &a, const ScanRecord &b, const double x[5],
              const double y[5], double window, uint32_t threads) {
    const double *poses[2] = {x, y};
    double spread = std::numeric_limits<double>::infinity();
    for (const double *p : poses) {
        partnersWithin(dirs, a, b, p, window, threads);
        const PairFit fit = measureFit(dirs, framesOf(a, b, p), threads);
        if (fit.count > 0)
            spread = std::min(spread, fit.robustSd);
    }
    const double tolerance = 3 * std::max(spread, 1e-3 * window);
    size_t close[2] = {};
    for (int k = 0; k < 2; ++k) {
        partnersWithin(dirs, a, b, poses[k], window, threads);
        close[k] = distancesWithin(dirs, framesOf(a, b, poses[k]), tolerance, threads);
    }
    return close[1] > close[0] ? 1 : 0;
}

} // namespace

double denseWindow(const Settings &settings, int32_t pass) {
    const double initial = settings.MAXDISTINITIAL, final = settings.MAXDISTFINAL;
    if (!(initial > final) || !(final > 0) || pass >= kDenseNarrowingPasses)
        return final;
    const double share = 1.0 - static_cast<double>(pass) / kDenseNarrowingPasses;
    return final * std::pow(initial / final, share);
}

DensePairResult solvePairDense(const Settings &settings, PairWorkspace &ws, const ScanRecord &a,
                               const ScanRecord &b, uint32_t threads,
                               const std::function<void(double, int32_t)> &onPass,
                               DenseStageClock *clock) {
    DensePairResult out;
    threads = std::max<uint32_t>(1, threads);
    // The moved points are not needed: the clouds are kept in their own frames.
    ws.pointsA = std::vector<GridPoint>();
    ws.pointsB = std::vector<GridPoint>();
    DenseCloud A, B;
    const double none[5] = {};
    const PairFrames placed = framesOf(a, b, none);
    const auto asPose = [](const Motion &m) {
        PoseMatrix p{};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                p.m[r][c] = m.R[r][c];
            p.m[r][3] = m.t[r];
        }
        p.m[3][3] = 1;
        return p;
    };
    const auto stage = [&](DenseStageTime DenseStageClock::*s) {
        return clock ? &(clock->*s) : nullptr;
    };
    // Each scan's points are kept in turn, its raw records released as soon
    // as they are, so that neither's raw records meet the other's tree and
    // normals; then the two trees and normals side by side: each hands its
    // chunks to all the threads, and the pool's workers go to whichever has
    // chunks left. Each scan's stages go to a clock of its own, added up at
    // the end.
    DenseStageClock clockOf[2];
    const auto stageOf = [&](int scan, DenseStageTime DenseStageClock::*s) {
        return clock ? &(clockOf[scan].*s) : nullptr;
    };
    DenseStageTimer timer(stage(&DenseStageClock::prepare));
    keepPoints(ws.rawA, settings.VOXELSIZE, asPose(placed.A), settings.ZMIN, settings.ZMAX, threads,
               A.xyz, clock ? &clockOf[0] : nullptr);
    ws.rawA = std::vector<BovPoint>();
    keepPoints(ws.rawB, settings.VOXELSIZE, asPose(placed.B), settings.ZMIN, settings.ZMAX, threads,
               B.xyz, clock ? &clockOf[1] : nullptr);
    ws.rawB = std::vector<BovPoint>();
    runTasks(threads > 1 ? 2 : 1, 2, [&](size_t i) {
        const int scan = static_cast<int>(i);
        DenseCloud &c = i == 0 ? A : B;
        DenseStageTimer own(stageOf(scan, &DenseStageClock::tree));
        buildTree(c, threads);
        own.lap(stageOf(scan, &DenseStageClock::normals));
        fitNormals(c, threads);
    });
    if (clock)
        for (auto s : {&DenseStageClock::keep, &DenseStageClock::order, &DenseStageClock::tree,
                       &DenseStageClock::normals})
            for (const DenseStageClock &of : clockOf) {
                (clock->*s).wallMs += (of.*s).wallMs;
                (clock->*s).cpuMs += (of.*s).cpuMs;
            }
    timer.lap(stage(&DenseStageClock::placed));
    out.points = static_cast<int32_t>(std::min<size_t>(A.size() + B.size(), INT32_MAX));
    if (A.size() == 0 || B.size() == 0) { // nothing left in the z band, or no finite point
        out.rejection = kPairOverlapLost;
        return out;
    }

    Direction dirs[2] = {{&A, &B, true, {}}, {&B, &A, false, {}}};
    const double points = static_cast<double>(A.size() + B.size());
    double start[5] = {};
    double placedLever = 0; // the typical horizontal distance of a placed partner from its scan
    {
        const double window = denseWindow(settings, 0);
        out.shareStart = static_cast<double>(findPartners(dirs, placed, window, threads)) / points;
        out.placedFit = measureFit(dirs, placed, threads);
        const Normals ne = normalEquations(dirs, placed, window, threads);
        placedLever = ne.accepted > 0 ? std::sqrt(ne.levers / static_cast<double>(ne.accepted)) : 0;
    }
    timer.lap(stage(&DenseStageClock::coarse));
    coarseStart(settings, A, B, a, b, threads, start);
    timer.lap(stage(&DenseStageClock::passes));
    for (int u = 0; u < 5; ++u)
        out.startPose[u] = start[u];

    bool allowed[5] = {true, true, true, settings.ADJUSTXY == 1, settings.ADJUSTXY == 1};
    // Alone, a pair sees only how the scans lie to each other: with the
    // shift free, A's yaw is held and the survey adjustment splits the turn.
    if (settings.ADJUSTXY == 1)
        allowed[kYawA] = false;
    std::vector<float> scratch;
    // The coarse search scores a thinned copy with wide tolerances: where the
    // scene repeats itself (like walls in a row, ground that fits itself at
    // any turn) it may prefer a turn of a few degrees that the passes then fit
    // worse than the placed pose. Where its start moves the pair's typical
    // point farther than MAXDISTFINAL, the passes run from the placed pose as
    // well, and the run whose pose more points fit closely is kept (see
    // betterFit; the coarse search's on a tie, or when both end together).
    const double moved = std::max(std::fabs(start[kYawA]), std::fabs(start[kYawB])) * placedLever +
                         std::fabs(start[kShiftZ]);
    PassRun run;
    if (!(moved > settings.MAXDISTFINAL)) {
        run = runPasses(settings, dirs, a, b, allowed, start, threads, scratch, onPass, out);
    } else {
        std::vector<std::pair<double, int32_t>> passesOf[2];
        DensePairResult outOf[2] = {out, out};
        PassRun runOf[2];
        const double *starts[2] = {start, none};
        for (int k = 0; k < 2; ++k) {
            std::vector<std::pair<double, int32_t>> &passes = passesOf[k];
            runOf[k] = runPasses(
                settings, dirs, a, b, allowed, starts[k], threads, scratch,
                [&passes](double rms, int32_t count) { passes.emplace_back(rms, count); },
                outOf[k]);
        }
        // Two runs that end in the same basin differ by what their stop rule
        // left: the coarse start's run stays then, as it would alone.
        const double *x0 = runOf[0].x, *x1 = runOf[1].x;
        const double apart =
            std::max(std::fabs(x1[kYawA] - x0[kYawA]), std::fabs(x1[kYawB] - x0[kYawB])) *
                placedLever +
            std::fabs(x1[kShiftZ] - x0[kShiftZ]) +
            std::hypot(x1[kShiftX] - x0[kShiftX], x1[kShiftY] - x0[kShiftY]);
        const int kept = apart > kSameBasinShare * settings.MAXDISTFINAL
                             ? betterFit(dirs, a, b, x0, x1, settings.MAXDISTFINAL, threads)
                             : 0;
        out = outOf[kept];
        run = runOf[kept];
        for (int u = 0; u < 5; ++u)
            out.startPose[u] = starts[kept][u];
        for (const auto &pass : passesOf[kept])
            onPass(pass.first, pass.second);
        // the kept run's last partners again, for its information below
        partnersWithin(dirs, a, b, run.lastStart, run.lastWindow, threads);
    }
    double *x = run.x;
    const double lastCutoff = run.lastCutoff, lastSpread = run.lastSpread;
    const bool *lastKept = run.lastKept;
    for (int u = 0; u < 5; ++u)
        out.pose[u] = x[u];
    // Held unknowns carry no information.
    for (int u = 0; u < 5; ++u)
        if (out.held & (1u << u))
            for (int v = 0; v < 5; ++v)
                out.information[informationEntry(u, v)] = 0;
    timer.lap(stage(&DenseStageClock::information));
    // The residuals of one wall are not independent, nor do the scans sample
    // the ground alike: the information of the last pass, and its standard
    // errors, take both.
    {
        const double cell =
            std::max(kJackknifeCellShare * out.lever, kJackknifeCellFloor * settings.MAXDISTFINAL);
        out.inflation = jackknifeInflation(dirs, framesOf(a, b, x), lastCutoff, lastKept, out.lever,
                                           lastSpread, cell, threads);
        settleInformation(out.information, lastKept, out.inflation,
                          kDenseHeightShare * std::sqrt(lastSpread), out.sigma);
    }
    timer.lap(stage(&DenseStageClock::registered));
    {
        const PairFrames f = framesOf(a, b, x);
        const double window = denseWindow(settings, 0);
        out.shareEnd = static_cast<double>(findPartners(dirs, f, window, threads)) / points;
        // The last search is done: the trees go before the distances come.
        for (DenseCloud *c : {&A, &B}) {
            c->tree.reset();
            c->treeNodes = std::vector<nanoflann::PooledAllocator>();
        }
        out.registeredFit = measureFit(dirs, f, threads);
    }
    out.rejection = pairRejection(settings, out);
    return out;
}

void densePairSlots(const DensePairResult &r, PairResult &slotOfA, PairResult &slotOfB) {
    const uint32_t count = r.count > 0 ? static_cast<uint32_t>(r.count) : 0;
    slotOfA =
        PairResult{r.pose[kShiftX], r.pose[kShiftY], r.pose[kShiftZ], r.pose[kYawA], r.rms, count};
    slotOfB = PairResult{
        -r.pose[kShiftX], -r.pose[kShiftY], -r.pose[kShiftZ], r.pose[kYawB], r.rms, count};
    // Seen from B the yaws swap and the shifts change sign.
    const int order[5] = {kYawB, kYawA, kShiftZ, kShiftX, kShiftY};
    const double sign[5] = {1, 1, -1, -1, -1};
    for (int u = 0; u < 5; ++u)
        for (int v = u; v < 5; ++v) {
            slotOfA.information[informationEntry(u, v)] = r.information[informationEntry(u, v)];
            slotOfB.information[informationEntry(u, v)] =
                sign[u] * sign[v] * r.information[informationEntry(order[u], order[v])];
        }
    slotOfA.rejection = slotOfB.rejection = r.rejection;
}

} // namespace varnel
