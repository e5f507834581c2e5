// The two solvers side by side, SOLVER 1 at its defaults (MAXPASSES,
// VOXELSIZE, ADJUSTXY and SDYAW as a settings file without them leaves them)
// and SOLVER 0 at its default MAXITER 5 and at 20:
// - BM_PairSolver: one pair of 2 × 2 (and 2 × 10) million points of the
//   sample survey (tools/sample_survey, seed 1, scans 1 and 2), scan 2
//   recorded 0.15° off in yaw and 4 cm high (or 5° and 30 cm): the time of
//   preparation and registration, and what each leaves of the relative yaw
//   (degrees) and of the height (mm), on every core and on one;
// - BM_SampleSurvey: the varnel program's run mode 1 on the sample survey of
//   12 scans of 500 000 points with its own settings file (each scan with
//   its database errors): wall time, peak memory and the worst yaw and
//   height left over the registered pairs against the truth;
// - the survey adjustment of SOLVER 1 alone on hundreds of scans.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/quiet_stdout.h"
#include "pointfiles/bov.h"
#include "tools/sample_survey/layout.h"
#include "tools/sample_survey/scan_sampling.h"
#include "tools/sample_survey/survey_files.h"
#include "varnel/geometry/pair.h"
#include "varnel/registration/pairs.h"
#include "varnel/registration/survey_adjustment.h"

namespace fs = std::filesystem;

namespace {

// Points a scan of the pair: 2 and 10 million.
constexpr uint32_t kSmall = 2000000, kLarge = 10000000;
constexpr double kDegree = 0.017453292519943295;
// Scan 2's record errors: the usual ones, and a compass and a GPS height far off.
struct StartError {
    double yaw;    // degrees
    double height; // metres, scan 2's record too high
};
constexpr StartError kUsual{0.15, 0.04}, kFarOff{5.0, 0.3};

struct Survey {
    fs::path dir;
    uint32_t perScan;
    StartError error;
    varnel::RunState run;
    Survey(uint32_t pointsPerScan, StartError e)
        : dir(fs::temp_directory_path() /
              ("varnel_solvers_" + std::to_string(getpid()) + "_" + std::to_string(pointsPerScan) +
               "_" + std::to_string(e.yaw))),
          perScan(pointsPerScan), error(e) {
        fs::create_directories(dir);
        SurveyOptions options;
        options.pointsPerScan = perScan;
        const SurveyPlan plan = planSurvey(options);
        const double offset[3] = {std::floor(plan.scans[0].X), std::floor(plan.scans[0].Y), 0};
        for (int s = 0; s < 2; ++s)
            addScan(plan, plan.scans[s], offset, s == 1);
        varnel::Settings &st = run.settings;
        st.GPSMAXDIST = plan.settings.GPSMAXDIST;
        st.dCX = st.dCY = st.dCZ = plan.settings.cubeSize;
        st.NUMPPC = plan.settings.NUMPPC;
        st.MAXDISTINITIAL = 0.5;
        st.MAXDISTFINAL = plan.settings.MAXDISTFINAL;
        varnel::deriveSettingValues(st);
    }
    ~Survey() { fs::remove_all(dir); }
    void addScan(const SurveyPlan &plan, const ScanPlan &scan, const double offset[3],
                 bool withErrors) {
        std::vector<ScanPoint> points;
        recordScan(plan, scan, perScan, 1, points);
        std::vector<pointfiles::BovPoint> raw;
        for (const ScanPoint &p : points)
            raw.push_back(pointfiles::BovPoint{static_cast<float>(p.x), static_cast<float>(p.y),
                                               static_cast<float>(p.z), 0});
        varnel::ScanRecord r{};
        r.position = varnel::Vec3{scan.X - offset[0], scan.Y - offset[1],
                                  scan.Z - offset[2] + (withErrors ? error.height : 0)};
        r.adjustedPosition = r.position;
        r.Roll = scan.Roll * kDegree;
        r.Pitch = scan.Pitch * kDegree;
        r.Yaw = r.loadedYaw = (scan.Yaw + (withErrors ? error.yaw : 0)) * kDegree;
        r.PID = scan.PID;
        r.bovFileName = (dir / ("scan_" + std::to_string(scan.PID) + ".bov")).string();
        FILE *f = fopen(r.bovFileName.c_str(), "wb");
        pointfiles::writeBovRecords(f, raw.data(), raw.size());
        fclose(f);
        run.scans.push_back(r);
    }
};

Survey &survey(uint32_t points, bool farOff) {
    if (points == kLarge) {
        static Survey large(kLarge, kUsual);
        return large;
    }
    if (farOff) {
        static Survey off(kSmall, kFarOff);
        return off;
    }
    static Survey small(kSmall, kUsual);
    return small;
}

double secondsSince(const std::chrono::steady_clock::time_point &start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Arguments: SOLVER, MAXITER (0: its default), millions of points a scan,
// threads of the pair (0: every core), 1 for the far-off start.
void BM_PairSolver(benchmark::State &state) {
    Survey &s = survey(static_cast<uint32_t>(state.range(2)) * 1000000, state.range(4) == 1);
    varnel::RunState run = s.run;
    run.settings.SOLVER = static_cast<int32_t>(state.range(0));
    if (state.range(1) > 0)
        run.settings.MAXITER = static_cast<int32_t>(state.range(1));
    run.settings.THREADS = static_cast<int32_t>(state.range(3));
    varnel::deriveSettingValues(run.settings);
    varnel::PairWorkspace ws;
    ws.threads = run.settings.workers;
    ws.bothCloudsAtOnce = ws.threads > 1;
    ws.forDenseSolver = run.settings.SOLVER == 1;
    varnel::PairRegistration r;
    double registering = 0;
    for (auto _ : state) {
        QuietStdout quiet;
        varnel::ConsoleText console; // the preparation lines are not shown
        if (!varnel::prepareScanPair(run.settings, run.scans, ws, 0, 1, console)) {
            state.SkipWithError("the pair could not be prepared");
            return;
        }
        const auto t = std::chrono::steady_clock::now();
        varnel::YawHistories h;
        r = varnel::registerPair(run, ws, 0, 1, 30, h);
        registering += secondsSince(t);
        benchmark::DoNotOptimize(r.row.data());
    }
    const double relative = (r.slotOfB.rotation - r.slotOfA.rotation) / kDegree;
    state.counters["yaw_left_deg"] = std::fabs(relative + s.error.yaw);
    state.counters["height_left_mm"] = std::fabs(r.slotOfA.dZ - s.error.height) * 1000;
    state.counters["refused"] = r.slotOfA.rejection;
    state.counters["register_ms"] = 1000 * registering / static_cast<double>(state.iterations());
    state.counters["passes"] =
        static_cast<double>(std::count(r.console.begin(), r.console.end(), '\r'));
}

BENCHMARK(BM_PairSolver)
    ->Args({0, 0, 2, 0, 0})
    ->Args({0, 20, 2, 0, 0})
    ->Args({1, 0, 2, 0, 0})
    ->Args({1, 0, 2, 1, 0})
    ->Args({0, 0, 2, 0, 1})
    ->Args({1, 0, 2, 0, 1})
    ->Args({0, 0, 10, 0, 0})
    ->Args({1, 0, 10, 0, 0})
    ->Args({1, 0, 10, 1, 0})
    ->ArgNames({"SOLVER", "MAXITER", "Mpoints", "THREADS", "farOff"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// The sample survey of `scans` scans of `pointsPerScan` points as the sample
// survey writes it, every scan's BOV file straight from the scanner's
// returns (as tarvik writes a scanner stream), with its database, settings
// file and plan (the truth); removed at the end.
struct SampleSurvey {
    fs::path dir;
    SurveyPlan plan;
    uint64_t points = 0;
    SampleSurvey(int scans, uint32_t pointsPerScan) {
        dir = fs::temp_directory_path() /
              ("varnel_solvers_survey_" + std::to_string(getpid()) + "_" + std::to_string(scans));
        fs::create_directories(dir);
        SurveyOptions options;
        options.scans = scans;
        options.pointsPerScan = pointsPerScan;
        plan = planSurvey(options);
        std::vector<ScanPoint> returns;
        for (const ScanPlan &scan : plan.scans) {
            recordScan(plan, scan, options.pointsPerScan, options.seed, returns);
            std::vector<pointfiles::BovPoint> records;
            records.reserve(returns.size());
            for (const ScanPoint &p : returns)
                records.push_back(
                    {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z), 0});
            points += records.size();
            const std::string file = (dir / (scanFileStem("survey", scan) + ".bov")).string();
            FILE *f = fopen(file.c_str(), "wb");
            if (!f || !pointfiles::writeBovRecords(f, records.data(), records.size()))
                fprintf(stderr, "cannot write %s\n", file.c_str());
            if (f)
                fclose(f);
        }
        writeScanDatabase((dir / "survey.csv").string(), plan);
        writeSettingsFile((dir / "sample_ipcreg.txt").string(), plan);
    }
    ~SampleSurvey() { fs::remove_all(dir); }
};

const SampleSurvey &sampleSurvey(int scans, uint32_t pointsPerScan) {
    static std::map<std::pair<int, uint32_t>, std::unique_ptr<SampleSurvey>> surveys;
    std::unique_ptr<SampleSurvey> &s = surveys[{scans, pointsPerScan}];
    if (!s)
        s = std::make_unique<SampleSurvey>(scans, pointsPerScan);
    return *s;
}

// The sample survey's settings file with SOLVER `solver`, MAXITER `maxIter`
// (0: the line left out, so the default) and THREADS `threads`.
void writeRunSettings(const SampleSurvey &s, int solver, int maxIter, int threads) {
    std::string lines;
    FILE *in = fopen((s.dir / "sample_ipcreg.txt").c_str(), "r");
    char line[1024];
    while (in && fgets(line, sizeof line, in)) {
        const std::string l(line);
        if (l.rfind("MAXITER ", 0) != 0 && l.rfind("SOLVER ", 0) != 0 &&
            l.rfind("THREADS ", 0) != 0)
            lines += l;
    }
    if (in)
        fclose(in);
    FILE *out = fopen((s.dir / "ipcreg.txt").c_str(), "w");
    fprintf(out, "%sSOLVER %i\nTHREADS %i\n", lines.c_str(), solver, threads);
    if (maxIter > 0)
        fprintf(out, "MAXITER %i\n", maxIter);
    fclose(out);
}

struct RunCost {
    double seconds = 0;
    long peakKiB = 0; // the child's largest resident set
    int status = -1;
};

// Run mode 1 of the varnel program in the survey's folder, standard input
// empty and the console discarded.
RunCost runModeOne(const SampleSurvey &s) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(s.dir.c_str()) != 0 || !freopen("/dev/null", "r", stdin) ||
            !freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
            _exit(127);
        execl(VARNEL_EXE, VARNEL_EXE, "--mode", "1", "--settings", "ipcreg.txt", "survey.csv",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    RunCost cost;
    cost.seconds = secondsSince(start);
    cost.peakKiB = usage.ru_maxrss;
    cost.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return cost;
}

// The comma-separated rows of a table with a header line, each as its fields.
std::vector<std::vector<std::string>> tableRows(const fs::path &path) {
    std::vector<std::vector<std::string>> rows;
    FILE *f = fopen(path.c_str(), "r");
    char line[4096];
    bool header = true;
    while (f && fgets(line, sizeof line, f)) {
        if (header) {
            header = false;
            continue;
        }
        std::vector<std::string> fields(1);
        for (const char *c = line; *c && *c != '\n' && *c != '\r'; ++c)
            if (*c == ',')
                fields.emplace_back();
            else
                fields.back() += *c;
        rows.push_back(fields);
    }
    if (f)
        fclose(f);
    return rows;
}

struct PoseLeft {
    double yawDegrees = NAN, heightMetres = NAN;
    uint32_t pairs = 0;
};

// The worst relative yaw and height of the pairs of the run's pair table
// after the run (survey_updated.csv) against the plan's truth.
PoseLeft poseLeft(const SampleSurvey &s) {
    std::map<int, std::pair<double, double>> updated; // PID: yaw, z
    for (const auto &r : tableRows(s.dir / "survey_updated.csv"))
        if (r.size() >= 15)
            updated[std::stoi(r[14])] = {std::stod(r[5]), std::stod(r[2])};
    std::map<int, const ScanPlan *> truth;
    for (const ScanPlan &scan : s.plan.scans)
        truth[scan.PID] = &scan;
    PoseLeft left;
    if (updated.size() != s.plan.scans.size())
        return left;
    left.yawDegrees = left.heightMetres = 0;
    for (const auto &r : tableRows(s.dir / "survey_reg.csv")) {
        if (r.size() < 3)
            continue;
        const int a = std::stoi(r[0]), b = std::stoi(r[2]);
        if (!truth.count(a) || !truth.count(b))
            continue;
        double yaw = (updated[b].first - updated[a].first) - (truth[b]->Yaw - truth[a]->Yaw);
        yaw = std::remainder(yaw, 360.0);
        const double dz = (updated[b].second - updated[a].second) - (truth[b]->Z - truth[a]->Z);
        left.yawDegrees = std::max(left.yawDegrees, std::fabs(yaw));
        left.heightMetres = std::max(left.heightMetres, std::fabs(dz));
        ++left.pairs;
    }
    return left;
}

// Arguments: SOLVER, MAXITER (0: its default), scans, thousands of points a
// scan, THREADS (0: every core).
void BM_SampleSurvey(benchmark::State &state) {
    const SampleSurvey &s = sampleSurvey(static_cast<int>(state.range(2)),
                                         static_cast<uint32_t>(state.range(3)) * 1000);
    writeRunSettings(s, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                     static_cast<int>(state.range(4)));
    RunCost cost;
    double best = INFINITY;
    long peak = 0;
    for (auto _ : state) {
        cost = runModeOne(s);
        state.SetIterationTime(cost.seconds);
        best = std::min(best, cost.seconds);
        peak = std::max(peak, cost.peakKiB);
        if (cost.status != 0) {
            state.SkipWithError("varnel ended with a status other than 0");
            return;
        }
    }
    const PoseLeft left = poseLeft(s);
    state.counters["best_s"] = best;
    state.counters["peak_MiB"] = static_cast<double>(peak) / 1024;
    state.counters["bytes_per_point"] = 1024.0 * static_cast<double>(peak) / s.points;
    state.counters["pairs"] = left.pairs;
    state.counters["yaw_left_deg"] = left.yawDegrees;
    state.counters["height_left_mm"] = left.heightMetres * 1000;
}

BENCHMARK(BM_SampleSurvey)
    ->Args({0, 0, 12, 500, 0})
    ->Args({0, 20, 12, 500, 0})
    ->Args({1, 0, 12, 500, 0})
    ->ArgNames({"SOLVER", "MAXITER", "scans", "kpoints", "THREADS"})
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(2);

// The survey adjustment of SOLVER 1 on a 15 × 20 grid of scans 10 m apart,
// every scan paired with its neighbours along the rows, the columns and one
// diagonal (about 850 good pairs), each pair with a plane solver's
// information: the solve must stay well under a second for hundreds of scans.
void BM_SurveyAdjustment(benchmark::State &state) {
    const uint32_t columns = 15, rows = static_cast<uint32_t>(state.range(0)) / columns;
    const uint32_t n = columns * rows;
    varnel::RunState run;
    run.settings.SOLVER = 1;
    run.scans.resize(n);
    for (uint32_t s = 0; s < n; ++s) {
        varnel::ScanRecord &scan = run.scans[s];
        scan.PID = static_cast<int32_t>(s + 1);
        scan.position = scan.adjustedPosition =
            varnel::Vec3{10.0 * (s % columns), 10.0 * (s / columns), 1.6};
        scan.GZ = 1.6 + 0.001 * (s % 7);
        scan.SDGZ = 0.02;
    }
    const auto pair = [&](uint32_t i, uint32_t k) {
        varnel::PairResult r{};
        r.rms = 0.01;
        r.numpts = 5000;
        const double info[6] = {4e6, -1e6, 0, 4e6, 0, 2.5e7}; // (yaw, yaw, dZ), upper triangle
        const int upper[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
        for (int e = 0; e < 6; ++e)
            r.information[varnel::informationEntry(upper[e][0], upper[e][1])] = info[e];
        r.rotation = 1e-5 * ((i + 2 * k) % 5);
        r.dZ = 0.001 * ((i + k) % 3);
        pairResultSlot(run.scans[i], k) = r;
        r.rotation = -r.rotation;
        r.dZ = -r.dZ;
        pairResultSlot(run.scans[k], i) = r;
    };
    uint32_t pairs = 0;
    for (uint32_t s = 0; s < n; ++s) {
        if (s % columns + 1 < columns)
            pair(s, s + 1), ++pairs;
        if (s + columns < n)
            pair(s, s + columns), ++pairs;
        if (s % columns + 1 < columns && s + columns + 1 < n)
            pair(s, s + columns + 1), ++pairs;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(varnel::computeSurveyAdjustment(run));
    state.counters["scans"] = n;
    state.counters["pairs"] = pairs;
}

BENCHMARK(BM_SurveyAdjustment)->Arg(300)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
