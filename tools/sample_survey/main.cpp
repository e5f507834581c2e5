// sample_survey: writes a synthetic survey into a folder: raw scans in the
// three input kinds, the scan database, ipcreg.txt and the truth.
//
//   sample_survey FOLDER [--scans N] [--points N] [--seed N]

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/sample_survey/layout.h"
#include "tools/sample_survey/scan_sampling.h"
#include "tools/sample_survey/survey_files.h"

namespace {

// The scan files, the database and the file column of the truth table all take their names from
// this stem. The texts in msgDone and in the header of ipcreg.txt spell "survey" out, so a new
// stem has to be entered there as well.
const char *const kDatabaseStem = "survey";

void msgUsage() {
    fprintf(stderr, "usage: sample_survey FOLDER [--scans N] [--points N] [--seed N]\n"
                    "  --scans   scanner set-ups, 1 to 99 (default 4)\n"
                    "  --points  points per scan, 1000 to 100000000 (default 1000000)\n"
                    "  --seed    any whole number; equal seeds give equal surveys (default 1)\n");
}
void msgBadValue(const char *option, const char *value) {
    fprintf(stderr, "sample_survey: %s needs a whole number in its range, not \"%s\"\n", option,
            value);
}
void msgCannotCreateFolder(const char *folder, const char *reason) {
    fprintf(stderr, "sample_survey: cannot create the folder %s: %s\n", folder, reason);
}
void msgCannotWrite(const char *path) { fprintf(stderr, "sample_survey: cannot write %s\n", path); }
void msgStart(const SurveyOptions &o, const char *folder) {
    printf("Sample survey: %i scans of about %u points, seed %llu, in %s\n", o.scans,
           o.pointsPerScan, static_cast<unsigned long long>(o.seed), folder);
    // Shows the line before the slow sampling starts, even when stdout is a pipe and fully
    // buffered.
    fflush(stdout);
}
void msgScanWritten(int pid, size_t points, const char *file) {
    printf("  scan %i: %zu points -> %s\n", pid, points, file);
    fflush(stdout);
}
void msgDone() { printf("  scan database survey.csv, settings ipcreg.txt, truth truth.csv\n"); }

// Reads a whole number of at most `max` and at least `min`.
bool parseCount(const char *text, unsigned long long min, unsigned long long max,
                unsigned long long &value) {
    // strtoull accepts a minus sign and wraps the number, so "-1" would come back as
    // 18446744073709551615, which is within the range of --seed. The empty text stands for a
    // missing value.
    if (!text || !*text || *text == '-')
        return false;
    // strtoull reports overflow through errno but never clears it. On overflow it returns the
    // largest value, which --seed allows, so the range test alone would let it through.
    errno = 0;
    char *end = nullptr;
    value = strtoull(text, &end, 10);
    // The test of *end refuses trailing characters: "1e6" stops at the "e" and fails instead of
    // counting as 1.
    return errno == 0 && *end == '\0' && value >= min && value <= max;
}

// Fills `options` and `folder` from the command line; false on a mistake,
// which it has reported.
bool parseArguments(int argc, char **argv, SurveyOptions &options, const char *&folder) {
    folder = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // Whatever lacks two leading dashes is taken as the folder, and a second one is a mistake.
        if (arg[0] != '-' || arg[1] != '-') {
            if (folder) {
                msgUsage();
                return false;
            }
            folder = arg;
            continue;
        }
        // Takes the next argument as the value before the option's name is checked. In "--points
        // --seed 5" the text "--seed" becomes the value of --points and is reported as bad; an
        // option at the end of the line gets "".
        const char *value = i + 1 < argc ? argv[++i] : "";
        unsigned long long n = 0;
        if (strcmp(arg, "--scans") == 0 && parseCount(value, 1, 99, n))
            options.scans = static_cast<int>(n);
        else if (strcmp(arg, "--points") == 0 && parseCount(value, 1000, 100000000, n))
            options.pointsPerScan = static_cast<uint32_t>(n);
        else if (strcmp(arg, "--seed") == 0 && parseCount(value, 0, UINT64_MAX, n))
            options.seed = n;
        else {
            // A known name that reaches this branch had a bad value; an unknown one gets the usage
            // text.
            if (strcmp(arg, "--scans") == 0 || strcmp(arg, "--points") == 0 ||
                strcmp(arg, "--seed") == 0)
                msgBadValue(arg, value);
            else
                msgUsage();
            return false;
        }
    }
    if (!folder)
        msgUsage();
    return folder != nullptr;
}

bool writeScan(const std::string &path, const ScanPlan &scan,
               const std::vector<ScanPoint> &points) {
    switch (scan.kind) {
    case ScanKind::TextPoints:
        return writeTextScan(path, scan, points);
    case ScanKind::BinaryXyz:
        return writeBinaryXyzScan(path, points);
    case ScanKind::ScanStream:
        return writeScanStream(path, points);
    }
    return false;
}

} // namespace

int main(int argc, char **argv) {
    SurveyOptions options;
    const char *folder = nullptr;
    // Exit status 2 means a mistake on the command line, 1 a folder or file that could not be
    // written.
    if (!parseArguments(argc, argv, options, folder))
        return 2;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // create_directories also returns false when the folder already exists, so its result is
    // ignored and the error code and this test decide.
    if (ec || !std::filesystem::is_directory(folder)) {
        msgCannotCreateFolder(folder,
                              ec ? ec.message().c_str() : "a file of that name is in the way");
        return 1;
    }
    msgStart(options, folder);
    const SurveyPlan plan = planSurvey(options);
    const std::string dir = std::string(folder) + "/";

    std::vector<size_t> counts;
    // One buffer serves all scans. recordScan empties it but its capacity stays, so memory follows
    // the largest scan: about 32 MB for a million points of 32 bytes.
    std::vector<ScanPoint> points;
    for (const ScanPlan &scan : plan.scans) {
        recordScan(plan, scan, options.pointsPerScan, options.seed, points);
        const std::string file = scanFileStem(kDatabaseStem, scan) + scanFileExtension(scan.kind);
        if (!writeScan(dir + file, scan, points)) {
            msgCannotWrite((dir + file).c_str());
            return 1;
        }
        // Keeps counts in step with plan.scans, index for index, as writeTruthFile expects. A scan
        // that fails to write ends the program, so no gap can arise.
        counts.push_back(points.size());
        msgScanWritten(scan.PID, points.size(), file.c_str());
    }
    const std::string database = dir + kDatabaseStem + ".csv", settings = dir + "ipcreg.txt",
                      truth = dir + "truth.csv";
    if (!writeScanDatabase(database, plan)) {
        msgCannotWrite(database.c_str());
        return 1;
    }
    if (!writeSettingsFile(settings, plan)) {
        msgCannotWrite(settings.c_str());
        return 1;
    }
    if (!writeTruthFile(truth, plan, kDatabaseStem, counts)) {
        msgCannotWrite(truth.c_str());
        return 1;
    }
    msgDone();
    return 0;
}
