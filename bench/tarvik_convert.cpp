// tarvik's conversions on 2 million points: text to BOV and scanner stream to
// BOV, each with a flush after every record (as the converter runs) and with
// one flush at close, to show the flush's share; and BOV back to text.
// Files live in a temporary folder, removed at the end. Rates are MB/s of
// input read.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

#include "pointfiles/bov.h"
#include "tarvik/bov_to_text.h"
#include "tarvik/fixed_format.h"
#include "tarvik/scan_stream.h"
#include "tarvik/text_conversion.h"

using namespace pointfiles;
using namespace tarvik;

namespace fs = std::filesystem;

namespace {

// Sets the size of each input file: at 12 bytes a point after an 8-byte header, the scanner stream
// comes to 24,000,008 bytes.
constexpr int kPoints = 2000000;

// The input files, written once.
struct Inputs {
    fs::path dir, text, stream, bov;
};

// Whichever benchmark calls first builds the files, through the function-local static; later calls
// return the same paths. Call it before the timing loop, or writing the inputs would count as
// conversion time.
const Inputs &inputs() {
    static Inputs in = [] {
        Inputs r;
        // mkdtemp replaces the X characters in place, so this must be a writable array, not a
        // pointer to a literal.
        char name[] = "/tmp/tarvik_bench_XXXXXX";
        if (!mkdtemp(name))
            abort();
        r.dir = name;
        r.text = r.dir / "points.txt";
        r.stream = r.dir / "points.rxp";
        r.bov = r.dir / "back.bov";
        // The fixed seed gives repeated runs the same points, so their times can be compared.
        std::mt19937 rng(42);
        std::uniform_real_distribution<double> d(-60.0, 60.0);
        FILE *text = fopen(r.text.c_str(), "w");
        FILE *stream = fopen(r.stream.c_str(), "wb");
        FILE *bov = fopen(r.bov.c_str(), "wb");
        // fputs writes no terminating NUL, so the first record starts at byte 8.
        fputs("SCANSTRM", stream);
        for (int i = 0; i < kPoints; ++i) {
            const double x = 480000.0 + d(rng), y = 5000000.0 + d(rng), z = 95.0 + d(rng) / 10;
            fprintf(text, "%.3f %.3f %.3f\n", x, y, z);
            // The large base is taken off while still in double. Near 5000000 neighbouring floats
            // are 0.5 apart, so narrowing first would lose the decimals that the text file keeps.
            const float xyz[3] = {static_cast<float>(x - 480000.0),
                                  static_cast<float>(y - 5000000.0), static_cast<float>(z)};
            fwrite(xyz, sizeof xyz, 1, stream);
            const BovPoint p{xyz[0], xyz[1], xyz[2], 0};
            writeBovRecords(bov, &p, 1);
        }
        // Closing writes out what stdio still buffers; the conversions and the file_size calls
        // need complete files.
        fclose(text);
        fclose(stream);
        fclose(bov);
        return r;
    }();
    return in;
}

// Sends the conversions' console lines to /dev/null while it lives.
struct QuietConsole {
    int savedOut, savedErr;
    QuietConsole() {
        // Text already buffered must reach the real console before descriptors 1 and 2 are
        // redirected.
        fflush(stdout);
        fflush(stderr);
        savedOut = dup(1);
        savedErr = dup(2);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        // Descriptors 1 and 2 now hold their own duplicates, so this one can go.
        close(null);
    }
    ~QuietConsole() {
        // Flushing comes before the restore, or buffered conversion lines would appear on the
        // console.
        fflush(stdout);
        fflush(stderr);
        dup2(savedOut, 1);
        dup2(savedErr, 2);
        close(savedOut);
        close(savedErr);
    }
};

void BM_TextToBov(benchmark::State &state) {
    const Inputs &in = inputs();
    const Flush flush = state.range(0) ? Flush::EachRecord : Flush::AtClose;
    {
        // The inner block restores the console before the benchmark returns, so the library's
        // results are still printed.
        QuietConsole quiet;
        for (auto _ : state)
            convertPointLines(in.text.c_str(), RangeFilter{}, LineKind::TextPoint, flush);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(in.text)));
    state.SetLabel(state.range(0) ? "flush each record" : "flush at close");
}
BENCHMARK(BM_TextToBov)->Arg(1)->Arg(0)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_ScanStreamToBov(benchmark::State &state) {
    const Inputs &in = inputs();
    const Flush flush = state.range(0) ? Flush::EachRecord : Flush::AtClose;
    {
        QuietConsole quiet;
        for (auto _ : state)
            convertScanStream(in.stream.c_str(), RangeFilter{}, flush);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(in.stream)));
    state.SetLabel(state.range(0) ? "flush each record" : "flush at close");
}
BENCHMARK(BM_ScanStreamToBov)->Arg(1)->Arg(0)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_BovToText(benchmark::State &state) {
    const Inputs &in = inputs();
    {
        QuietConsole quiet;
        // Loading sits inside the loop, so each pass times both reading the BOV file and writing
        // the text.
        for (auto _ : state) {
            BovPoints loaded = loadBovPoints(in.bov.c_str());
            writePointsAsText(in.bov.c_str(), loaded.points.get(), loaded.count);
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(in.bov)));
}
BENCHMARK(BM_BovToText)->Iterations(2)->Unit(benchmark::kMillisecond);

// The text lines of the BOV file to /dev/null, formatted by printf or by the
// converter's own formatter: the share of formatting in BOV to text.
void BM_TextLines(benchmark::State &state) {
    const Inputs &in = inputs();
    BovPoints loaded;
    {
        QuietConsole quiet;
        // Loaded once ahead of the loop, which leaves only formatting and stdio writes in the
        // measured time.
        loaded = loadBovPoints(in.bov.c_str());
    }
    FILE *null = fopen("/dev/null", "w");
    for (auto _ : state) {
        for (uint64_t i = 0; i < loaded.count; ++i) {
            const BovPoint &p = loaded.points[i];
            if (state.range(0)) {
                char line[kBovTextLineChars];
                // The returned length sets how much is written, so the line needs no terminating
                // NUL.
                fwrite(line, 1, formatBovTextLine(p, line), null);
            } else {
                fprintf(null, "%f %f %f\n", static_cast<double>(p.x), static_cast<double>(p.y),
                        static_cast<double>(p.z));
            }
        }
    }
    fclose(null);
    // Counts the BOV size although the loop reads no file, so the rate compares directly with
    // BM_BovToText.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(in.bov)));
    state.SetLabel(state.range(0) ? "formatFixed6" : "fprintf %f");
}
BENCHMARK(BM_TextLines)->Arg(1)->Arg(0)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

// Written out in place of BENCHMARK_MAIN so that the temporary folder can be deleted after the
// last benchmark.
int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing, so the exit status stays
    // 0.
    fs::remove_all(inputs().dir, ignored);
    return 0;
}
