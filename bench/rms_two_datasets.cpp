// Run mode 8 on two generated text clouds of 2 million points each, and its
// parts: the whole evaluation (reading, grid, sort, both RMS walks), the two
// RMS walks alone, and the preparation of a BOV pair of the same size as the
// pair driver meets it. Items per second are points (of both clouds) per
// second.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/quiet_stdout.h"
#include "varnel/geometry/pair.h"
#include "varnel/registration/correspondence.h"
#include "varnel/registration/two_datasets.h"
#include "varnel/setup/run_state.h"

using namespace pointfiles;
using namespace varnel;

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kPoints = 2000000;

// Ground over 100 × 100 m, 200 points per square metre, rolling gently with
// a centimetre of noise; B covers the same extent shifted by 20 m in x, so
// the overlap box holds about 8000 cubes of 1 m.
void makeCloud(uint32_t seed, double shiftX, std::vector<BovPoint> &points) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 100), noise(-0.01, 0.01);
    points.resize(kPoints);
    for (BovPoint &p : points) {
        const double x = u(rng) + shiftX, y = u(rng);
        const double z = 2.5 + 0.5 * std::sin(0.05 * x) + 0.3 * std::cos(0.07 * y) + noise(rng);
        p = BovPoint{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), 0};
    }
}

void writeText(const fs::path &path, const std::vector<BovPoint> &points) {
    FILE *f = fopen(path.c_str(), "w");
    fprintf(f, "#X,Y,Z\n");
    for (const BovPoint &p : points)
        fprintf(f, "%.4f %.4f %.4f\n", static_cast<double>(p.x), static_cast<double>(p.y),
                static_cast<double>(p.z));
    fclose(f);
}

void writeBov(const fs::path &path, const std::vector<BovPoint> &points) {
    FILE *f = fopen(path.c_str(), "wb");
    writeBovRecords(f, points.data(), points.size());
    fclose(f);
}

// The input files, written once per process and removed at its end.
struct Inputs {
    fs::path dir = fs::temp_directory_path() / ("varnel_bench_" + std::to_string(getpid()));
    std::string textA, textB, bovA, bovB;
    Inputs() {
        fs::create_directories(dir);
        std::vector<BovPoint> a, b;
        makeCloud(1, 0, a);
        makeCloud(2, 20, b);
        textA = (dir / "a.txt").string();
        textB = (dir / "b.txt").string();
        bovA = (dir / "a.bov").string();
        bovB = (dir / "b.bov").string();
        writeText(textA, a);
        writeText(textB, b);
        writeBov(bovA, a);
        writeBov(bovB, b);
    }
    ~Inputs() { fs::remove_all(dir); }
};

const Inputs &inputs() {
    static const Inputs in;
    return in;
}

RunState modeEightRun() {
    RunState run;
    run.scans.resize(2);
    for (ScanRecord &s : run.scans) {
        s.position = Vec3{0, 0, 0};
        s.Roll = s.Pitch = s.Yaw = 0;
        s.PID = 1;
    }
    return run;
}

void BM_RunModeEight(benchmark::State &state) {
    const Inputs &in = inputs();
    const RunState run = modeEightRun();
    for (auto _ : state) {
        QuietStdout quiet;
        evaluateTwoDatasets(run.settings, in.textA.c_str(), in.textB.c_str());
    }
    state.SetItemsProcessed(state.iterations() * 2 * kPoints);
}

void BM_CloudRmsBothWays(benchmark::State &state) {
    const Inputs &in = inputs();
    RunState run = modeEightRun();
    run.scans[0].bovFileName = in.bovA;
    run.scans[1].bovFileName = in.bovB;
    PairWorkspace ws;
    ConsoleText console; // the preparation lines are not shown
    {
        QuietStdout quiet;
        prepareScanPair(run.settings, run.scans, ws, 0, 1, console);
    }
    int32_t n = 0;
    for (auto _ : state) {
        const double ab = computeCloudRms(run.settings, ws.pointsA.data(), ws.pointsB.data(),
                                          ws.gridA, ws.countA, ws.countB, n);
        const double ba = computeCloudRms(run.settings, ws.pointsB.data(), ws.pointsA.data(),
                                          ws.gridA, ws.countB, ws.countA, n);
        benchmark::DoNotOptimize(ab + ba);
    }
    state.counters["samples"] = n;
    state.SetItemsProcessed(state.iterations() * 2 * kPoints);
}

void BM_PrepareBovPair(benchmark::State &state) {
    const Inputs &in = inputs();
    RunState run = modeEightRun();
    run.scans[0].bovFileName = in.bovA;
    run.scans[1].bovFileName = in.bovB;
    PairWorkspace ws;
    ConsoleText console; // the preparation lines are not shown
    for (auto _ : state) {
        QuietStdout quiet;
        prepareScanPair(run.settings, run.scans, ws, 0, 1, console);
    }
    state.counters["cubes"] = ws.gridA.cubeCount;
    state.SetItemsProcessed(state.iterations() * 2 * kPoints);
}

BENCHMARK(BM_RunModeEight)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CloudRmsBothWays)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_PrepareBovPair)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
