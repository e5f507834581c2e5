// Run mode 1 on one pair of generated scans of 2 million points each, five
// registration passes: the whole pair as the driver runs it, and the same
// work taken apart into reading, preparation, moving, sorting and matching.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/quiet_stdout.h"
#include "pointfiles/bov.h"
#include "tests/varnel/registration/plane_scene.h"
#include "varnel/geometry/cube_sort.h"
#include "varnel/geometry/pair.h"
#include "varnel/geometry/pose.h"
#include "varnel/geometry/transform.h"
#include "varnel/registration/pairs.h"

using namespace pointfiles;
using namespace varnel;

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kPoints = 2000000;
constexpr double kYawError = 0.1 * 0.017453292519943295;

// Ground of 200 × 200 m inside four walls 3 m high, about 47 points per
// square metre: some 42000 cubes of 1 m hold points of both scans.
const PlaneScene kScene{0.3, 100, 95, 3};

// The survey of two scans 20 m apart, the second one's yaw 0.1° off and its
// height 2 cm high; the BOV files are written once per process and removed
// at its end.
struct Survey {
    fs::path dir = fs::temp_directory_path() / ("varnel_reg_bench_" + std::to_string(getpid()));
    RunState run;
    Survey() {
        fs::create_directories(dir);
        addScan(1, -10, 0, 1.6, 0, 21);
        addScan(2, 10, 2, 1.62, kYawError, 22);
    }
    ~Survey() { fs::remove_all(dir); }
    void addScan(int32_t PID, double x, double y, double z, double yawError, uint32_t seed) {
        ScanRecord s{};
        s.position = s.adjustedPosition = Vec3{x, y, z};
        s.PID = PID;
        s.bovFileName = (dir / ("scan_" + std::to_string(PID) + ".bov")).string();
        const std::vector<BovPoint> raw = sampleScene(kScene, x, y, 1.6, yawError, kPoints, seed);
        FILE *f = fopen(s.bovFileName.c_str(), "wb");
        writeBovRecords(f, raw.data(), raw.size());
        fclose(f);
        run.scans.push_back(s);
    }
};

Survey &survey() {
    static Survey s;
    return s;
}

bool prepare(PairWorkspace &ws) {
    QuietStdout quiet;
    const RunState &run = survey().run;
    ConsoleText console; // the preparation lines are not shown
    return prepareScanPair(run.settings, run.scans, ws, 0, 1, console);
}

// The pair as run mode 1 meets it: preparation, then up to MAXITER (5)
// passes, each applied one moving and sorting both clouds again.
void BM_RunModeOnePair(benchmark::State &state) {
    Survey &s = survey();
    PairWorkspace ws;
    int32_t passes = 0;
    for (auto _ : state) {
        if (!prepare(ws)) {
            state.SkipWithError("the pair could not be prepared");
            return;
        }
        YawHistories h;
        const PairRegistration r = registerPair(s.run, ws, 0, 1, 20.1, h);
        benchmark::DoNotOptimize(r.row.data());
        passes = static_cast<int32_t>(std::count(r.console.begin(), r.console.end(), '\r'));
    }
    state.counters["passes"] = passes;
    state.SetItemsProcessed(state.iterations() * 2 * kPoints);
}

double secondsOf(const std::chrono::steady_clock::time_point &start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The same work in its parts, timed one by one: reading both files, the
// rest of the preparation (moving, gridding and sorting once), and per
// pass the matching (the registration step), the moving of both clouds and
// their sorting (moving and sorting together, less the moving alone).
void BM_RunModeOneShares(benchmark::State &state) {
    Survey &s = survey();
    const Settings &settings = s.run.settings;
    double read = 0, prepareRest = 0, match = 0, move = 0, moveSort = 0;
    double steps = 0;
    PairWorkspace ws;
    std::vector<GridPoint> scratch;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        std::vector<BovPoint> a, b;
        readBovFile(s.run.scans[0].bovFileName.c_str(), a);
        readBovFile(s.run.scans[1].bovFileName.c_str(), b);
        read += secondsOf(t);
        t = std::chrono::steady_clock::now();
        prepare(ws);
        prepareRest += secondsOf(t);
        scratch.resize(ws.countA > ws.countB ? ws.countA : ws.countB);

        const ScanRecord &sa = s.run.scans[0], &sb = s.run.scans[1];
        PairProgress p;
        p.centreB = sb.adjustedPosition;
        YawHistories h;
        while (p.index < settings.MAXITER) {
            t = std::chrono::steady_clock::now();
            const StepResult pass =
                registrationStep(settings, ws.pointsA.data(), ws.pointsB.data(), ws.gridA,
                                 ws.countA, ws.countB, sa.position, p.centreB);
            match += secondsOf(t);
            ++steps;
            if (!applyPass(settings, pass, p, h))
                break;
            const PoseMatrix poseA = buildPoseMatrix(sa.Roll, sa.Pitch, sa.Yaw + p.yawA, 1.0,
                                                     sa.position.x, sa.position.y, sa.position.z);
            const PoseMatrix poseB = buildPoseMatrix(sb.Roll, sb.Pitch, sb.Yaw + p.yawB, 1.0,
                                                     p.centreB.x, p.centreB.y, p.centreB.z);
            t = std::chrono::steady_clock::now();
            transformIntoGrid(ws.rawA.data(), poseA, ws.countA, ws.gridA, scratch.data());
            transformIntoGrid(ws.rawB.data(), poseB, ws.countB, ws.gridB, scratch.data());
            move += secondsOf(t);
            t = std::chrono::steady_clock::now();
            moveIntoGridSorted(ws.rawA.data(), ws.countA, poseA, ws.gridA, ws.pointsA.data());
            moveIntoGridSorted(ws.rawB.data(), ws.countB, poseB, ws.gridB, ws.pointsB.data());
            moveSort += secondsOf(t);
        }
        benchmark::DoNotOptimize(ws.pointsA.data());
    }
    prepareRest -= read; // preparation reads the files itself
    const double n = static_cast<double>(state.iterations());
    const double sort = moveSort - move;
    const double total = read + prepareRest + match + moveSort;
    state.counters["read_ms"] = 1000 * read / n;
    state.counters["prepare_rest_ms"] = 1000 * prepareRest / n;
    state.counters["passes"] = steps / n;
    state.counters["pass_ms"] = 1000 * (match + moveSort) / steps;
    state.counters["read_%"] = 100 * read / total;
    state.counters["prepare_rest_%"] = 100 * prepareRest / total;
    state.counters["move_%"] = 100 * move / total;
    state.counters["sort_%"] = 100 * sort / total;
    state.counters["match_%"] = 100 * match / total;
}

BENCHMARK(BM_RunModeOnePair)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RunModeOneShares)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
