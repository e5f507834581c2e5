// One file read as the survey report reads the adjustment report.
#include <string>
#include <vector>

#include "fuzz/report_lines.h"
#include "report/tables.h"

using namespace report;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *const path = "report_adjustment_fuzz.csv";
    const std::vector<std::string> lines = readReportLines(data, size, path);
    checkReportTable<AdjustmentRow>(readAdjustmentReport, path, lines);
    return 0;
}
