// One file read as the survey report's run log and as its settings file.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/report_lines.h"
#include "report/run_inputs.h"

using namespace report;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<std::string> lines = readReportLines(data, size, "report_text_fuzz.txt");
    std::vector<UnpreparedPair> pairs;
    readRunLog(lines, pairs);
    if (pairs.size() > lines.size() / 2)
        abort(); // a pair takes two lines
    ReportSettings settings;
    readReportSettings(lines, settings);
    return 0;
}
