// Run mode 1 of the varnel program on sample surveys, with one worker and
// with one worker per core, under SOLVER 0 and SOLVER 1 at its defaults:
// wall time, peak memory (the largest resident set of the run) and the
// speed-up. A 12-scan survey of about 500,000 points a scan, and a 2-scan
// survey with its single pair. Then the 2-scan survey's pair (or the pair of
// the folder --pair=FOLDER names: its survey.csv, ipcreg.txt and BOV files)
// through the dense solver in this process on one thread and on every core,
// and a table of where its time went, stage by stage.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/quiet_stdout.h"
#include "bench/sample_survey_bov.h"
#include "pointfiles/bov.h"
#include "pointfiles/narrow.h"
#include "tools/sample_survey/layout.h"
#include "tools/sample_survey/scan_sampling.h"
#include "tools/sample_survey/survey_files.h"
#include "varnel/geometry/pair.h"
#include "varnel/registration/dense/dense_solver.h"
#include "varnel/setup/run_state.h"
#include "varnel/setup/scan_database.h"
#include "varnel/setup/settings_file.h"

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
        writeSampleSurveyBov(dir, plan, options, "ipcreg.txt");
        fs::create_symlink(VARNEL_EXE, dir / "varnel");
    }
    ~SampleSurvey() { fs::remove_all(dir); }
};

// What one run of varnel took.
struct RunCost {
    double seconds = 0;
    long peakKiB = 0; // the child's largest resident set
};

// Runs run mode 1 in the survey's folder with `threads` workers and
// `solver`, answers on standard input and the console discarded.
RunCost runModeOne(const SampleSurvey &survey, int threads, int solver) {
    const std::string settings = (survey.dir / "ipcreg.txt").string();
    std::string base;
    {
        FILE *in = fopen(settings.c_str(), "r");
        char line[1024];
        while (in && fgets(line, sizeof line, in))
            if (std::string(line).rfind("THREADS ", 0) != 0 &&
                std::string(line).rfind("SOLVER ", 0) != 0)
                base += line;
        if (in)
            fclose(in);
    }
    FILE *out = fopen(settings.c_str(), "w");
    fprintf(out, "%sTHREADS %i\nSOLVER %i\n", base.c_str(), threads, solver);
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
    const int solver = static_cast<int>(state.range(1));
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    const SampleSurvey &s = survey(scans);
    RunCost one, all;
    for (auto _ : state) {
        one = runModeOne(s, 1, solver);
        all = runModeOne(s, cores, solver);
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

BENCHMARK(BM_RunModeOne)
    ->ArgNames({"scans", "solver"})
    ->Args({12, 0})
    ->Args({12, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The folder of the pair timed stage by stage: --pair=FOLDER, else the
// 2-scan sample survey's.
std::string pairFolder;

// A pair's settings (its folder's ipcreg.txt less MAXITER, SOLVER and
// THREADS, then SOLVER 1), scans and raw clouds, as run mode 1 reads them.
struct LoadedPair {
    varnel::RunState run;
    varnel::PairWorkspace ws;
    bool ready = false;
};

void loadPair(const std::string &folder, uint32_t threads, LoadedPair &p) {
    varnel::applySettingDefaults(p.run.settings);
    FILE *in = fopen((folder + "/ipcreg.txt").c_str(), "r");
    char line[1024];
    while (in && fgets(line, sizeof line, in)) {
        const std::string text(line);
        if (text.rfind("MAXITER ", 0) != 0 && text.rfind("SOLVER ", 0) != 0 &&
            text.rfind("THREADS ", 0) != 0)
            varnel::applySettingLine(p.run.settings, line);
    }
    if (in)
        fclose(in);
    varnel::applySettingLine(p.run.settings, "SOLVER 1");
    p.run.settings.THREADS = static_cast<int32_t>(threads);
    varnel::deriveSettingValues(p.run.settings);
    QuietStdout quiet;
    if (!varnel::loadScanDatabase(p.run, folder + "/survey.csv").ok() || p.run.scans.size() < 2)
        return;
    p.ws.threads = threads;
    p.ws.bothCloudsAtOnce = threads > 1;
    p.ws.forDenseSolver = true;
    varnel::ConsoleText console;
    p.ready = varnel::prepareScanPair(p.run.settings, p.run.scans, p.ws, 0, 1, console);
}

// What the stage table shows of one thread count: the stages' times, best
// run by run (the run of the least total wall time).
struct StageRun {
    double readMs = 0, readCpuMs = 0;
    varnel::DenseStageClock clock;
    double totalMs = 0;
};
std::map<uint32_t, StageRun> stageRuns;

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// The pair read and solved in this process on range(0) threads (0: every
// core), the stages' times kept for the table.
void BM_PairStages(benchmark::State &state) {
    const uint32_t cores = std::thread::hardware_concurrency();
    const uint32_t threads = state.range(0) > 0 ? static_cast<uint32_t>(state.range(0)) : cores;
    const std::string folder = pairFolder.empty() ? survey(2).dir.string() : pairFolder;
    for (auto _ : state) {
        StageRun run;
        LoadedPair pair;
        const auto start = std::chrono::steady_clock::now();
        const double cpu = cpuMs();
        loadPair(folder, threads, pair);
        run.readMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        run.readCpuMs = cpuMs() - cpu;
        if (!pair.ready) {
            state.SkipWithError("the pair cannot be read");
            return;
        }
        const varnel::DensePairResult r = varnel::solvePairDense(
            pair.run.settings, pair.ws, pair.run.scans[0], pair.run.scans[1], threads,
            [](double, int32_t) {}, &run.clock);
        run.totalMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        state.SetIterationTime(run.totalMs / 1e3);
        state.counters["passes"] = r.passes;
        StageRun &best = stageRuns[threads];
        if (best.totalMs == 0 || run.totalMs < best.totalMs)
            best = run;
    }
    state.counters["threads"] = threads;
}

BENCHMARK(BM_PairStages)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// The stage table: each stage's wall milliseconds on one thread and on
// every core, the speed-up, the busy cores and its share of the wall time.
void printStageTable() {
    if (stageRuns.size() < 2)
        return;
    const StageRun &one = stageRuns.begin()->second;
    const uint32_t many = stageRuns.rbegin()->first;
    const StageRun &all = stageRuns.rbegin()->second;
    using varnel::DenseStageClock;
    const struct {
        const char *name;
        varnel::DenseStageTime DenseStageClock::*stage;
    } rows[] = {{"prepare", &DenseStageClock::prepare},
                {" keep", &DenseStageClock::keep},
                {" order", &DenseStageClock::order},
                {" tree", &DenseStageClock::tree},
                {" normals", &DenseStageClock::normals},
                {"placed", &DenseStageClock::placed},
                {"coarse", &DenseStageClock::coarse},
                {"passes", &DenseStageClock::passes},
                {"information", &DenseStageClock::information},
                {"registered", &DenseStageClock::registered}};
    printf("\nPair stages, best of the runs (wall ms; busy = CPU ms / wall ms; the four stages\n"
           "of prepare add up both scans, whose preparation overlaps: their busy is not)\n");
    printf("%-12s %10s %10s %8s %6s %7s\n", "stage", "1 thread", "threads", "speedup", "busy",
           "share");
    const auto row = [&](const char *name, double wall1, double wallN, double cpuN) {
        printf("%-12s %10.1f %10.1f %8.2f %6.1f %6.1f%%\n", name, wall1, wallN,
               wallN > 0 ? wall1 / wallN : 0.0, wallN > 0 ? cpuN / wallN : 0.0,
               100 * wallN / all.totalMs);
    };
    row("read", one.readMs, all.readMs, all.readCpuMs);
    for (const auto &r : rows)
        if (r.name[0] == ' ') // overlapping: the wall times only
            printf("%-12s %10.1f %10.1f %8.2f\n", r.name, (one.clock.*r.stage).wallMs,
                   (all.clock.*r.stage).wallMs,
                   (one.clock.*r.stage).wallMs / std::max(1e-9, (all.clock.*r.stage).wallMs));
        else
            row(r.name, (one.clock.*r.stage).wallMs, (all.clock.*r.stage).wallMs,
                (all.clock.*r.stage).cpuMs);
    printf("%-12s %10.1f %10.1f %8.2f   (threads = %u)\n", "total", one.totalMs, all.totalMs,
           one.totalMs / all.totalMs, many);
}

} // namespace

int main(int argc, char **argv) {
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--pair=", 0) == 0)
            pairFolder = arg.substr(7);
        else
            args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printStageTable();
    return 0;
}
