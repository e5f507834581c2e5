// The two solvers side by side, SOLVER 1 at its defaults (MAXPASSES,
// VOXELSIZE, ADJUSTXY and SDYAW as a settings file without them leaves them)
// and SOLVER 0 at its default MAXITER 5 and at 20 (30 on the real cuts, as
// bench/real_surveys.py runs them):
// - BM_PairSolver: one pair of 2 × 2 (and 2 × 10) million points of the
//   sample survey (tools/sample_survey, seed 1, scans 1 and 2), scan 2
//   recorded 0.15° off in yaw and 4 cm high (or 5° and 30 cm): the time of
//   preparation and registration, and what each leaves of the relative yaw
//   (degrees) and of the height (mm), on every core and on one;
// - BM_SampleSurvey: the varnel program's run mode 1 on the sample survey of
//   12 scans of 500 000 points with its own settings file (each scan with
//   its database errors): wall time, peak memory and the worst yaw and
//   height left over the registered pairs against the truth;
// - BM_DenseCut: run mode 1 on each dense cut of the real terrestrial scan
//   found in the cut cache of bench/realcuts.py ($VARNEL_BENCH_CUTS, or
//   build/realcuts/cuts), with varnel's default settings: the same counters;
// - the survey adjustment of SOLVER 1 alone on hundreds of scans.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/quiet_stdout.h"
#include "bench/sample_survey_bov.h"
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
// Per PID, the true yaw (degrees) and height of a scan's origin.
using Truth = std::map<int, std::pair<double, double>>;

struct SampleSurvey {
    fs::path dir;
    SurveyPlan plan;
    Truth truth;
    uint64_t points = 0;
    SampleSurvey(int scans, uint32_t pointsPerScan) {
        dir = fs::temp_directory_path() /
              ("varnel_solvers_survey_" + std::to_string(getpid()) + "_" + std::to_string(scans));
        fs::create_directories(dir);
        SurveyOptions options;
        options.scans = scans;
        options.pointsPerScan = pointsPerScan;
        plan = planSurvey(options);
        points = writeSampleSurveyBov(dir, plan, options, "sample_ipcreg.txt");
        for (const ScanPlan &scan : plan.scans)
            truth[scan.PID] = {scan.Yaw, scan.Z};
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
    long peakKiB = 0; // varnel's largest resident set, 0 when unknown
    int status = -1;
};

// Run mode 1 of the varnel program in `dir`, standard input empty and the
// console discarded, under GNU time for its peak memory: a child forked
// from this process starts with this process's pages (the surveys it
// holds), which its own resident high-water mark would count; GNU time is
// a small process, so varnel's mark is varnel's own.
RunCost runModeOne(const fs::path &dir) {
    const bool timed = access("/usr/bin/time", X_OK) == 0;
    const fs::path peakFile = dir / "peak_kib.txt";
    fs::remove(peakFile);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.c_str()) != 0 || !freopen("/dev/null", "r", stdin) ||
            !freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
            _exit(127);
        if (timed)
            execl("/usr/bin/time", "time", "-f", "%M", "-o", "peak_kib.txt", VARNEL_EXE, "--mode",
                  "1", "--settings", "ipcreg.txt", "survey.csv", static_cast<char *>(nullptr));
        else
            execl(VARNEL_EXE, VARNEL_EXE, "--mode", "1", "--settings", "ipcreg.txt", "survey.csv",
                  static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    RunCost cost;
    cost.seconds = secondsSince(start);
    cost.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    if (FILE *f = fopen(peakFile.c_str(), "r")) {
        // GNU time writes "Command exited with non-zero status N" first for
        // a status other than 0; the figure is the last line
        char line[256];
        while (fgets(line, sizeof line, f))
            cost.peakKiB = atol(line);
        fclose(f);
    }
    return cost;
}

// The comma-separated rows of a table, each as its fields, the header line
// first.
std::vector<std::vector<std::string>> tableRows(const fs::path &path) {
    std::vector<std::vector<std::string>> rows;
    FILE *f = fopen(path.c_str(), "r");
    char line[4096];
    while (f && fgets(line, sizeof line, f)) {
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

// The column of `name` in a table's header, or -1.
int columnOf(const std::vector<std::vector<std::string>> &rows, const char *name) {
    if (rows.empty())
        return -1;
    const auto at = std::find(rows[0].begin(), rows[0].end(), name);
    return at == rows[0].end() ? -1 : static_cast<int>(at - rows[0].begin());
}

// The worst relative yaw and height of the pairs of the run's pair table in
// `dir` after the run (survey_updated.csv, where every scan stands at its X,
// Y, Z) against the truth.
PoseLeft poseLeft(const fs::path &dir, const Truth &truth) {
    Truth updated;
    const auto rows = tableRows(dir / "survey_updated.csv");
    const int pid = columnOf(rows, "PID"), yawAt = columnOf(rows, "Yaw"), zAt = columnOf(rows, "Z");
    for (size_t i = 1; i < rows.size() && pid >= 0 && yawAt >= 0 && zAt >= 0; ++i)
        if (rows[i].size() == rows[0].size())
            updated[std::stoi(rows[i][pid])] = {std::stod(rows[i][yawAt]), std::stod(rows[i][zAt])};
    PoseLeft left;
    if (updated.size() != truth.size())
        return left;
    left.yawDegrees = left.heightMetres = 0;
    const auto pairs = tableRows(dir / "survey_reg.csv");
    for (size_t i = 1; i < pairs.size(); ++i) {
        const auto &r = pairs[i];
        if (r.size() < 3)
            continue;
        const int a = std::stoi(r[0]), b = std::stoi(r[2]);
        if (!truth.count(a) || !truth.count(b))
            continue;
        double yaw =
            (updated[b].first - updated[a].first) - (truth.at(b).first - truth.at(a).first);
        yaw = std::remainder(yaw, 360.0);
        const double dz =
            (updated[b].second - updated[a].second) - (truth.at(b).second - truth.at(a).second);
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
        cost = runModeOne(s.dir);
        state.SetIterationTime(cost.seconds);
        best = std::min(best, cost.seconds);
        peak = std::max(peak, cost.peakKiB);
        if (cost.status != 0) {
            state.SkipWithError("varnel ended with a status other than 0");
            return;
        }
    }
    const PoseLeft left = poseLeft(s.dir, s.truth);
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

// A dense cut of the real terrestrial scan (bench/realcuts.py: dense-3,
// dense-4, dense-5, dense-4-thin), read from the cut cache and never written
// to: a run folder of its own links the cut's BOV files under the survey's
// names and copies its database.
struct RealCut {
    fs::path cut, dir;
    Truth truth;
    uint64_t points = 0;
    explicit RealCut(const fs::path &folder) : cut(folder) {
        dir = fs::temp_directory_path() /
              ("varnel_solvers_cut_" + std::to_string(getpid()) + "_" + folder.filename().string());
        fs::remove_all(dir);
        fs::create_directories(dir);
        const auto rows = tableRows(folder / "cut_truth.csv");
        const int pid = columnOf(rows, "PID"), bov = columnOf(rows, "BOV");
        const int yaw = columnOf(rows, "TrueYaw"), z = columnOf(rows, "TrueZ");
        for (size_t i = 1; i < rows.size() && pid >= 0 && bov >= 0 && yaw >= 0 && z >= 0; ++i) {
            const auto &r = rows[i];
            if (r.size() != rows[0].size())
                continue;
            truth[std::stoi(r[pid])] = {std::stod(r[yaw]), std::stod(r[z])};
            // cut_<rest>.bov is survey_<rest>.bov to the database's stem
            std::error_code ignored;
            fs::create_symlink(folder / r[bov], dir / ("survey" + r[bov].substr(3)), ignored);
            points += fs::file_size(folder / r[bov], ignored) / 16;
        }
        fs::copy_file(folder / "cut.csv", dir / "survey.csv", fs::copy_options::overwrite_existing);
    }
    ~RealCut() { fs::remove_all(dir); }
};

// The cut cache: $VARNEL_BENCH_CUTS, or realcuts/cuts beside the program's
// build folder (the default cache of bench/realcuts.py).
fs::path cutCache() {
    if (const char *env = getenv("VARNEL_BENCH_CUTS"))
        return env;
    return fs::path(VARNEL_EXE).parent_path().parent_path() / "realcuts" / "cuts";
}

// Arguments: SOLVER, MAXITER (0: its default); the settings are varnel's
// defaults with those two, as bench/real_surveys.py runs a dense cut.
void BM_DenseCut(benchmark::State &state, const fs::path &folder) {
    static std::map<fs::path, std::unique_ptr<RealCut>> cuts;
    std::unique_ptr<RealCut> &c = cuts[folder];
    if (!c)
        c = std::make_unique<RealCut>(folder);
    FILE *settings = fopen((c->dir / "ipcreg.txt").c_str(), "w");
    fprintf(settings, "SOLVER %i\nADJUSTXY 0\n", static_cast<int>(state.range(0)));
    if (state.range(1) > 0)
        fprintf(settings, "MAXITER %i\n", static_cast<int>(state.range(1)));
    fclose(settings);
    RunCost cost;
    double best = INFINITY;
    long peak = 0;
    for (auto _ : state) {
        cost = runModeOne(c->dir);
        state.SetIterationTime(cost.seconds);
        best = std::min(best, cost.seconds);
        peak = std::max(peak, cost.peakKiB);
        if (cost.status != 0 && cost.status != 3) {
            state.SkipWithError("varnel ended with a status other than 0 and 3");
            return;
        }
    }
    const PoseLeft left = poseLeft(c->dir, c->truth);
    state.counters["status"] = cost.status;
    state.counters["best_s"] = best;
    state.counters["peak_MiB"] = static_cast<double>(peak) / 1024;
    state.counters["bytes_per_point"] = 1024.0 * static_cast<double>(peak) / c->points;
    state.counters["pairs"] = left.pairs;
    state.counters["yaw_left_deg"] = left.yawDegrees;
    state.counters["height_left_mm"] = left.heightMetres * 1000;
}

// One benchmark per dense cut found in the cache (none when it has none).
void registerDenseCuts() {
    std::error_code failed;
    std::vector<fs::path> folders;
    for (const auto &e : fs::directory_iterator(cutCache(), failed)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("dense-", 0) == 0 && name.find("-xy") == std::string::npos &&
            fs::exists(e.path() / "complete") && fs::exists(e.path() / "cut.csv"))
            folders.push_back(e.path());
    }
    std::sort(folders.begin(), folders.end());
    for (const fs::path &folder : folders) {
        const std::string name = folder.filename().string();
        benchmark::RegisterBenchmark(("BM_DenseCut/" + name.substr(0, name.rfind('-'))).c_str(),
                                     BM_DenseCut, folder)
            ->Args({0, 0})
            ->Args({0, 30})
            ->Args({1, 0})
            ->ArgNames({"SOLVER", "MAXITER"})
            ->UseManualTime()
            ->Unit(benchmark::kSecond)
            ->Iterations(2);
    }
}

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

int main(int argc, char **argv) {
    registerDenseCuts();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
