// survey_report: what registration achieved on a sample survey, from the
// truth and the tables of the runs before and after registration.
//
//   survey_report --truth truth.csv --updated survey_updated.csv
//                 --adjustment AdjustmentReport.csv --registration survey_reg.csv
//                 --before survey_rms.csv --after registered/survey_rms.csv
//                 [--versus solver1/survey_updated.csv]
//
// With --versus, a second table shows per scan what each solver leaves of
// the yaw and height errors, the first database's (SOLVER 0) beside the
// second's (SOLVER 1).

#include <cstdio>
#include <cstring>
#include <string>

#include "report/tables.h"

using namespace report;

namespace {

void msgUsage() {
    fprintf(stderr, "usage: survey_report --truth FILE --updated FILE --adjustment FILE\n"
                    "                     --registration FILE --before FILE --after FILE\n"
                    "                     [--versus FILE]\n");
}

struct ReportFiles {
    const char *truth = nullptr, *updated = nullptr, *adjustment = nullptr;
    const char *registration = nullptr, *before = nullptr, *after = nullptr;
    const char *versus = nullptr; // optional: the updated database of the second solver
};

bool parseArguments(int argc, char **argv, ReportFiles &files) {
    struct Option {
        const char *name;
        const char **value;
    } options[] = {{"--truth", &files.truth},           {"--updated", &files.updated},
                   {"--adjustment", &files.adjustment}, {"--registration", &files.registration},
                   {"--before", &files.before},         {"--after", &files.after},
                   {"--versus", &files.versus}};
    for (int i = 1; i < argc; i += 2) {
        bool known = false;
        for (Option &o : options) {
            if (strcmp(argv[i], o.name) == 0 && i + 1 < argc) {
                *o.value = argv[i + 1];
                known = true;
            }
        }
        if (!known)
            return false;
    }
    for (const Option &o : options)
        if (!*o.value && o.value != &files.versus)
            return false;
    return true;
}

} // namespace

int main(int argc, char **argv) {
    ReportFiles files;
    if (!parseArguments(argc, argv, files)) {
        msgUsage();
        return 2;
    }
    std::vector<TruthRow> truth;
    std::vector<DatabaseRow> updated;
    std::vector<AdjustmentRow> adjustment;
    std::vector<RegistrationRow> registration;
    std::vector<RmsRow> before, after;
    if (!readTruthTable(files.truth, truth) || !readScanDatabase(files.updated, updated) ||
        !readAdjustmentReport(files.adjustment, adjustment) ||
        !readRegistrationTable(files.registration, registration) ||
        !readRmsTable(files.before, before) || !readRmsTable(files.after, after))
        return 1;
    printReport(stdout, scanOutcomes(truth, updated, adjustment),
                pairOutcomes(before, after, registration));
    if (files.versus) {
        std::vector<DatabaseRow> second;
        if (!readScanDatabase(files.versus, second))
            return 1;
        printSideBySide(stdout, scanOutcomes(truth, updated, {}), scanOutcomes(truth, second, {}));
    }
    return 0;
}
