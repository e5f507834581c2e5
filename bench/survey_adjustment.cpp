// The survey adjustment (SOLVER 1) on synthetic surveys of a grid of scans
// 10 m apart, each paired with its neighbours within 15 m (up to eight),
// every pair's information that of a relative pose (ADJUSTXY 1) or of both
// yaws and the height difference (ADJUSTXY 0): the time of the solve alone,
// and with every scan's standard deviations.
#include <cmath>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "varnel/registration/adjustment.h"
#include "varnel/registration/survey_adjustment.h"

namespace {

varnel::RunState gridSurvey(int side, int adjustXY) {
    varnel::RunState run;
    run.settings.ADJUSTXY = adjustXY;
    const uint32_t n = static_cast<uint32_t>(side * side);
    for (uint32_t s = 0; s < n; ++s) {
        varnel::ScanRecord scan{};
        scan.position = scan.adjustedPosition =
            varnel::Vec3{10.0 * (s % side), 10.0 * (s / side), 0};
        scan.GX = scan.position.x + 0.01 * std::sin(s);
        scan.GY = scan.position.y + 0.01 * std::cos(s);
        scan.GZ = 0.02 * std::sin(3.0 * s);
        scan.SDGX = scan.SDGY = 0.015;
        scan.SDGZ = 0.02;
        scan.PID = static_cast<int32_t>(s + 1);
        run.scans.push_back(scan);
    }
    for (uint32_t s = 0; s < n; ++s) {
        for (uint32_t t = s + 1; t < n; ++t) {
            const double vx = run.scans[t].position.x - run.scans[s].position.x;
            const double vy = run.scans[t].position.y - run.scans[s].position.y;
            if (vx * vx + vy * vy > 15.0 * 15.0)
                continue;
            varnel::PairResult &a = pairResultSlot(run.scans[s], t);
            varnel::PairResult &b = pairResultSlot(run.scans[t], s);
            a = varnel::PairResult{1e-3, -2e-3, 1e-3, 1e-4, 0.005, 50000};
            b = varnel::PairResult{-1e-3, 2e-3, -1e-3, -1e-4, 0.005, 50000};
            // rows of the observed functionals: yaw between, dZ, dX − vy·yaw, dY + vx·yaw
            const double g[4][5] = {
                {-1, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {-vy, 0, 0, 1, 0}, {vx, 0, 0, 0, 1}};
            const double w[4] = {1e10, 1e8, 1e7, 1e7};
            const int rows = adjustXY == 1 ? 5 : 3;
            for (int r = 0; r < rows; ++r)
                for (int c = r; c < rows; ++c) {
                    double e = 0;
                    for (int f = 0; f < 4; ++f)
                        e += w[f] * g[f][r] * g[f][c];
                    if (adjustXY != 1 && r < 2 && c < 2)
                        e += r == c ? 1e9 : 0; // each yaw is seen on its own
                    a.information[varnel::informationEntry(r, c)] = e;
                }
            const int from[5] = {1, 0, 2, 3, 4};
            const double sign[5] = {1, 1, -1, -1, -1};
            for (int r = 0; r < rows; ++r)
                for (int c = r; c < rows; ++c)
                    b.information[varnel::informationEntry(r, c)] =
                        sign[r] * sign[c] *
                        a.information[varnel::informationEntry(from[r], from[c])];
        }
    }
    return run;
}

// Arguments: grid side, ADJUSTXY, statistics: 0 none, 1 the standard
// deviations (absolute and inner), 2 also the global test, w-tests and loops.
void surveyAdjustment(benchmark::State &state) {
    const varnel::RunState run =
        gridSurvey(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<varnel::ScanSigma> sigmas;
    varnel::NetworkTest test;
    for (auto _ : state) {
        const std::vector<varnel::ScanAdjustment> a = varnel::computeSurveyAdjustment(
            run, state.range(2) ? &sigmas : nullptr, state.range(2) == 2 ? &test : nullptr);
        benchmark::DoNotOptimize(a.data());
    }
    state.counters["scans"] = static_cast<double>(run.scans.size());
}

// A line of `n` set-ups 3 m apart, each paired with the sixteen within 24 m
// (ADJUSTXY 0, the documented solver's pairs: yaws and height only), as a
// registration leaves it: the slots of the pairs only.
varnel::RunState lineSurvey(uint32_t n) {
    varnel::RunState run;
    for (uint32_t s = 0; s < n; ++s) {
        varnel::ScanRecord scan{};
        scan.position = scan.adjustedPosition = varnel::Vec3{3.0 * s, 0, 0};
        scan.GX = scan.position.x;
        scan.GZ = 0.02 * std::sin(3.0 * s);
        scan.SDGX = scan.SDGY = 0.015;
        scan.SDGZ = 0.02;
        scan.PID = static_cast<int32_t>(s + 1);
        run.scans.push_back(scan);
    }
    for (uint32_t s = 0; s < n; ++s)
        for (uint32_t t = s + 1; t < n && t <= s + 8; ++t) {
            varnel::PairResult &a = pairResultSlot(run.scans[s], t);
            varnel::PairResult &b = pairResultSlot(run.scans[t], s);
            a = varnel::PairResult{0, 0, 1e-3, 1e-4, 0.005, 50000};
            b = varnel::PairResult{0, 0, -1e-3, -1e-4, 0.005, 50000};
            for (varnel::PairResult *r : {&a, &b}) {
                r->information[varnel::informationEntry(0, 0)] = 1e9;
                r->information[varnel::informationEntry(1, 1)] = 1e9;
                r->information[varnel::informationEntry(2, 2)] = 1e8;
            }
        }
    return run;
}

// The adjustment of a line survey (SOLVER 1) and the documented averaging
// (SOLVER 0), by the number of scans; statistics as for surveyAdjustment
// (SOLVER 1 only).
void lineAdjustment(benchmark::State &state) {
    const varnel::RunState run = lineSurvey(static_cast<uint32_t>(state.range(0)));
    std::vector<varnel::ScanSigma> sigmas;
    varnel::NetworkTest test;
    for (auto _ : state) {
        if (state.range(1) == 1) {
            const std::vector<varnel::ScanAdjustment> a = varnel::computeSurveyAdjustment(
                run, state.range(2) ? &sigmas : nullptr, state.range(2) == 2 ? &test : nullptr);
            benchmark::DoNotOptimize(a.data());
        } else {
            for (uint32_t s = 0; s < run.scans.size(); ++s) {
                const varnel::ScanAdjustment a = varnel::computeScanAdjustment(run, s);
                benchmark::DoNotOptimize(a);
            }
        }
    }
    state.counters["scans"] = static_cast<double>(run.scans.size());
}

} // namespace

BENCHMARK(lineAdjustment)
    ->ArgsProduct({{1000, 3000, 10000, 30000, 100000}, {0}, {0}})
    ->ArgsProduct({{1000, 3000, 10000, 30000, 100000}, {1}, {0, 1, 2}})
    ->ArgNames({"scans", "SOLVER", "statistics"})
    ->Unit(benchmark::kMillisecond);

// sides of about 1 000, 3 000, 10 000, 30 000 and 100 000 scans
BENCHMARK(surveyAdjustment)
    ->ArgsProduct({{10, 32, 40, 55, 100, 173, 316}, {0, 1}, {0, 1, 2}})
    ->ArgNames({"side", "ADJUSTXY", "statistics"})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
