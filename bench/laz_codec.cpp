// LAZ decoding and encoding, in points a second: the real compressed scan
// pine_plot.laz (point format 0, LASzip's pointwise coder) decoded from
// memory and its records coded again, and the same points as varnel's LAS
// exports hold them (point format 6 with the slot word, the layered coder)
// both ways. bench/laz_export.sh sets these beside laz-perf's decoding of
// the same files in node (and LAZ_BENCH_FILE, below). The real scans are read from SURVEY_REALDATA,
// or
// ../shared/realdata beside the source tree.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "pointfiles/las.h"
#include "pointfiles/laz.h"

using namespace pointfiles;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

fs::path realData() {
    const char *elsewhere = getenv("SURVEY_REALDATA");
    if (elsewhere)
        return elsewhere;
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "shared" / "realdata";
}

// A LAZ file in memory with its records uncompressed.
struct Sample {
    std::string laz, records;
    uint8_t format = 0;
    uint16_t length = 0;
    size_t points = 0;
};

// Every record of `laz`.
std::string decodeRecords(const std::string &laz, size_t &points) {
    LazSource source;
    source.data = reinterpret_cast<const uint8_t *>(laz.data());
    source.size = laz.size();
    LazReader reader;
    LasFault lasFault;
    if (openLaz(reader, source, lasFault) != LazFault::None || lasFault != LasFault::None)
        abort();
    std::string out(reader.header.pointCount * reader.header.recordLength, '\0');
    for (uint64_t i = 0; i < reader.header.pointCount; ++i)
        if (readLazRecord(reader, reinterpret_cast<uint8_t *>(
                                      &out[i * reader.header.recordLength])) != LazFault::None)
            abort();
    points = reader.header.pointCount;
    return out;
}

std::string encodeRecords(const std::string &records, uint8_t format, uint16_t length,
                          const std::string &lasHeader) {
    LazRecord record;
    record.compressor = format >= 6 ? kLazLayeredChunked : kLazPointwiseChunked;
    record.chunkSize = 50000;
    record.items = lazItemsOf(format, length);
    LazWriter w;
    startLazWriter(w, record, length);
    std::string body;
    addLazRecords(w, reinterpret_cast<const uint8_t *>(records.data()), records.size() / length,
                  body);
    finishLazRecords(w, body);
    const std::string head = lazHeaderBytes(lasHeader, record, 0);
    return lazHeaderBytes(lasHeader, record, head.size() + body.size()) + body +
           lazChunkTableBytes(w.chunks, false);
}

const Sample &pinePlot() {
    static Sample s = [] {
        Sample r;
        r.laz = slurp(realData() / "pine_plot.laz");
        if (r.laz.empty()) {
            fprintf(stderr, "pine_plot.laz is missing: set SURVEY_REALDATA\n");
            abort();
        }
        r.records = decodeRecords(r.laz, r.points);
        r.format = 0;
        r.length = 20;
        return r;
    }();
    return s;
}

// The pine plot's points as varnel's export writes them.
const Sample &exportRecords() {
    static Sample s = [] {
        const Sample &pine = pinePlot();
        Sample r;
        r.format = 6;
        r.length = kLasExportRecordLength;
        r.points = pine.points;
        LasExportHeader h;
        h.pointCount = pine.points;
        LasHeader source;
        source.scale[0] = source.scale[1] = source.scale[2] = 0.001;
        for (size_t i = 0; i < pine.points; ++i) {
            double xyz[3];
            int32_t stored[3];
            memcpy(stored, pine.records.data() + i * 20, 12);
            for (int a = 0; a < 3; ++a)
                xyz[a] = stored[a] * 0.001;
            uint8_t record[kLasExportRecordLength];
            lasExportRecord(h, xyz, 3, static_cast<uint32_t>(i), record);
            r.records.append(reinterpret_cast<const char *>(record), sizeof record);
        }
        r.laz = encodeRecords(r.records, 6, r.length, lasExportHeaderBytes(h));
        return r;
    }();
    return s;
}

void decode(benchmark::State &state, const Sample &s) {
    for (auto _ : state) {
        size_t points = 0;
        benchmark::DoNotOptimize(decodeRecords(s.laz, points));
    }
    state.counters["points/s"] = benchmark::Counter(static_cast<double>(s.points),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void encode(benchmark::State &state, const Sample &s) {
    // The header bytes matter not for the speed: for format 0 the pine
    // plot's public header block alone.
    std::string header = lasExportHeaderBytes({});
    if (s.format == 0) {
        header = s.laz.substr(0, 227);
        const char offset[4] = {static_cast<char>(227), 0, 0, 0};
        memcpy(&header[96], offset, 4);
        memset(&header[100], 0, 4);
        header[104] = 0;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeRecords(s.records, s.format, s.length, header));
    state.counters["points/s"] = benchmark::Counter(static_cast<double>(s.points),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DecodePinePlotFormat0(benchmark::State &state) { decode(state, pinePlot()); }
void BM_EncodePinePlotFormat0(benchmark::State &state) { encode(state, pinePlot()); }
void BM_DecodeExportFormat6(benchmark::State &state) { decode(state, exportRecords()); }
void BM_EncodeExportFormat6(benchmark::State &state) { encode(state, exportRecords()); }

} // namespace

BENCHMARK(BM_DecodePinePlotFormat0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePinePlotFormat0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeExportFormat6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeExportFormat6)->Unit(benchmark::kMillisecond);

// LAZ_BENCH_FILE names a further file to decode (bench/laz_export.sh hands
// it the merged export of its sample survey).
int main(int argc, char **argv) {
    const char *extra = getenv("LAZ_BENCH_FILE");
    if (extra) {
        static Sample file;
        file.laz = slurp(extra);
        decodeRecords(file.laz, file.points);
        benchmark::RegisterBenchmark("BM_DecodeLazBenchFile", [](benchmark::State &state) {
            decode(state, file);
        })->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
