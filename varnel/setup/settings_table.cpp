/*
 * Keeps the settings keys in constant tables and turns them into a filled Settings. The
 * constructor walks kSettingRows, writes the defaults through member pointers, then calls
 * deriveSettingValues for the fields computed from several keys. Those fields are copies, so code
 * that changes a key afterwards must call deriveSettingValues again once its changes are over.
 * Core count and memory size come from the system and stay in function statics shared by the whole
 * process. Windows and descriptions sit in tables of their own, tied to the rows by key text and
 * not by position.
 */
#include "varnel/setup/settings_table.h"

#include <cstring>
#include <iterator>
#include <thread>
#include <unistd.h>

#include "varnel/setup/angles.h"

namespace varnel {

namespace {

constexpr SettingType kReal = SettingType::Real;
constexpr SettingType kInt = SettingType::Integer;

// A key shown as "before value after".
constexpr SummaryShape shown(const char *before, const char *after, const char *heading = nullptr) {
    // With no choices set, the summary takes the before, value, after path. An empty `before`
    // still counts as shown; only a null one hides the key.
    return SummaryShape{heading, before, after, nullptr, 0, nullptr};
}

// A key the summary does not show.
constexpr SummaryShape hidden() {
    return SummaryShape{nullptr, nullptr, nullptr, nullptr, 0, nullptr};
}

// Only 0 has a text here; 1, 2 or -1 falls through to the `otherwise` text in the ZEROPAD row.
const SettingChoice kZeroPadChoices[] = {
    {0, "   Scan IDs will NOT be padded with zeroes \n"},
};

// The REGMODE row has no `otherwise` text, so a value such as 2 prints nothing in the summary.
const SettingChoice kRegModeChoices[] = {
    {0, "   Error metric regmode:  Point to Point \n"},
    {1, "   Error metric regmode:  Point to Plane \n"},
};

// The cores the machine offers; 1 when it cannot tell. Asked once: every
// Settings made works them out, and asking reads a file of the system.
uint32_t machineCores() {
    // A function-local static is initialised once even when several threads arrive together, so no
    // lock is needed.
    static const uint32_t cores = [] {
        const unsigned n = std::thread::hardware_concurrency();
        // hardware_concurrency may return 0 when the count is unknown; passing that on would leave
        // a run with no workers.
        return n > 0 ? n : 1u;
    }();
    return cores;
}

// The machine's physical memory in bytes; 4 GiB when it cannot tell. Asked once.
uint64_t physicalMemory() {
    static const uint64_t bytes = [] {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGESIZE);
        // sysconf reports failure as -1, which would turn into a huge number once cast to
        // unsigned, so both values are tested before the product.
        if (pages <= 0 || pageSize <= 0)
            return uint64_t{4} << 30;
        // Both factors are widened first, because the product can overflow where long has 32 bits.
        // For example, 4194304 pages of 4096 bytes give 17179869184, which is 16 GiB.
        return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
    }();
    return bytes;
}

// A budget in MiB as bytes; a budget beyond what 64 bits hold is no limit.
uint64_t mebibytesToBytes(double mebibytes) {
    const double bytes = mebibytes * 1048576.0;
    // Converting a double that does not fit is undefined behaviour, so the test comes before the
    // cast. 1.8e19 lies just under 2^64 (about 1.845e19). A budget of 512 gives 536870912 bytes;
    // one of 1e14 exceeds the bound and becomes UINT64_MAX.
    return bytes < 1.8e19 ? static_cast<uint64_t>(bytes) : UINT64_MAX;
}
// The bound itself is outside, so above(0) rejects a cube edge of 0, while atLeast(0) accepts a
// VOXELSIZE of 0.
constexpr SettingRange above(double bound) { return SettingRange{SettingRange::Above, bound}; }
constexpr SettingRange atLeast(double bound) { return SettingRange{SettingRange::AtLeast, bound}; }

// More workers than any machine has cores; THREADS beyond it is refused.
constexpr int32_t kMaxThreads = 1024;

// THREADS: a value beyond 32 bits wraps as "%i" reads it, so 99999999999 is refused too.
constexpr SettingRange workerCount() {
    // The message spells out 1024 by hand, so a change of kMaxThreads must be made in this text
    // too.
    return SettingRange{
        SettingRange::Within, 0, nullptr, 0, kMaxThreads, "0 (one worker per core) to 1024", true};
}

constexpr SettingRange memoryBudget() {
    // The zero before the text fills `upper`, which only a Within range uses. The final true marks
    // a negative budget as refused, not just warned about.
    return SettingRange{
        SettingRange::AtLeast, 0, nullptr, 0, 0, "0 (half the physical memory) or more", true};
}

// SettingRange stores a bare pointer to its choices, so the list must outlive the rows; at
// namespace scope it lasts as long as the program.
const int32_t kOffOrOn[] = {0, 1};
constexpr SettingRange offOrOn() {
    return SettingRange{SettingRange::OneOf, 0, kOffOrOn, std::size(kOffOrOn)};
}

// LASEXPORT: none, LAS, or LAZ (the same records compressed).
const int32_t kLasExports[] = {0, 1, 2};
constexpr SettingRange lasExports() {
    return SettingRange{SettingRange::OneOf, 0, kLasExports, std::size(kLasExports)};
}

// Only the second solver is named: with 0 the summary stays as it always was.
const SettingChoice kSolverChoices[] = {
    {1, "   Registration solver:  plane fits of every point both ways, survey least squares \n"},
};

} // namespace

// Row order is part of the behaviour: it sets the summary order, and other functions name a key by
// its row index. Neighbouring rows can share one printed line, so they must stay together: with
// the defaults, dCX, dCY and dCZ print "dx = 1.000000, dy = 1.000000, dz = 1.000000". A heading
// belongs to the first row of its group. A row that leaves out the last column gets the range Any.
const SettingRow kSettingRows[] = {
    {"GPSMINDIST ", kReal, 0, &Settings::GPSMINDIST, nullptr,
     shown("   ", " < distance between scans for comparison < ", " DATA PROPERTIES: \n")},
    {"GPSMAXDIST ", kReal, 100, &Settings::GPSMAXDIST, nullptr, shown("", " \n")},
    {"ZEROPAD ", kInt, 1, nullptr, &Settings::ZEROPAD,
     SummaryShape{nullptr, nullptr, nullptr, kZeroPadChoices, std::size(kZeroPadChoices),
                  "   Scan IDs will be padded with zeroes \n"}},
    {"TRANSX ", kReal, 0, &Settings::TRANSX, nullptr,
     shown("   Translation of data in X: ", " \n")},
    {"TRANSY ", kReal, 0, &Settings::TRANSY, nullptr,
     shown("   Translation of data in Y: ", " \n")},
    {"ZMIN ", kReal, -1e10, &Settings::ZMIN, nullptr,
     shown("     ", " < z < ", "   Points will be filtered to the following: \n")},
    {"ZMAX ", kReal, 1e10, &Settings::ZMAX, nullptr, shown("", " \n")},
    {"dCX ", kReal, 1.0, &Settings::dCX, nullptr,
     shown("       dx = ", ", dy = ", " \n PROGRAM OPTIONS:  \n   Cube Dimensions \n"), above(0)},
    {"dCY ", kReal, 1.0, &Settings::dCY, nullptr, shown("", ", dz = "), above(0)},
    {"dCZ ", kReal, 1.0, &Settings::dCZ, nullptr, shown("", " \n"), above(0)},
    {"NUMPPC ", kInt, 10, nullptr, &Settings::NUMPPC,
     shown("       Points per cube for registration: ", " \n"), atLeast(1)},
    {"MINNUMPTS ", kInt, 1000, nullptr, &Settings::MINNUMPTS,
     shown("   Minimum number of points to use for RMS calculation: ", " \n")},
    {"MAXDISTINITIAL ", kReal, 0.5, &Settings::MAXDISTINITIAL, nullptr,
     shown("   Max distance between point clouds for comparison:  ", " \n")},
    {"REGMODE ", kInt, 1, nullptr, &Settings::REGMODE,
     SummaryShape{nullptr, nullptr, nullptr, kRegModeChoices, std::size(kRegModeChoices), nullptr}},
    {"MAXITER ", kInt, 5, nullptr, &Settings::MAXITER,
     shown("   Number of iterations for rotations:  ", " \n"), atLeast(1)},
    {"MAXREPEAT ", kInt, 3, nullptr, &Settings::MAXREPEAT,
     shown("   Number of Repeat Cycles:  ", " \n")},
    {"ALPHATHRESH ", kReal, 1.75e-5, &Settings::ALPHATHRESH, nullptr,
     shown("   Alpha threshold = ", " \n")},
    {"RMSTHRESH ", kReal, 0.04, &Settings::RMSTHRESH, nullptr, shown("   RMS threshold = ", " \n")},
    {"SOLVER ", kInt, 0, nullptr, &Settings::SOLVER,
     SummaryShape{nullptr, nullptr, nullptr, kSolverChoices, std::size(kSolverChoices), nullptr},
     offOrOn()},
    {"MINDISTINITIAL ", kReal, 0, &Settings::MINDISTINITIAL, nullptr, hidden()},
    {"MINDISTFINAL ", kReal, 0, &Settings::MINDISTFINAL, nullptr, hidden()},
    {"MAXDISTFINAL ", kReal, 0.1, &Settings::MAXDISTFINAL, nullptr, hidden()},
    {"THREADS ", kInt, 0, nullptr, &Settings::THREADS, hidden(), workerCount()},
    {"MAXMEMORY ", kReal, 0, &Settings::MAXMEMORY, nullptr, hidden(), memoryBudget()},
    {"LASEXPORT ", kInt, 0, nullptr, &Settings::LASEXPORT, hidden(), lasExports()},
    {"PLYEXPORT ", kInt, 0, nullptr, &Settings::PLYEXPORT, hidden(), offOrOn()},
    {"E57EXPORT ", kInt, 0, nullptr, &Settings::E57EXPORT, hidden(), offOrOn()},
    {"EPSG ", kInt, 0, nullptr, &Settings::EPSG, hidden()},
    {"ADJUSTXY ", kInt, 0, nullptr, &Settings::ADJUSTXY, hidden(), offOrOn()},
    {"VOXELSIZE ", kReal, 0, &Settings::VOXELSIZE, nullptr, hidden(), atLeast(0)},
    {"MAXPASSES ", kInt, 30, nullptr, &Settings::MAXPASSES, hidden(), atLeast(1)},
    {"SDYAW ", kReal, 0, &Settings::SDYAW, nullptr, hidden()},
    {"PERCENTLINES ", kInt, 0, nullptr, &Settings::PERCENTLINES, hidden(), offOrOn()},
};

// The header declares the table without a bound, so other sources cannot take its size and need
// this count.
const size_t kSettingRowCount = std::size(kSettingRows);

// Keys here carry no trailing blank, unlike those in kSettingRows, so the two spellings do not
// compare equal. The first two windows include both ends: GPSMINDIST and GPSMAXDIST both at 100
// still leave the distance 100. The last is strict, so equal values already count as empty. It
// pairs MINDISTINITIAL with MAXDISTFINAL because these are the smallest and largest correspondence
// distances kept.
const SettingWindow kSettingWindows[] = {
    {"GPSMINDIST", "GPSMAXDIST", false, "no pair of scans can be compared"},
    {"ZMIN", "ZMAX", false, "every point is dropped"},
    {"MINDISTINITIAL", "MAXDISTFINAL", true, "no correspondence can be kept"},
};

const size_t kSettingWindowCount = std::size(kSettingWindows);

Settings::Settings() {
    for (const SettingRow &row : kSettingRows) {
        // The type decides which member pointer is followed; the other one is null in that row, so
        // a type that disagrees with its pointer would write through null. Integer defaults pass
        // through double without loss, as a double holds every 32-bit integer exactly.
        if (row.type == kReal)
            this->*row.real = row.byDefault;
        else
            this->*row.integer = static_cast<int32_t>(row.byDefault);
    }
    // Must follow the loop, since it reads fields the loop has just filled.
    deriveSettingValues(*this);
}

// Reads only the keys and overwrites the derived fields, so it can be called again after any
// change.
void deriveSettingValues(Settings &s) {
    s.cubeSize[0] = s.dCX;
    s.cubeSize[1] = s.dCY;
    s.cubeSize[2] = s.dCZ;
    s.alphaRadians = s.ALPHATHRESH * kRadiansPerDegree;
    // The sign is tested before the cast, because -1 would become 4294967295 workers. THREADS 8
    // gives 8; 0 or less gives the core count.
    s.workers = s.THREADS > 0 ? static_cast<uint32_t>(s.THREADS) : machineCores();
    // Zero, a negative number and not-a-number all fail this test and take half the physical
    // memory: 8 GiB on a machine with 16.
    s.memoryBudget = s.MAXMEMORY > 0 ? mebibytesToBytes(s.MAXMEMORY) : physicalMemory() / 2;
}

} // namespace varnel

namespace varnel {

// What each key does, one line each, by key: kept apart from the rows so
// that the summary's shapes stay readable.
struct SettingDescription {
    const char *key;
    const char *text;
};
// Looked up by key text, so the order here is free, but each key must match its row exactly,
// trailing blank included.
static const SettingDescription kSettingDescriptions[] = {
    {"GPSMINDIST ", "pairs at least this far apart (horizontally) are compared"},
    {"GPSMAXDIST ", "pairs at most this far apart (horizontally) are compared"},
    {"ZEROPAD ", "1: PID and BSID padded to three digits in the scan file names"},
    {"TRANSX ", "taken off the x translation of the matrix files (run mode 3)"},
    {"TRANSY ", "taken off the y translation of the matrix files (run mode 3)"},
    {"ZMIN ", "points with a smaller z (as moved) are dropped"},
    {"ZMAX ", "points with a larger z (as moved) are dropped"},
    {"dCX ", "cube edge in x of the grid over a pair's overlap"},
    {"dCY ", "cube edge in y of the grid over a pair's overlap"},
    {"dCZ ", "cube edge in z of the grid over a pair's overlap"},
    {"NUMPPC ", "sample points per cube"},
    {"MINNUMPTS ", "a pair adjusts its scans only with more points than this"},
    {"MAXDISTINITIAL ", "shown in the summary; the correspondence window SOLVER 1 starts from"},
    {"REGMODE ", "error metric: 0 point to point, 1 point to plane"},
    {"MAXITER ", "registration passes per pair (SOLVER 0; SOLVER 1 takes MAXPASSES)"},
    {"MAXREPEAT ", "shown in the summary only"},
    {"ALPHATHRESH ", "mean yaw change (degrees) that ends a pair's passes (SOLVER 0)"},
    {"RMSTHRESH ", "a pair adjusts its scans only with an RMS below this"},
    {"SOLVER ", "0 the circle-target passes and averaging adjustment, 1 plane fits and one "
                "least-squares adjustment of the survey"},
    {"MINDISTINITIAL ", "smallest correspondence distance kept"},
    {"MINDISTFINAL ", "read; not used"},
    {"MAXDISTFINAL ", "largest correspondence distance kept"},
    {"THREADS ", "pairs and scans worked on side by side; 0: one per core"},
    {"MAXMEMORY ", "MiB the work in flight may hold; 0: half the physical memory"},
    {"LASEXPORT ",
     "1: run modes 4 and 7 also write LAS 1.4 files; 2: LAZ files (LASzip-compressed)"},
    {"PLYEXPORT ", "1: run modes 4 and 7 also write binary PLY files"},
    {"E57EXPORT ", "1: run modes 4 and 7 also write the survey as one E57 file, each scan in its "
                   "own frame with its pose"},
    {"EPSG ", "the coordinate system the LAS, E57 and PLY files and the run record name; 0: none"},
    {"ADJUSTXY ", "1: SOLVER 1 also solves horizontal shifts, per pair and per scan"},
    {"VOXELSIZE ",
     "SOLVER 1: one point per voxel of this edge takes part; 0: every point up to 700 000 a scan, "
     "an even draw of 700 000 beyond"},
    {"MAXPASSES ", "SOLVER 1: passes per pair at most; a pair still moving after them is refused"},
    {"SDYAW ", "SOLVER 1: standard deviation (degrees) of each scan's database yaw as a prior; "
               "0: the yaw carries no weight"},
    {"PERCENTLINES ", "1: \"Percent Complete\" lines only after the pairs within the GPS window "
                      "and each scan's last pair; 0: after every pair"},
};

// Compares whole strings with case: "ZMIN " finds its text, "ZMIN" gives null. `key` must not be
// null, as strcmp reads it. The result points to a string literal, so the caller does not free it.
const char *settingDescription(const char *key) {
    for (const SettingDescription &d : kSettingDescriptions)
        if (strcmp(d.key, key) == 0)
            return d.text;
    return nullptr;
}

} // namespace varnel
