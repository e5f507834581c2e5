// Sorting a cloud by cube: the radix sorts against the library sorts on the
// same 2 million records. Items per second are points per second.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "varnel/geometry/cube_grid.h"
#include "varnel/geometry/cube_sort.h"
#include "varnel/geometry/transform.h"

using namespace pointfiles;
using namespace varnel;

namespace {

// Sizes every buffer here as well as the cloud: the sorts take bare pointers and this count, so a
// shorter vector would be overrun.
constexpr uint32_t kPoints = 2000000;

// A scan-like cloud: 2 million points over 200 × 200 m of gently rolling
// ground, in file order (ring after ring, not by cube), gridded in cubes of
// 1 m: about 40000 cubes in use out of 600000.
struct Cloud {
    // Coordinates stay unmoved, while slot holds the cube each point falls in once pose is
    // applied. That lets the in-place sorts and the move-and-sort benchmarks start from the same
    // records.
    std::vector<BovPoint> raw;
    CubeGrid grid{};
    PoseMatrix pose = buildPoseMatrix(0.01, -0.005, 0.7, 1, 3, -2, 0.5);
};

// Built on the first call and shared read-only afterwards. Each benchmark fetches it ahead of its
// timed loop, so generating the cloud is never measured, and the fixed seed repeats the same
// points in every run.
const Cloud &cloud() {
    static const Cloud c = [] {
        Cloud k;
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> u(0, 1);
        k.raw.resize(kPoints);
        for (uint32_t i = 0; i < kPoints; ++i) {
            // Each ring has 5000 steps and there are 400 rings. Point 12500 is step 2500 of ring
            // 2: half a turn, at a range between 1.7 and 2.05 m depending on the random draw.
            const float angle = 6.2831853f * static_cast<float>(i % 5000) / 5000.0f;
            const float range = 1.0f + 140.0f * (static_cast<float>(i / 5000) + u(rng)) / 400.0f;
            const float x = range * std::cos(angle), y = range * std::sin(angle);
            k.raw[i] = BovPoint{x, y, 0.5f * std::sin(x * 0.05f) + 0.3f * u(rng), 0};
        }
        std::vector<GridPoint> moved(kPoints);
        transformPoints(k.raw.data(), k.pose, kPoints, moved.data());
        const CloudSummary box = summarizeCloud(moved.data(), kPoints);
        const double sizes[3] = {1, 1, 1};
        k.grid = buildCubeGrid(moved.data(), kPoints, box, sizes, -1e10, 1e10);
        // Records are matched by index, so moved must still be in the order of raw here; sorting
        // it earlier would give points the cubes of others.
        for (uint32_t i = 0; i < kPoints; ++i)
            k.raw[i].slot = moved[i].cube;
        return k;
    }();
    return c;
}

void BM_RadixSortBov(benchmark::State &state) {
    const Cloud &c = cloud();
    std::vector<BovPoint> work(kPoints);
    std::vector<GridPoint> scratch(kPoints);
    for (auto _ : state) {
        // The sort works in place, so each iteration needs the unsorted records back, or later
        // ones would time sorted input. The copy is kept off the clock.
        state.PauseTiming();
        work = c.raw;
        state.ResumeTiming();
        sortBovBySlot(work.data(), kPoints, scratch.data());
        benchmark::DoNotOptimize(work.data());
    }
    state.counters["cubes"] = c.grid.cubeCount;
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_StdSortBov(benchmark::State &state) {
    const Cloud &c = cloud();
    std::vector<BovPoint> work(kPoints);
    for (auto _ : state) {
        state.PauseTiming();
        work = c.raw;
        state.ResumeTiming();
        // Points of one cube may end up in any order, as std::sort is not stable.
        std::sort(work.begin(), work.end(),
                  [](const BovPoint &a, const BovPoint &b) { return a.slot < b.slot; });
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_StdStableSortBov(benchmark::State &state) {
    const Cloud &c = cloud();
    std::vector<BovPoint> work(kPoints);
    for (auto _ : state) {
        state.PauseTiming();
        work = c.raw;
        state.ResumeTiming();
        // Keeps file order within a cube; any temporary buffer the library allocates for this
        // counts in the time.
        std::stable_sort(work.begin(), work.end(),
                         [](const BovPoint &a, const BovPoint &b) { return a.slot < b.slot; });
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_QsortBov(benchmark::State &state) {
    const Cloud &c = cloud();
    std::vector<BovPoint> work(kPoints);
    for (auto _ : state) {
        state.PauseTiming();
        work = c.raw;
        state.ResumeTiming();
        // The comparison goes through a function pointer, which the compiler can seldom inline as
        // it can the lambdas above.
        qsort(work.data(), kPoints, sizeof(BovPoint), compareBovPoints);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// What the pair driver does after every registration step: move, index
// and sort in one call, against moving and then sorting with std::sort.
void BM_MoveIntoGridSorted(benchmark::State &state) {
    const Cloud &c = cloud();
    std::vector<GridPoint> out(kPoints);
    for (auto _ : state) {
        // No paused copy is needed: the input is const and out is written afresh. The pose is the
        // one the grid was built with.
        moveIntoGridSorted(c.raw.data(), kPoints, c.pose, c.grid, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_TransformIntoGridThenStdSort(benchmark::State &state) {
    const Cloud &c = cloud();
    std::vector<GridPoint> out(kPoints);
    for (auto _ : state) {
        // Refilling out in file order also undoes the previous iteration's sort, so this step must
        // stay inside the loop.
        transformIntoGrid(c.raw.data(), c.pose, kPoints, c.grid, out.data());
        std::sort(out.begin(), out.end(),
                  [](const GridPoint &a, const GridPoint &b) { return a.cube < b.cube; });
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// Iterations are added until half a second has been measured; paused copies do not count towards
// it.
BENCHMARK(BM_RadixSortBov)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_StdSortBov)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_StdStableSortBov)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_QsortBov)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_MoveIntoGridSorted)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_TransformIntoGridThenStdSort)->Unit(benchmark::kMillisecond)->MinTime(0.5);

} // namespace

BENCHMARK_MAIN();
