// tarvik reading E57 against reading the same 2 million points from LAS:
// each conversion into BOV as the converter runs it (a flush after every
// record), and the E57 reader alone, without the BOV writes. The E57 files
// hold the points as doubles, as single-precision floats and as millimetre
// scaled integers (three bytestreams of 17 bits). The reader keeps one block
// of 64 pages and one packet's bytestreams whatever the file's size:
// bench/e57_memory.sh measures the converter's peak memory on files of 1 and
// 8 million points. Files live in a temporary folder, removed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

#include "bench/quiet_stdout.h"
#include "pointfiles/e57.h"
#include "pointfiles/e57_write.h"
#include "pointfiles/las.h"
#include "tarvik/e57_conversion.h"
#include "tarvik/las_conversion.h"

using namespace pointfiles;
using namespace tarvik;

namespace fs = std::filesystem;

namespace {

constexpr int kPoints = 2000000;

struct Inputs {
    fs::path dir, las, doubles, floats, scaled;
};

void spitBytes(const fs::path &path, const std::string &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        abort();
    fclose(f);
}

const Inputs &inputs() {
    static Inputs in = [] {
        Inputs r;
        char name[] = "/tmp/e57_bench_XXXXXX";
        if (!mkdtemp(name))
            abort();
        r.dir = name;
        r.las = r.dir / "points.las";
        r.doubles = r.dir / "doubles.e57";
        r.floats = r.dir / "floats.e57";
        r.scaled = r.dir / "scaled.e57";
        std::mt19937 rng(42);
        std::uniform_real_distribution<double> d(-60.0, 60.0);
        E57WriteScan scan;
        scan.name = "bench";
        scan.guid = "{bench}";
        LasExportHeader h;
        h.pointCount = kPoints;
        h.minimum[0] = h.minimum[1] = h.minimum[2] = -60;
        h.maximum[0] = h.maximum[1] = h.maximum[2] = 60;
        std::string las = lasExportHeaderBytes(h);
        for (int i = 0; i < kPoints; ++i) {
            // Millimetres, so that every file holds the same points exactly.
            const double xyz[3] = {std::round(d(rng) * 1000) / 1000,
                                   std::round(d(rng) * 1000) / 1000,
                                   std::round(d(rng) * 100) / 1000};
            scan.xyz.insert(scan.xyz.end(), xyz, xyz + 3);
            uint8_t record[kLasExportRecordLength];
            if (!lasExportRecord(h, xyz, 1, 0, record))
                abort();
            las.append(reinterpret_cast<const char *>(record), sizeof record);
        }
        spitBytes(r.las, las);
        spitBytes(r.doubles, e57FileBytes({scan}, "{f}", ""));
        scan.singlePrecision = true;
        spitBytes(r.floats, e57FileBytes({scan}, "{f}", ""));
        scan.scale = 0.001;
        spitBytes(r.scaled, e57FileBytes({scan}, "{f}", ""));
        return r;
    }();
    return in;
}

const fs::path &e57Of(int kind) {
    const Inputs &in = inputs();
    return kind == 0 ? in.doubles : kind == 1 ? in.floats : in.scaled;
}
const char *labelOf(int kind) {
    return kind == 0 ? "doubles" : kind == 1 ? "single floats" : "scaled integers of 17 bits";
}

void BM_LasToBov(benchmark::State &state) {
    const Inputs &in = inputs();
    {
        QuietStdout quiet;
        for (auto _ : state)
            convertLasPoints(in.las.c_str(), RangeFilter{});
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_LasToBov)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_E57ToBov(benchmark::State &state) {
    const fs::path &file = e57Of(static_cast<int>(state.range(0)));
    {
        QuietStdout quiet;
        for (auto _ : state)
            convertE57Scans(file.c_str(), RangeFilter{});
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
    state.SetLabel(labelOf(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_E57ToBov)->Arg(0)->Arg(1)->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond);

// The reader alone: every page checked, every record decoded, nothing written.
void BM_E57Read(benchmark::State &state) {
    const fs::path &file = e57Of(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        FILE *in = fopen(file.c_str(), "rb");
        E57File e57;
        std::string fault;
        if (!openE57(in, e57, fault))
            abort();
        E57PointReader reader;
        startE57Points(e57, 0, reader);
        std::vector<E57Point> points;
        bool done = false;
        double sum = 0;
        while (!done) {
            if (!nextE57Points(reader, points, done, fault))
                abort();
            for (const E57Point &p : points)
                sum += p.xyz[0];
        }
        benchmark::DoNotOptimize(sum);
        fclose(in);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
    state.SetLabel(labelOf(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_E57Read)->Arg(0)->Arg(1)->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    // bench_e57_convert --write N FILE: a project of one scan of N points, for bench/e57_memory.sh.
    if (argc == 4 && std::string(argv[1]) == "--write") {
        E57WriteScan scan;
        scan.name = "memory";
        scan.guid = "{memory}";
        scan.scale = 0.001;
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> d(-60.0, 60.0);
        for (long i = 0, n = atol(argv[2]); i < n; ++i)
            scan.xyz.insert(scan.xyz.end(), {d(rng), d(rng), d(rng) / 10});
        spitBytes(argv[3], e57FileBytes({scan}, "{f}", ""));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(inputs().dir, ignored);
    return 0;
}
