// One file read as the survey report's tables of the survey: the scan
// database and the RMS and registration tables (report_adjustment,
// report_sigma and report_truth read the other tables, report_text the run
// log and the settings, run_record varnel's run record).
#include <string>
#include <vector>

#include "fuzz/report_lines.h"
#include "report/tables.h"

using namespace report;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *const path = "report_tables_fuzz.csv";
    const std::vector<std::string> lines = readReportLines(data, size, path);
    checkReportTable<DatabaseRow>(readScanDatabase, path, lines);
    checkReportTable<RmsRow>(readRmsTable, path, lines);
    checkReportTable<RegistrationRow>(readRegistrationTable, path, lines);
    return 0;
}
