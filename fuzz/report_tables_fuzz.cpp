// One file read as every table the survey report reads: the scan database,
// the RMS and registration tables, the adjustment report, the truth, the
// run log, the settings and varnel's run record.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_file.h"
#include "report/run_inputs.h"
#include "report/run_record.h"
#include "report/tables.h"

using namespace report;

namespace {

// A reader that fails leaves no row and says why, naming the file; one that
// succeeds holds at most one row a line.
template <typename Row>
void check(bool (*reader)(const std::string &, std::vector<Row> &, std::string &), const char *path,
           size_t lines) {
    std::vector<Row> rows;
    std::string message;
    if (reader(path, rows, message)) {
        if (rows.size() > lines)
            abort();
    } else if (!rows.empty() || message.find(path) == std::string::npos) {
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *path = writeFuzzFile("report_tables_fuzz.csv", data, size);
    size_t lines = 1;
    for (size_t i = 0; i < size; ++i)
        lines += data[i] == '\n';
    check<DatabaseRow>(readScanDatabase, path, lines);
    check<RmsRow>(readRmsTable, path, lines);
    check<RegistrationRow>(readRegistrationTable, path, lines);
    check<AdjustmentRow>(readAdjustmentReport, path, lines);
    check<TruthRow>(readTruthTable, path, lines);
    std::vector<UnpreparedPair> pairs;
    std::string message;
    if (!readRunLog(path, pairs, message) || pairs.size() > lines / 2)
        abort(); // the file was just written; a pair takes two lines
    ReportSettings settings;
    if (!readReportSettings(path, settings, message))
        abort();
    RunRecordInfo record;
    std::string why;
    if (!parseRunRecord(std::string(reinterpret_cast<const char *>(data), size), "s.csv", record,
                        why) &&
        why.empty())
        abort(); // a record left aside always says why
    return 0;
}
