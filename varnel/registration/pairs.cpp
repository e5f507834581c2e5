#include "varnel/registration/pairs.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>
#include <vector>

#include "pointfiles/files.h"
#include "pointfiles/output_file.h"
#include "varnel/geometry/cube_sort.h"
#include "varnel/geometry/pose.h"
#include <algorithm>

#include "varnel/registration/dense/dense_solver.h"
#include "varnel/setup/angles.h"
#include "varnel/setup/console_text.h"
#include "varnel/setup/in_order.h"
#include "varnel/setup/scan_neighbours.h"

namespace varnel {

// The lines of one pair, each with its exact format.

static void msgRegistrationPass(std::string &console, int32_t pidA, int32_t pidB, double rms,
                                int32_t count) {
    appendf(console, "Registering Scans %i and %i. Current RMS: %lf npts: %i\r", pidA, pidB, rms,
            count);
}

static void msgPairRegistered(std::string &console, int32_t pidA, int32_t pidB, double rms) {
    appendf(console, "RMS for Scans %i and %i: %lf                                    \n\n", pidA,
            pidB, rms);
}

static void msgPairEvaluated(std::string &console, int32_t pidA, int32_t pidB, double rms) {
    appendf(console, "RMS for scans %i and %i = %lf \n", pidA, pidB, rms);
    appendf(console, "\n");
}

static void registrationRow(std::string &row, int32_t pidA, double yawA, int32_t pidB, double yawB,
                            double dX, double dY, double dZ, double rms, int32_t count,
                            int32_t iterations, double spacing) {
    appendf(row, "%i,%lf,%i,%lf,%lf,%lf,%lf,%lf,%i,%i,%lf\n", pidA, yawA, pidB, yawB, dX, dY, dZ,
            rms, count, iterations, spacing);
}

// Why the dense solver's pair stays out of the adjustment, with its
// figures, on standard error; nothing for a pair that counts.
static void msgDenseRefusal(std::string &err, const Settings &settings, int32_t pidA, int32_t pidB,
                            const DensePairResult &r) {
    const double mm = 1000.0;
    switch (r.rejection) {
    case kPairNotConverged:
        if (!(denseWindow(settings, r.passes - 1) == settings.MAXDISTFINAL))
            appendf(err,
                    "Pair %i-%i rejected: not converged in %i passes (the window narrows to "
                    "MAXDISTFINAL only in pass %i)\n",
                    pidA, pidB, r.passes, kDenseNarrowingPasses + 1);
        else
            appendf(err,
                    "Pair %i-%i rejected: not converged in %i passes (the last step moved points "
                    "by up to %.3f mm, more than the %.3f mm the stop rule allows; yaw steps %.6f "
                    "and %.6f degrees)\n",
                    pidA, pidB, r.passes, mm * r.movement, mm * r.movementBound,
                    r.lastStep[kYawA] * kDegreesPerRadian, r.lastStep[kYawB] * kDegreesPerRadian);
        return;
    case kPairOverlapLost:
        appendf(err,
                "Pair %i-%i rejected: overlap lost (%.1f%% of the points have a partner within "
                "MAXDISTINITIAL at the end, %.1f%% as placed)\n",
                pidA, pidB, 100 * r.shareEnd, 100 * r.shareStart);
        return;
    case kPairUncertain:
        appendf(err,
                "Pair %i-%i rejected: uncertain (standard errors %g and %g degrees, %g, %g and "
                "%g in dZ, dX, dY)\n",
                pidA, pidB, r.sigma[kYawA] * kDegreesPerRadian, r.sigma[kYawB] * kDegreesPerRadian,
                r.sigma[kShiftZ], r.sigma[kShiftX], r.sigma[kShiftY]);
        return;
    default:
        break;
    }
    if (!(static_cast<uint32_t>(r.count > 0 ? r.count : 0) >
          static_cast<uint32_t>(settings.MINNUMPTS)))
        appendf(err, "Pair %i-%i rejected: %i points, MINNUMPTS is %i\n", pidA, pidB, r.count,
                settings.MINNUMPTS);
    else if (!(r.rms < settings.RMSTHRESH))
        appendf(err, "Pair %i-%i rejected: RMS %f, RMSTHRESH is %f\n", pidA, pidB, r.rms,
                settings.RMSTHRESH);
}

static void rmsRow(std::string &row, int32_t pidA, int32_t pidB, const StepResult &ab,
                   const StepResult &ba, double weighted, double spacing, double MAXDISTFINAL) {
    appendf(row, "%i,%i,%lf,%i,%lf,%i,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,1\n",
            pidA, pidB, ab.rms, ab.pointCount, ba.rms, ba.pointCount, weighted, spacing, 0.0,
            MAXDISTFINAL, ab.offset[0], ab.offset[1], ab.offset[2], ba.offset[0], ba.offset[1],
            ba.offset[2], ab.yaw1 * kDegreesPerRadian, ba.yaw2 * kDegreesPerRadian,
            ab.yaw2 * kDegreesPerRadian, ba.yaw1 * kDegreesPerRadian);
}

// The driver's own lines.

static void msgTotalComparisons(double total) {
    printf("Total Scan Comparisons to Complete: %.0lf\n", total);
}

static void msgPercentComplete(double percent) { printf("Percent Complete: %lf\n", percent); }

static void msgPairAboveBudget(uint64_t pairBytes, uint64_t budget) {
    fprintf(
        stderr,
        "varnel: the largest pair needs %.1f MiB, more than MAXMEMORY's %.1f MiB: pairs larger than the budget run one at a time\n",
        static_cast<double>(pairBytes) / 1048576.0, static_cast<double>(budget) / 1048576.0);
}

static void msgScanTime(int32_t PID, int seconds) {
    printf("Time for  scan %i is %i seconds \n", PID, seconds);
    printf("\n");
}

static void msgTotalTime(int seconds) { printf("\nTotal Time: %i seconds \n", seconds); }

static void logUnpreparedPair(FILE *runLog, const char *fileA, const char *fileB) {
    if (!runLog)
        return;
    fprintf(runLog, "Unable to open files: %s \n", fileA);
    fprintf(runLog, " and %s \n", fileB);
    fprintf(runLog, "Please check your GPS file for an error here. \n");
}

bool applyPass(const Settings &settings, const StepResult &pass, PairProgress &p,
               YawHistories &histories) {
    if (pass.rms > p.rmsLimit)
        return false;
    ++p.applied;
    histories.A.entries[p.index] = pass.yaw1;
    histories.B.entries[p.index] = pass.yaw2;
    p.yawA += pass.yaw1;
    p.yawB += pass.yaw2;
    p.index = checkConvergence(settings, histories.A, histories.B, p.index);
    p.height += pass.offset[2];
    p.centreB.z -= pass.offset[2];
    if (pass.rms < p.bestRms) {
        p.bestRms = pass.rms;
        p.rmsLimit = pass.rms * 1.1;
        p.bestYawA = p.yawA;
        p.bestYawB = p.yawB;
        p.bestHeight = p.height;
        p.bestCount = pass.pointCount;
    }
    // moving the clouds does not read the index, so it may move on here
    ++p.index;
    return true;
}

// With a progress stream, shows the lines gathered so far at once and
// forgets them: a pair of big scans takes minutes, each pass shows as it ends.
static void showProgress(std::string &console, FILE *progress) {
    if (progress)
        printProgressText(console, progress);
}

// Moves both clouds again from their raw records by the poses that the
// accumulated corrections give, into the grids that preparation laid.
static void moveCloudsAgain(const RunState &run, PairWorkspace &ws, uint32_t i, uint32_t k,
                            const PairProgress &p) {
    const ScanRecord &a = run.scans[i];
    const ScanRecord &b = run.scans[k];
    const PoseMatrix poseA = buildPoseMatrix(a.Roll, a.Pitch, a.Yaw + p.yawA, 1.0, a.position.x,
                                             a.position.y, a.position.z);
    const PoseMatrix poseB = buildPoseMatrix(b.Roll, b.Pitch, b.Yaw + p.yawB, 1.0, p.centreB.x,
                                             p.centreB.y, p.centreB.z);
    movePairAgain(ws, poseA, poseB);
}

PairRegistration registerPair(const RunState &run, PairWorkspace &ws, uint32_t i, uint32_t k,
                              double spacing, YawHistories &histories, FILE *progress) {
    const Settings &settings = run.settings;
    const ScanRecord &a = run.scans[i];
    const ScanRecord &b = run.scans[k];
    PairRegistration out;
    if (settings.SOLVER == 1) {
        const DensePairResult r =
            solvePairDense(settings, ws, a, b, ws.threads, [&](double rms, int32_t count) {
                msgRegistrationPass(out.console, a.PID, b.PID, rms, count);
                showProgress(out.console, progress);
            });
        densePairSlots(r, out.slotOfA, out.slotOfB);
        msgPairRegistered(out.console, a.PID, b.PID, r.rms);
        registrationRow(out.row, a.PID, r.pose[kYawA] * kDegreesPerRadian, b.PID,
                        r.pose[kYawB] * kDegreesPerRadian, r.pose[kShiftX], r.pose[kShiftY],
                        r.pose[kShiftZ], r.rms, r.count, r.passes, spacing);
        msgDenseRefusal(out.errors, settings, a.PID, b.PID, r);
        out.hasFit = true;
        out.fit.PIDA = a.PID;
        out.fit.PIDB = b.PID;
        out.fit.placed = r.placedFit;
        out.fit.registered = r.registeredFit;
        out.fit.sharePlaced = r.shareStart;
        out.fit.shareRegistered = r.shareEnd;
        out.fit.passes = r.passes;
        out.fit.converged = r.converged;
        out.fit.rejection = r.rejection;
        return out;
    }
    PairProgress p;
    p.centreB = b.adjustedPosition;
    while (p.index < settings.MAXITER) {
        const StepResult pass =
            registrationStep(settings, ws.pointsA.data(), ws.pointsB.data(), ws.gridA, ws.countA,
                             ws.countB, a.position, p.centreB);
        if (!applyPass(settings, pass, p, histories))
            break;
        moveCloudsAgain(run, ws, i, k, p);
        msgRegistrationPass(out.console, a.PID, b.PID, pass.rms, pass.pointCount);
        showProgress(out.console, progress);
    }
    const uint32_t count = static_cast<uint32_t>(p.bestCount);
    out.slotOfA = PairResult{0, 0, p.bestHeight, p.bestYawA, p.bestRms, count};
    out.slotOfB = PairResult{0, 0, -p.bestHeight, p.bestYawB, p.bestRms, count};
    msgPairRegistered(out.console, a.PID, b.PID, p.bestRms);
    registrationRow(out.row, a.PID, p.bestYawA * kDegreesPerRadian, b.PID,
                    p.bestYawB * kDegreesPerRadian, 0.0, 0.0, p.bestHeight, p.bestRms, p.bestCount,
                    p.applied, spacing);
    return out;
}

PairEvaluation evaluatePair(const RunState &run, const PairWorkspace &ws, uint32_t i, uint32_t k,
                            double spacing) {
    const Settings &settings = run.settings;
    const ScanRecord &a = run.scans[i];
    const ScanRecord &b = run.scans[k];
    const StepResult ab = registrationStep(settings, ws.pointsA.data(), ws.pointsB.data(), ws.gridA,
                                           ws.countA, ws.countB, a.position, b.position);
    const StepResult ba = registrationStep(settings, ws.pointsB.data(), ws.pointsA.data(), ws.gridB,
                                           ws.countB, ws.countA, b.position, a.position);
    // The counts are summed as 32-bit integers; two empty passes give 0/0, printed as it comes.
    const int32_t counts = static_cast<int32_t>(static_cast<uint32_t>(ab.pointCount) +
                                                static_cast<uint32_t>(ba.pointCount));
    const double weighted = (ba.pointCount * ba.rms + ab.pointCount * ab.rms) / counts;
    PairEvaluation out;
    msgPairEvaluated(out.console, a.PID, b.PID, weighted);
    rmsRow(out.row, a.PID, b.PID, ab, ba, weighted, spacing, settings.MAXDISTFINAL);
    return out;
}

namespace {

// Writes `text` to the table and flushes it, so that every finished pair is
// on disk; false when the write fails (a full disk).
bool writeTable(FILE *table, const std::string &text) {
    fputs(text.c_str(), table);
    return fflush(table) == 0 && !ferror(table);
}

int secondsSince(time_t start) { return static_cast<int>(time(nullptr) - start); }

// How the workers share out: whether a pair works on its two clouds side by
// side, and how many workers a pair may use for its own work.
struct PairShares {
    bool bothCloudsAtOnce = false;
    uint32_t threadsPerPair = 1;
    bool hashClouds = false; // a pair job names its point files by their content
};

PairShares pairShares(const RunState &run, const std::vector<PairStep> &steps) {
    const bool live = run.settings.workers <= 1;
    // Workers to spare when the pairs are fewer than half of them: each pair
    // then works on its two clouds side by side.
    size_t pairsInWindow = 0;
    for (const PairStep &step : steps)
        pairsInWindow += step.inWindow ? 1 : 0;
    PairShares shares;
    shares.bothCloudsAtOnce = run.settings.workers >= 2 * pairsInWindow && !live;
    // The workers a pair may use for its own work (the dense solver's):
    // all of them. The pairs side by side share the pool's workers, so a
    // worker whose pairs are done helps the pairs still running instead of
    // waiting for the slowest.
    shares.threadsPerPair = live ? 1 : std::max<uint32_t>(1, run.settings.workers);
    return shares;
}

// Prepares the pair of `step` into a workspace of its own and, when both
// clouds are ready, hands the workspace to work(ws).
template <class Work>
void workOnPair(const RunState &run, const PairStep &step, const PairShares &shares,
                bool forDenseSolver, PairOutput &output, Work &&work) {
    PairWorkspace ws;
    ws.bothCloudsAtOnce = shares.bothCloudsAtOnce;
    ws.threads = shares.threadsPerPair;
    ws.forDenseSolver = forDenseSolver;
    ws.hashClouds = shares.hashClouds;
    output.ready = prepareScanPair(run.settings, run.scans, ws, step.i, step.k, output.console);
    output.hashA = std::move(ws.hashA);
    output.hashB = std::move(ws.hashB);
    if (output.ready)
        work(ws);
}

// Walks every pair i < k of run.scans in order, the pairs worked on side by
// side by settings.workers threads: pairs outside the spacing window only
// count in the percent line, pairs whose clouds cannot be prepared are
// logged and not counted, and each prepared pair goes to work(ws, step,
// live, output), which fills the pair's console lines, row and slots (live:
// one worker, so the pair may print its progress as it goes). With
// `gathered` (one output per pair job, in job order) the pairs are not
// worked on again: their outputs are taken from there. Then store(step,
// output) takes what the pair gave back. Prints the comparison count, the
// percent and the per-scan time lines, in the order of one worker.
template <class Work, class Store>
Outcome forEachPair(const RunState &run, PairTable &table, bool forDenseSolver,
                    std::vector<PairOutput> *gathered, Work &&work, Store &&store) {
    const std::vector<ScanRecord> &scans = run.scans;
    const uint32_t n = static_cast<uint32_t>(scans.size());
    const double total = static_cast<double>(n * (n - 1)) * 0.5; // unsigned 32-bit product
    msgTotalComparisons(total);
    const std::vector<PairStep> steps = pairSteps(run);
    const bool live = run.settings.workers <= 1;
    const PairShares shares = pairShares(run, steps);

    uint32_t done = 0;
    time_t scanStart = time(nullptr);
    bool failed = false;
    // The steps hold only the pairs in the window: the pairs of scan i
    // before step.k that are not among them count here, as they come (live,
    // before the pair's own lines; otherwise as the step is handed on).
    uint32_t nextK = 1; // the first partner of the current scan not yet counted
    // PERCENTLINES 1 keeps, of these, only each scan's last pair's line.
    const bool everyLine = run.settings.PERCENTLINES != 1;
    const auto countSkipped = [&](const PairStep &step) {
        for (; nextK < step.k; ++nextK) {
            ++done;
            if (everyLine || nextK + 1 == n)
                msgPercentComplete(done / total * 100);
        }
    };
    const auto job = [&](size_t s) {
        const PairStep &step = steps[s];
        if (live) // one worker: the job runs on this thread, right before its emit
            countSkipped(step);
        if (gathered && step.inWindow)
            return std::move((*gathered)[step.job - 1]);
        PairOutput output;
        if (!step.inWindow)
            return output;
        workOnPair(run, step, shares, forDenseSolver, output,
                   [&](PairWorkspace &ws) { work(ws, step, live, output); });
        return output;
    };
    const auto emit = [&](size_t s, PairOutput output) {
        const PairStep &step = steps[s];
        countSkipped(step);
        nextK = step.k + 1;
        if (step.k == n) {
            nextK = step.i + 2; // the next scan's first partner
            msgScanTime(scans[step.i].PID, secondsSince(scanStart));
            scanStart = time(nullptr);
            return true;
        }
        printConsoleText(output.console);
        if (step.inWindow && !output.ready) {
            logUnpreparedPair(run.runLog, scans[step.i].bovFileName.c_str(),
                              scans[step.k].bovFileName.c_str());
            return true;
        }
        if (step.inWindow) {
            store(step, output);
            if (!writeTable(table.out.file, output.row)) {
                failed = true;
                return false;
            }
        }
        ++done;
        msgPercentComplete(done / total * 100);
        return true;
    };
    runInOrder<PairOutput>(
        steps.size(), run.settings.workers, run.settings.memoryBudget,
        [&](size_t s) { return steps[s].bytes; }, job, emit);
    if (failed)
        return notWritten(table.name);
    return varnel::done();
}

} // namespace

std::vector<PairStep> pairSteps(const RunState &run) {
    const std::vector<ScanRecord> &scans = run.scans;
    const uint32_t n = static_cast<uint32_t>(scans.size());
    std::vector<uint64_t> points(n, 0);
    for (uint32_t s = 0; s < n; ++s) {
        struct stat st;
        if (stat(scans[s].bovFileName.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            points[s] = static_cast<uint64_t>(st.st_size) / sizeof(BovPoint);
    }
    const std::vector<ScanSpacing> pairs =
        scanPairsWithin(scans, run.settings.GPSMINDIST, run.settings.GPSMAXDIST);
    std::vector<PairStep> steps;
    steps.reserve(pairs.size() + n);
    uint32_t jobs = 0;
    size_t p = 0;
    for (uint32_t i = 0; i < n; ++i) {
        for (; p < pairs.size() && pairs[p].i == i; ++p) {
            const uint32_t k = pairs[p].k;
            steps.push_back(PairStep{i, k, pairs[p].spacing, true,
                                     kPairBytesPerPoint * (points[i] + points[k]), ++jobs});
        }
        steps.push_back(PairStep{i, n, 0, false, 0, 0});
    }
    return steps;
}

void noteBudgetBelowPair(const RunState &run) {
    if (run.settings.workers <= 1) // one worker runs every pair alone anyway
        return;
    uint64_t largest = 0;
    for (const PairStep &step : pairSteps(run))
        largest = step.bytes > largest ? step.bytes : largest;
    if (largest > run.settings.memoryBudget)
        msgPairAboveBudget(largest, run.settings.memoryBudget);
}

Outcome openPairTable(PairTable &table, const std::string &name, PairTableKind kind) {
    table.start = time(nullptr);
    table.name = name;
    table.out = pointfiles::openOutputFile(name.c_str(), "w");
    if (!table.out.file)
        return notOpened(name, table.out.error);
    const char *header =
        kind == PairTableKind::Registration
            ? "scanA,rotationA,scanB,rotationB,dX,dY,dZ,rms,numpts,num_iters,dist \n"
            : "scanA,scanB,rmsAB,npBA,rmsAB,npBA,rmswave,spacing,range,MaxCompDist,dxAB,"
              "dyAB,dzAB,dxBA,dyBA,dzBA,RotA1,RotA2,RotB1,RotB2,num_iters \n";
    if (!writeTable(table.out.file, header)) {
        abandonPairTable(table);
        return notWritten(name);
    }
    return done();
}

// Registers the prepared pair of `step` into `output`; live (one worker),
// the lines gathered so far and each pass's progress line are printed at once.
static void registrationWork(const RunState &run, PairWorkspace &ws, const PairStep &step,
                             bool live, PairOutput &output) {
    // Fresh histories for every pair: a pair that jumps ahead in its
    // convergence test reads only entries whose value cannot change its
    // course, so its results are those of histories handed on.
    YawHistories histories;
    if (live)
        printConsoleText(output.console);
    const PairRegistration r =
        registerPair(run, ws, step.i, step.k, step.spacing, histories, live ? stdout : nullptr);
    output.console.out += r.console;
    output.console.err += r.errors;
    output.row = r.row;
    output.slotOfA = r.slotOfA;
    output.slotOfB = r.slotOfB;
    output.hasFit = r.hasFit;
    output.fit = r.fit;
}

static void evaluationWork(const RunState &run, const PairWorkspace &ws, const PairStep &step,
                           PairOutput &output) {
    const PairEvaluation e = evaluatePair(run, ws, step.i, step.k, step.spacing);
    output.console.out += e.console;
    output.row = e.row;
}

Outcome registerPairs(RunState &run, PairTable &table, std::vector<PairOutput> *gathered) {
    run.pairFits.clear();
    return forEachPair(
        run, table, run.settings.SOLVER == 1, gathered,
        [&](PairWorkspace &ws, const PairStep &step, bool live, PairOutput &output) {
            registrationWork(run, ws, step, live, output);
        },
        [&](const PairStep &step, const PairOutput &output) {
            pairResultSlot(run.scans[step.i], step.k) = output.slotOfA;
            pairResultSlot(run.scans[step.k], step.i) = output.slotOfB;
            if (output.hasFit)
                run.pairFits.push_back(output.fit);
        });
}

Outcome evaluatePairs(const RunState &run, PairTable &table, std::vector<PairOutput> *gathered) {
    return forEachPair(
        run, table, false, gathered,
        [&](const PairWorkspace &ws, const PairStep &step, bool, PairOutput &output) {
            evaluationWork(run, ws, step, output);
        },
        [](const PairStep &, const PairOutput &) {});
}

PairOutput runPairJob(const RunState &run, const PairStep &step, bool registration) {
    // The pair has every worker to itself, as the only pair of a run would.
    PairShares shares;
    shares.threadsPerPair = std::max<uint32_t>(1, run.settings.workers);
    shares.bothCloudsAtOnce = run.settings.workers >= 2;
    shares.hashClouds = true;
    PairOutput output;
    const bool forDenseSolver = registration && run.settings.SOLVER == 1;
    workOnPair(run, step, shares, forDenseSolver, output, [&](PairWorkspace &ws) {
        if (registration)
            registrationWork(run, ws, step, false, output);
        else
            evaluationWork(run, ws, step, output);
    });
    return output;
}

Outcome closePairTable(PairTable &table) {
    if (!pointfiles::commitOutputFile(table.out))
        return notWritten(table.name, table.out.error);
    msgTotalTime(secondsSince(table.start));
    return done();
}

void abandonPairTable(PairTable &table) {
    pointfiles::discardOutputFile(table.out); // the old table, if any, stays
}

} // namespace varnel
