// Run mode 1 of the varnel program on sample surveys, with one worker and
// with one worker per core: wall time, peak memory (the largest resident set
// of the run) and the speed-up. A 12-scan survey of about 500,000 points a
// scan, and a 2-scan survey with its single pair.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "pointfiles/bov.h"
#include "pointfiles/narrow.h"
#include "tools/sample_survey/layout.h"
#include "tools/sample_survey/scan_sampling.h"
#include "tools/sample_survey/survey_files.h"

namespace fs = std::filesystem;

namespace {

// A sample survey with every scan's BOV file written straight from the
// scanner's returns, as tarvik writes a scanner stream; removed at the end.
struct SampleSurvey {
    fs::path dir;
    explicit SampleSurvey(int scans) {
        dir = fs::temp_directory_path() /
              ("varnel_parallel_bench_" + std::to_string(getpid()) + "_" + std::to_string(scans));
        fs::create_directories(dir);
        SurveyOptions options;
        options.scans = scans;
        options.pointsPerScan = 500000;
        const SurveyPlan plan = planSurvey(options);
        std::vector<ScanPoint> points;
        for (const ScanPlan &scan : plan.scans) {
            recordScan(plan, scan, options.pointsPerScan, options.seed, points);
            std::vector<pointfiles::BovPoint> records;
            records.reserve(points.size());
            for (const ScanPoint &p : points)
                records.push_back({pointfiles::narrowToFloat(p.x), pointfiles::narrowToFloat(p.y),
                                   pointfiles::narrowToFloat(p.z), 0});
            const std::string file = (dir / (scanFileStem("survey", scan) + ".bov")).string();
            FILE *f = fopen(file.c_str(), "wb");
            if (!f || !pointfiles::writeBovRecords(f, records.data(), records.size()))
                fprintf(stderr, "cannot write %s\n", file.c_str());
            if (f)
                fclose(f);
        }
        writeScanDatabase((dir / "survey.csv").string(), plan);
        writeSettingsFile((dir / "ipcreg.txt").string(), plan);
        fs::create_symlink(VARNEL_EXE, dir / "varnel");
    }
    ~SampleSurvey() { fs::remove_all(dir); }
};

// What one run of varnel took.
struct RunCost {
    double seconds = 0;
    long peakKiB = 0; // the child's largest resident set
};

// Runs run mode 1 in the survey's folder with `threads` workers, answers on
// standard input and the console discarded.
RunCost runModeOne(const SampleSurvey &survey, int threads) {
    const std::string settings = (survey.dir / "ipcreg.txt").string();
    std::string base;
    {
        FILE *in = fopen(settings.c_str(), "r");
        char line[1024];
        while (in && fgets(line, sizeof line, in))
            if (std::string(line).rfind("THREADS ", 0) != 0)
                base += line;
        if (in)
            fclose(in);
    }
    FILE *out = fopen(settings.c_str(), "w");
    fprintf(out, "%sTHREADS %i\n", base.c_str(), threads);
    fclose(out);

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(survey.dir.c_str()) != 0)
            _exit(127);
        FILE *answers = fopen("answers.txt", "w");
        fputs("1\n\n\n", answers);
        fclose(answers);
        if (!freopen("answers.txt", "r", stdin) || !freopen("/dev/null", "w", stdout) ||
            !freopen("/dev/null", "w", stderr))
            _exit(127);
        execl("./varnel", "./varnel", "survey.csv", static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    RunCost cost;
    cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.peakKiB = usage.ru_maxrss;
    return cost;
}

// Each survey is written once per process and removed at its end.
const SampleSurvey &survey(int scans) {
    static std::map<int, std::unique_ptr<SampleSurvey>> surveys;
    std::unique_ptr<SampleSurvey> &s = surveys[scans];
    if (!s)
        s = std::make_unique<SampleSurvey>(scans);
    return *s;
}

// One worker and one per core, in one run, with the speed-up as a counter.
void BM_RunModeOne(benchmark::State &state) {
    const int scans = static_cast<int>(state.range(0));
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    const SampleSurvey &s = survey(scans);
    RunCost one, all;
    for (auto _ : state) {
        one = runModeOne(s, 1);
        all = runModeOne(s, cores);
        state.SetIterationTime(one.seconds + all.seconds);
    }
    state.counters["cores"] = cores;
    state.counters["seconds_1"] = one.seconds;
    state.counters["seconds_all"] = all.seconds;
    state.counters["speedup"] = one.seconds / all.seconds;
    state.counters["speedup_per_core"] = one.seconds / all.seconds / cores;
    state.counters["peak_MiB_1"] = static_cast<double>(one.peakKiB) / 1024;
    state.counters["peak_MiB_all"] = static_cast<double>(all.peakKiB) / 1024;
}

BENCHMARK(BM_RunModeOne)->Arg(12)->Arg(2)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
