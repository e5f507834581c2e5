// The two pair solvers on one pair of 2 × 2 million points of the sample
// survey (tools/sample_survey, seed 1, scans 1 and 2), scan 2 recorded 0.15°
// off in yaw and 4 cm high: the time of preparation and registration, and
// what each leaves of the relative yaw (degrees) and of the height (mm).
// SOLVER 0 at 5 and at 20 passes, SOLVER 1 at up to 5, in one run.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/quiet_stdout.h"
#include "pointfiles/bov.h"
#include "tools/sample_survey/layout.h"
#include "tools/sample_survey/scan_sampling.h"
#include "varnel/geometry/pair.h"
#include "varnel/registration/pairs.h"
#include "varnel/registration/survey_adjustment.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kPoints = 2000000;
constexpr double kDegree = 0.017453292519943295;
constexpr double kYawError = 0.15;    // degrees, applied to scan 2's record
constexpr double kHeightError = 0.04; // metres, scan 2's record too high

struct Survey {
    fs::path dir = fs::temp_directory_path() / ("varnel_solvers_" + std::to_string(getpid()));
    varnel::RunState run;
    Survey() {
        fs::create_directories(dir);
        SurveyOptions options;
        options.pointsPerScan = kPoints;
        const SurveyPlan plan = planSurvey(options);
        const double offset[3] = {std::floor(plan.scans[0].X), std::floor(plan.scans[0].Y), 0};
        for (int s = 0; s < 2; ++s)
            addScan(plan, plan.scans[s], offset, s == 1);
        varnel::Settings &st = run.settings;
        st.GPSMAXDIST = plan.settings.GPSMAXDIST;
        st.dCX = st.dCY = st.dCZ = plan.settings.cubeSize;
        st.NUMPPC = plan.settings.NUMPPC;
        st.MAXDISTINITIAL = 0.5;
        st.MAXDISTFINAL = plan.settings.MAXDISTFINAL;
        varnel::deriveSettingValues(st);
    }
    ~Survey() { fs::remove_all(dir); }
    void addScan(const SurveyPlan &plan, const ScanPlan &scan, const double offset[3],
                 bool withErrors) {
        std::vector<ScanPoint> points;
        recordScan(plan, scan, kPoints, 1, points);
        std::vector<pointfiles::BovPoint> raw;
        for (const ScanPoint &p : points)
            raw.push_back(pointfiles::BovPoint{static_cast<float>(p.x), static_cast<float>(p.y),
                                               static_cast<float>(p.z), 0});
        varnel::ScanRecord r{};
        r.position = varnel::Vec3{scan.X - offset[0], scan.Y - offset[1],
                                  scan.Z - offset[2] + (withErrors ? kHeightError : 0)};
        r.adjustedPosition = r.position;
        r.Roll = scan.Roll * kDegree;
        r.Pitch = scan.Pitch * kDegree;
        r.Yaw = r.loadedYaw = (scan.Yaw + (withErrors ? kYawError : 0)) * kDegree;
        r.PID = scan.PID;
        r.bovFileName = (dir / ("scan_" + std::to_string(scan.PID) + ".bov")).string();
        FILE *f = fopen(r.bovFileName.c_str(), "wb");
        pointfiles::writeBovRecords(f, raw.data(), raw.size());
        fclose(f);
        run.scans.push_back(r);
        for (varnel::ScanRecord &s : run.scans)
            s.pairResults.assign(run.scans.size(), varnel::PairResult{});
    }
};

Survey &survey() {
    static Survey s;
    return s;
}

double secondsSince(const std::chrono::steady_clock::time_point &start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Arguments: SOLVER, MAXITER.
void BM_PairSolver(benchmark::State &state) {
    Survey &s = survey();
    varnel::RunState run = s.run;
    run.settings.SOLVER = static_cast<int32_t>(state.range(0));
    run.settings.MAXITER = static_cast<int32_t>(state.range(1));
    varnel::PairWorkspace ws;
    varnel::PairRegistration r;
    double registering = 0;
    for (auto _ : state) {
        QuietStdout quiet;
        varnel::ConsoleText console; // the preparation lines are not shown
        if (!varnel::prepareScanPair(run.settings, run.scans, ws, 0, 1, console)) {
            state.SkipWithError("the pair could not be prepared");
            return;
        }
        const auto t = std::chrono::steady_clock::now();
        varnel::YawHistories h;
        r = varnel::registerPair(run, ws, 0, 1, 30, h);
        registering += secondsSince(t);
        benchmark::DoNotOptimize(r.row.data());
    }
    const double relative = (r.slotOfB.rotation - r.slotOfA.rotation) / kDegree;
    state.counters["yaw_left_deg"] = std::fabs(relative + kYawError);
    state.counters["height_left_mm"] = std::fabs(r.slotOfA.dZ - kHeightError) * 1000;
    state.counters["register_ms"] = 1000 * registering / static_cast<double>(state.iterations());
    state.counters["passes"] =
        static_cast<double>(std::count(r.console.begin(), r.console.end(), '\r'));
}

BENCHMARK(BM_PairSolver)
    ->Args({0, 5})
    ->Args({0, 20})
    ->Args({1, 5})
    ->ArgNames({"SOLVER", "MAXITER"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// The survey adjustment of SOLVER 1 on a 15 × 20 grid of scans 10 m apart,
// every scan paired with its neighbours along the rows, the columns and one
// diagonal (about 850 good pairs), each pair with a plane solver's
// information: the solve must stay well under a second for hundreds of scans.
void BM_SurveyAdjustment(benchmark::State &state) {
    const uint32_t columns = 15, rows = static_cast<uint32_t>(state.range(0)) / columns;
    const uint32_t n = columns * rows;
    varnel::RunState run;
    run.settings.SOLVER = 1;
    run.scans.resize(n);
    for (uint32_t s = 0; s < n; ++s) {
        varnel::ScanRecord &scan = run.scans[s];
        scan.PID = static_cast<int32_t>(s + 1);
        scan.position = scan.adjustedPosition =
            varnel::Vec3{10.0 * (s % columns), 10.0 * (s / columns), 1.6};
        scan.GZ = 1.6 + 0.001 * (s % 7);
        scan.SDGZ = 0.02;
        scan.pairResults.assign(n, varnel::PairResult{});
    }
    const auto pair = [&](uint32_t i, uint32_t k) {
        varnel::PairResult r{};
        r.rms = 0.01;
        r.numpts = 5000;
        const double info[6] = {4e6, -1e6, 0, 4e6, 0, 2.5e7};
        std::copy(info, info + 6, r.information);
        r.rotation = 1e-5 * ((i + 2 * k) % 5);
        r.dZ = 0.001 * ((i + k) % 3);
        run.scans[i].pairResults[k] = r;
        r.rotation = -r.rotation;
        r.dZ = -r.dZ;
        run.scans[k].pairResults[i] = r;
    };
    uint32_t pairs = 0;
    for (uint32_t s = 0; s < n; ++s) {
        if (s % columns + 1 < columns)
            pair(s, s + 1), ++pairs;
        if (s + columns < n)
            pair(s, s + columns), ++pairs;
        if (s % columns + 1 < columns && s + columns + 1 < n)
            pair(s, s + columns + 1), ++pairs;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(varnel::computeSurveyAdjustment(run));
    state.counters["scans"] = n;
    state.counters["pairs"] = pairs;
}

BENCHMARK(BM_SurveyAdjustment)->Arg(300)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
