// What the content hash of a point file costs: a BOV file of 4 million
// points (64 MB) read as a pair job reads it, without and with the hash
// taken as the bytes come in, and hashed alone as the gather hashes it
// again; each from the page cache (argument 0) and from the disk (1: the
// file's pages are dropped from the cache before each pass, which needs no
// rights beyond reading it). Rates are bytes/s of the file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "pointfiles/bov.h"
#include "pointfiles/content_hash.h"

using namespace pointfiles;

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kPoints = 4000000;

// The point file, written once and removed at exit.
const std::string &pointFile() {
    static const std::string path = [] {
        char name[] = "/tmp/content_hash_bench_XXXXXX";
        if (!mkdtemp(name))
            abort();
        const std::string p = std::string(name) + "/scan.bov";
        std::vector<BovPoint> points(kPoints);
        for (uint32_t i = 0; i < kPoints; ++i)
            points[i] = BovPoint{0.001f * i, -0.002f * i, 0.5f * (i % 97), i};
        FILE *out = fopen(p.c_str(), "wb");
        if (!out || !writeBovRecords(out, points.data(), points.size()) || fflush(out) != 0 ||
            fsync(fileno(out)) != 0 || fclose(out) != 0)
            abort(); // synced: clean pages can be dropped from the cache
        atexit([] { fs::remove_all(fs::path(pointFile()).parent_path()); });
        return p;
    }();
    return path;
}

// Drops the file's pages from the page cache (argument 1), untimed.
void fromDisk(benchmark::State &state) {
    if (state.range(0) == 0)
        return;
    state.PauseTiming();
    const int fd = open(pointFile().c_str(), O_RDONLY);
    if (fd < 0 || posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0)
        abort();
    close(fd);
    state.ResumeTiming();
}

void setRate(benchmark::State &state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPoints * 16);
}

void BM_ReadBov(benchmark::State &state) {
    std::vector<BovPoint> points;
    std::string message;
    for (auto _ : state) {
        fromDisk(state);
        benchmark::DoNotOptimize(readBovFile(pointFile().c_str(), points, message));
    }
    setRate(state);
}

void BM_ReadBovAndHash(benchmark::State &state) {
    std::vector<BovPoint> points;
    std::string message, hash;
    for (auto _ : state) {
        fromDisk(state);
        benchmark::DoNotOptimize(readBovFile(pointFile().c_str(), points, message, &hash));
        benchmark::DoNotOptimize(hash);
    }
    setRate(state);
}

void BM_HashFileAlone(benchmark::State &state) {
    for (auto _ : state) {
        fromDisk(state);
        benchmark::DoNotOptimize(contentHashOfFile(pointFile().c_str()));
    }
    setRate(state);
}

} // namespace

BENCHMARK(BM_ReadBov)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReadBovAndHash)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_HashFileAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK_MAIN();
