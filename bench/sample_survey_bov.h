// bench/sample_survey_bov.h: a sample survey written for the benchmarks,
// every scan's BOV file straight from the scanner's returns (as tarvik writes
// a scanner stream), with its database and settings beside them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pointfiles/bov.h"
#include "pointfiles/narrow.h"
#include "tools/sample_survey/layout.h"
#include "tools/sample_survey/scan_sampling.h"
#include "tools/sample_survey/survey_files.h"

// Writes the scans of `plan` into `dir` as survey_PID_BSID_LID.bov, the
// database as survey.csv and the settings under `settingsName`; returns the
// points written. A file that cannot be written is named on stderr.
inline uint64_t writeSampleSurveyBov(const std::filesystem::path &dir, const SurveyPlan &plan,
                                     const SurveyOptions &options,
                                     const std::string &settingsName) {
    uint64_t points = 0;
    std::vector<ScanPoint> returns;
    std::vector<pointfiles::BovPoint> records;
    for (const ScanPlan &scan : plan.scans) {
        recordScan(plan, scan, options.pointsPerScan, options.seed, returns);
        records.clear();
        records.reserve(returns.size());
        for (const ScanPoint &p : returns)
            records.push_back({pointfiles::narrowToFloat(p.x), pointfiles::narrowToFloat(p.y),
                               pointfiles::narrowToFloat(p.z), 0});
        points += records.size();
        const std::string file = (dir / (scanFileStem("survey", scan) + ".bov")).string();
        FILE *f = fopen(file.c_str(), "wb");
        if (!f || !pointfiles::writeBovRecords(f, records.data(), records.size()))
            fprintf(stderr, "cannot write %s\n", file.c_str());
        if (f)
            fclose(f);
    }
    writeScanDatabase((dir / "survey.csv").string(), plan);
    writeSettingsFile((dir / settingsName).string(), plan);
    return points;
}
