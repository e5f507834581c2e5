// What the content hash of a pair's point files costs, from the page cache:
// two BOV files of 2 or 10 million points each (32 or 160 MB) read as a pair
// job reads them -- side by side, each in ranges on half of the threads --
// without and with the hash taken as the ranges come in, and read whole on
// one thread each with the hash, as pair jobs used to. Then what the gather
// does with the same files: hashes them again one after the other, beside a
// plain read of them one after the other. Arguments: millions of points per
// file, threads. Rates are bytes/s of both files.
#include <benchmark/benchmark.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "pointfiles/bov.h"
#include "pointfiles/content_hash.h"
#include "varnel/geometry/both_clouds.h"
#include "varnel/setup/pool.h"

using namespace pointfiles;

namespace fs = std::filesystem;

namespace {

// The folder of the point files, removed at exit. Its name is never
// destroyed: a static's destructor would run before the removal, which was
// registered first.
const fs::path &scratch() {
    static const fs::path *dir = [] {
        char name[] = "/tmp/content_hash_bench_XXXXXX";
        if (!mkdtemp(name))
            abort();
        const fs::path *made = new fs::path(name);
        atexit([] { fs::remove_all(scratch()); });
        return made;
    }();
    return *dir;
}

// The two files of a pair of `millions` million points each, written once
// (with a few bytes of a torn record after the last, as a file cut short
// has, so that the tail is hashed too) and read once into the page cache.
const std::vector<std::string> &pairFiles(int64_t millions) {
    static std::map<int64_t, std::vector<std::string>> made;
    std::vector<std::string> &files = made[millions];
    if (!files.empty())
        return files;
    const uint32_t count = static_cast<uint32_t>(millions * 1000000);
    std::vector<BovPoint> points(count);
    for (const char *name : {"a", "b"}) {
        for (uint32_t i = 0; i < count; ++i)
            points[i] = BovPoint{0.001f * i, -0.002f * i, 0.5f * (i % 97) + *name, i};
        const std::string p =
            (scratch() / (std::to_string(millions) + "M_" + name + ".bov")).string();
        FILE *out = fopen(p.c_str(), "wb");
        if (!out || !writeBovRecords(out, points.data(), points.size()) ||
            fwrite("torn", 1, 4, out) != 4 || fclose(out) != 0)
            abort();
        if (contentHashOfFile(p.c_str()).empty()) // in the page cache from here on
            abort();
        files.push_back(p);
    }
    return files;
}

void setRate(benchmark::State &state) {
    const auto &files = pairFiles(state.range(0));
    int64_t bytes = 0;
    for (const std::string &f : files)
        bytes += static_cast<int64_t>(fs::file_size(f));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

// Reads both files of the pair side by side, each in ranges on half of the
// threads, with their hashes when `hashed`.
void readPairInRanges(benchmark::State &state, bool hashed) {
    const auto &files = pairFiles(state.range(0));
    const uint32_t each = static_cast<uint32_t>(std::max<int64_t>(1, state.range(1) / 2));
    std::vector<BovPoint> points[2];
    std::string message[2], hash[2];
    const BovRangeRunner run = [&](size_t ranges, const std::function<void(size_t)> &read) {
        varnel::runTasks(each, ranges, read);
    };
    for (auto _ : state) {
        varnel::forBothClouds(
            true,
            [&] {
                readBovFileInRanges(files[0].c_str(), points[0], message[0], run, {},
                                    hashed ? &hash[0] : nullptr);
            },
            [&] {
                readBovFileInRanges(files[1].c_str(), points[1], message[1], run, {},
                                    hashed ? &hash[1] : nullptr);
            });
        benchmark::DoNotOptimize(hash);
    }
    if (hashed && (hash[0] != contentHashOfFile(files[0].c_str()) ||
                   hash[1] != contentHashOfFile(files[1].c_str())))
        state.SkipWithError("the hash taken in ranges is not the file's");
    setRate(state);
}

void BM_PairReadInRanges(benchmark::State &state) { readPairInRanges(state, false); }

void BM_PairReadInRangesHashed(benchmark::State &state) { readPairInRanges(state, true); }

// The pair read as pair jobs used to read it: each file whole on one thread,
// the two side by side, hashed as the pieces came in.
void BM_PairReadWholeHashed(benchmark::State &state) {
    const auto &files = pairFiles(state.range(0));
    std::vector<BovPoint> points[2];
    std::string message[2], hash[2];
    for (auto _ : state) {
        varnel::forBothClouds(
            true, [&] { readBovFile(files[0].c_str(), points[0], message[0], &hash[0]); },
            [&] { readBovFile(files[1].c_str(), points[1], message[1], &hash[1]); });
        benchmark::DoNotOptimize(hash);
    }
    setRate(state);
}

// The gather's hashing of the pair's files, one after the other.
void BM_GatherRehash(benchmark::State &state) {
    const auto &files = pairFiles(state.range(0));
    for (auto _ : state)
        for (const std::string &f : files)
            benchmark::DoNotOptimize(contentHashOfFile(f.c_str()));
    setRate(state);
}

// A plain read of the same files, whole, one after the other.
void BM_GatherPlainRead(benchmark::State &state) {
    const auto &files = pairFiles(state.range(0));
    std::vector<BovPoint> points;
    std::string message;
    for (auto _ : state)
        for (const std::string &f : files)
            benchmark::DoNotOptimize(readBovFile(f.c_str(), points, message));
    setRate(state);
}

// With --benchmark_repetitions, also the fastest repetition: on a machine
// shared with other work, the one least disturbed.
void fastest(benchmark::internal::Benchmark *b) {
    b->ComputeStatistics(
        "min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); });
}

void pairArgs(benchmark::internal::Benchmark *b) {
    for (const int64_t millions : {2, 10})
        for (const int64_t threads : {2, 8})
            b->Args({millions, threads});
    b->ArgNames({"Mpoints", "threads"})->Unit(benchmark::kMillisecond)->MinTime(1.0);
    fastest(b);
}

void gatherArgs(benchmark::internal::Benchmark *b) {
    b->Arg(2)->Arg(10)->ArgName("Mpoints")->Unit(benchmark::kMillisecond)->MinTime(1.0);
    fastest(b);
}

} // namespace

BENCHMARK(BM_PairReadInRanges)->Apply(pairArgs);
BENCHMARK(BM_PairReadInRangesHashed)->Apply(pairArgs);
BENCHMARK(BM_PairReadWholeHashed)->Apply(gatherArgs);
BENCHMARK(BM_GatherRehash)->Apply(gatherArgs);
BENCHMARK(BM_GatherPlainRead)->Apply(gatherArgs);

BENCHMARK_MAIN();
