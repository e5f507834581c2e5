#include "varnel/registration/pairs.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "pointfiles/files.h"
#include "varnel/geometry/cube_sort.h"
#include "varnel/geometry/pose.h"
#include "varnel/registration/plane_solver.h"
#include "varnel/setup/angles.h"

namespace varnel {

// Appends printf-formatted text to `out`.
__attribute__((format(printf, 2, 3))) static void appendf(std::string &out, const char *format,
                                                          ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length > 0) {
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(length) + 1);
        vsnprintf(&out[at], static_cast<size_t>(length) + 1, format, again);
        out.resize(at + static_cast<size_t>(length));
    }
    va_end(again);
}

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
                            double dZ, double rms, int32_t count, int32_t iterations,
                            double spacing) {
    appendf(row, "%i,%lf,%i,%lf,%lf,%lf,%lf,%lf,%i,%i,%lf\n", pidA, yawA, pidB, yawB, 0.0, 0.0, dZ,
            rms, count, iterations, spacing);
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
    if (!progress)
        return;
    fputs(console.c_str(), progress);
    fflush(progress);
    console.clear();
}

// Moves both clouds again from their raw records by the poses that the
// accumulated corrections give, into the grids that preparation laid.
static void moveCloudsAgain(const RunState &run, PairWorkspace &ws, uint32_t i, uint32_t k,
                            const PairProgress &p) {
    const ScanRecord &a = run.scans[i];
    const ScanRecord &b = run.scans[k];
    const PoseMatrix poseA = buildPoseMatrix(a.Roll, a.Pitch, a.Yaw + p.yawA, 1.0, a.position.x,
                                             a.position.y, a.position.z);
    moveIntoGridSorted(ws.rawA.data(), ws.countA, poseA, ws.gridA, ws.pointsA.data());
    const PoseMatrix poseB = buildPoseMatrix(b.Roll, b.Pitch, b.Yaw + p.yawB, 1.0, p.centreB.x,
                                             p.centreB.y, p.centreB.z);
    moveIntoGridSorted(ws.rawB.data(), ws.countB, poseB, ws.gridB, ws.pointsB.data());
}

PairRegistration registerPair(const RunState &run, PairWorkspace &ws, uint32_t i, uint32_t k,
                              double spacing, YawHistories &histories, FILE *progress) {
    const Settings &settings = run.settings;
    const ScanRecord &a = run.scans[i];
    const ScanRecord &b = run.scans[k];
    PairRegistration out;
    if (settings.SOLVER == 1) {
        const PlanePairResult r =
            solvePairByPlanes(settings, ws, a, b, [&](double rms, int32_t count) {
                msgRegistrationPass(out.console, a.PID, b.PID, rms, count);
                showProgress(out.console, progress);
            });
        planePairSlots(r, out.slotOfA, out.slotOfB);
        msgPairRegistered(out.console, a.PID, b.PID, r.rms);
        registrationRow(out.row, a.PID, r.yawA * kDegreesPerRadian, b.PID,
                        r.yawB * kDegreesPerRadian, r.height, r.rms, r.count, r.passes, spacing);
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
                    p.bestYawB * kDegreesPerRadian, p.bestHeight, p.bestRms, p.bestCount, p.applied,
                    spacing);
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

double horizontalSpacing(const ScanRecord &a, const ScanRecord &b) {
    return sqrt((b.position.y - a.position.y) * (b.position.y - a.position.y) +
                (b.position.x - a.position.x) * (b.position.x - a.position.x));
}

int secondsSince(time_t start) { return static_cast<int>(time(nullptr) - start); }

// Walks every pair i < k of `scans` in order: pairs outside the spacing
// window only count in the percent line, pairs whose clouds cannot be
// prepared are logged and not counted, and each prepared pair goes to
// `onPair(ws, i, k, spacing)`, which returns the text of the pair's table
// row. Prints the comparison count, the percent and the per-scan time lines.
template <class OnPair>
Outcome forEachPair(const RunState &run, PairTable &table, OnPair &&onPair) {
    const std::vector<ScanRecord> &scans = run.scans;
    const uint32_t n = static_cast<uint32_t>(scans.size());
    const double total = static_cast<double>(n * (n - 1)) * 0.5; // unsigned 32-bit product
    msgTotalComparisons(total);
    uint32_t done = 0;
    PairWorkspace ws;
    for (uint32_t i = 0; i < n; ++i) {
        const time_t scanStart = time(nullptr);
        for (uint32_t k = i + 1; k < n; ++k) {
            const ScanRecord &a = scans[i];
            const ScanRecord &b = scans[k];
            const double spacing = horizontalSpacing(a, b);
            if (!(spacing >= run.settings.GPSMINDIST && spacing <= run.settings.GPSMAXDIST)) {
                ++done;
                msgPercentComplete(done / total * 100);
                continue;
            }
            if (!prepareScanPair(run.settings, scans, ws, i, k)) {
                logUnpreparedPair(run.runLog, a.bovFileName.c_str(), b.bovFileName.c_str());
                continue;
            }
            if (!writeTable(table.file, onPair(ws, i, k, spacing)))
                return notWritten(table.name);
            ++done;
            msgPercentComplete(done / total * 100);
        }
        msgScanTime(scans[i].PID, secondsSince(scanStart));
    }
    return varnel::done();
}

} // namespace

Outcome openPairTable(PairTable &table, const std::string &name, PairTableKind kind) {
    table.start = time(nullptr);
    table.name = name;
    table.file = fopen(name.c_str(), "w");
    if (!table.file)
        return notOpened(name);
    const char *header =
        kind == PairTableKind::Registration
            ? "scanA,rotationA,scanB,rotationB,dX,dY,dZ,rms,numpts,num_iters,dist \n"
            : "scanA,scanB,rmsAB,npBA,rmsAB,npBA,rmswave,spacing,range,MaxCompDist,dxAB,"
              "dyAB,dzAB,dxBA,dyBA,dzBA,RotA1,RotA2,RotB1,RotB2,num_iters \n";
    if (!writeTable(table.file, header)) {
        abandonPairTable(table);
        return notWritten(name);
    }
    return done();
}

Outcome registerPairs(RunState &run, PairTable &table) {
    YawHistories histories; // released at the end of the table
    return forEachPair(run, table, [&](PairWorkspace &ws, uint32_t i, uint32_t k, double spacing) {
        const PairRegistration r = registerPair(run, ws, i, k, spacing, histories, stdout);
        fputs(r.console.c_str(), stdout);
        run.scans[i].pairResults[k] = r.slotOfA;
        run.scans[k].pairResults[i] = r.slotOfB;
        return r.row;
    });
}

Outcome evaluatePairs(const RunState &run, PairTable &table) {
    return forEachPair(run, table,
                       [&](const PairWorkspace &ws, uint32_t i, uint32_t k, double spacing) {
                           const PairEvaluation e = evaluatePair(run, ws, i, k, spacing);
                           fputs(e.console.c_str(), stdout);
                           return e.row;
                       });
}

Outcome closePairTable(PairTable &table) {
    FILE *file = table.file;
    table.file = nullptr;
    if (!pointfiles::closeOutputFile(file))
        return notWritten(table.name);
    msgTotalTime(secondsSince(table.start));
    return done();
}

void abandonPairTable(PairTable &table) {
    if (table.file)
        fclose(table.file);
    table.file = nullptr;
}

} // namespace varnel
