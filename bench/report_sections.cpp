// The report's sections of a survey of the real size: 12 scans of 1 million
// points each, streamed from their BOV files (in the page cache after the
// first run) and drawn before and after into the overview and the crop, and
// the first look at the slice that frames the overview and picks the
// slice's thickness.
// Items per second are points per second.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "pointfiles/bov.h"
#include "report/sections.h"
#include "report/slice_survey.h"

using namespace pointfiles;
using namespace report;

namespace fs = std::filesystem;

namespace {

constexpr int kScans = 12;
constexpr uint32_t kPoints = 1000000;

// A scanner in a room of 40 × 40 m: walls 3 m high around it and a floor,
// in the scanner's frame; about a tenth of the points lie in a 10 cm slice.
void makeScan(uint32_t seed, std::vector<BovPoint> &points) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-20, 20), height(-1.5f, 1.5f);
    points.resize(kPoints);
    for (uint32_t i = 0; i < kPoints; ++i) {
        const float a = u(rng), z = height(rng);
        switch (i % 5) {
        case 0:
            points[i] = BovPoint{20, a, z, i};
            break;
        case 1:
            points[i] = BovPoint{-20, a, z, i};
            break;
        case 2:
            points[i] = BovPoint{a, 20, z, i};
            break;
        case 3:
            points[i] = BovPoint{a, -20, z, i};
            break;
        default:
            points[i] = BovPoint{a, u(rng), -1.5f, i};
            break;
        }
    }
}

struct Survey {
    fs::path dir = fs::temp_directory_path() / ("report_bench_" + std::to_string(getpid()));
    SectionRequest request;
    Survey() {
        fs::create_directories(dir);
        std::vector<BovPoint> points;
        for (int s = 0; s < kScans; ++s) {
            makeScan(static_cast<uint32_t>(s + 1), points);
            const std::string path = (dir / ("scan" + std::to_string(s) + ".bov")).string();
            FILE *out = fopen(path.c_str(), "wb");
            writeBovRecords(out, points.data(), points.size());
            fclose(out);
            Pose pose;
            pose.x = 5.0 * (s % 4);
            pose.y = 5.0 * (s / 4);
            pose.yaw = 0.3 * s;
            pose.z = 1.5;
            Pose placed = pose;
            placed.yaw += 0.01;
            request.scans.push_back(SectionScan{s + 1, path, placed, pose});
        }
        request.sliceZ = 1.5;
        request.thickness = 0.1;
        request.overview = windowOver(-30, -30, 50, 40, 2000);
        request.hasCrop = true;
        request.crop = windowOver(10, 10, 20, 15, 1500);
    }
    ~Survey() { fs::remove_all(dir); }
};

void BM_RenderSections(benchmark::State &state) {
    static Survey survey;
    for (auto _ : state) {
        const SectionResult result = renderSections(survey.request, survey.dir.string());
        if (!result.written)
            state.SkipWithError(result.message.c_str());
    }
    state.SetItemsProcessed(state.iterations() * kScans * kPoints);
}

// The first look at the slice: its points' boxes for every thickness the
// report chooses from, the wall density and the wall cells of every scan.
void BM_SurveySlice(benchmark::State &state) {
    static Survey survey;
    const std::vector<double> thicknesses(std::begin(kSliceThicknesses),
                                          std::end(kSliceThicknesses));
    for (auto _ : state) {
        const SliceSurvey s = surveySlice(survey.request.scans, survey.request.sliceZ, thicknesses);
        benchmark::DoNotOptimize(s.cellMedians.data());
    }
    state.SetItemsProcessed(state.iterations() * kScans * kPoints);
}

} // namespace

BENCHMARK(BM_RenderSections)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SurveySlice)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
