// report/page.h: the report page composed as text: its head, the summary
// with the run record, and each section of the body. Nothing here writes a
// file; report_folder.cpp writes what these return.
#pragma once

#include <string>
#include <vector>

#include "report/quality.h"
#include "report/report_folder.h"
#include "report/sections.h"
#include "report/survey_model.h"

namespace report {

// A length in millimetres for the tables, or a dash.
std::string millimetres(bool has, double metres);

// A number with `decimals` decimals (a sign always with `sign`), or "" without one.
std::string csvNumber(bool has, double value, int decimals = 6, bool sign = false);

// The median of the finite values below 999 (the tables' "no match"); NaN when none.
double median(std::vector<double> values);

// "#rrggbb".
std::string hexColour(Rgb c);

// Each appends its part of the page to `page`.
void pageHead(std::string &page, const SurveyModel &model);
void pageSummary(std::string &page, const SurveyModel &model, const ReportOutcome &outcome,
                 const Tolerance &tolerance);
// The network plot; `crs` (crsText) named below it when not empty.
void pageNetwork(std::string &page, bool drawn, const std::string &crs);

// The coordinate system the run record names: "EPSG:5555 ETRS89 / UTM zone
// 32N + DHHN92 height, heights on Deutsches Haupthoehennetz 1992"; "" without one.
std::string crsText(const SurveyModel &model);
// The sections, and the crop around `cropPair` when `crop` is given; `wanted`
// false: the point files were not read.
void pageSections(std::string &page, const SurveyModel &model, const SectionRequest &request,
                  const SectionResult &result, const SectionRequest *crop, int cropPair,
                  const SectionResult &cropResult, bool wanted);

// The scan and pair tables; `csv` is replaced with the same rows as CSV.
// Scans with standard deviations, and pairs with a measured fit, are judged
// against `tolerance`.
void pageScans(std::string &page, std::string &csv, const SurveyModel &model,
               const SectionResult &sections, const Tolerance &tolerance);
void pagePairs(std::string &page, std::string &csv, const SurveyModel &model,
               const Tolerance &tolerance);

// The summary's line of how many scans and pairs are within the tolerance,
// and the medians of the pairs' fit; nothing when nothing can be judged.
void pageVerdict(std::string &page, const SurveyModel &model, const Tolerance &tolerance);

// In red, varnel's reason when the survey failed its global test; nothing otherwise.
void pageGlobalTest(std::string &page, const SurveyModel &model);

// "Network: 3 of 4 scans fit their neighbours within 10 mm", each scan
// outside with its reason below.
void pageNetworkVerdict(std::string &page, const SurveyModel &model, const Tolerance &tolerance,
                        const VerdictCount &scans, const VerdictCount &pairs);

// "Datum: the survey sits on the GNSS within 49 mm (95 %)", judged by the
// datum tolerance when there is one, with what holds it back when outside.
void pageDatumVerdict(std::string &page, const SurveyModel &model, const Tolerance &tolerance);

// The pairs with a measured fit, worst after registration first.
std::vector<size_t> pairsByFit(const SurveyModel &model);

// The section of the fit histograms: the first `shown` of `order` (file
// names fitHistogramName, in the folder "fits"), and the count of all;
// `written` false: the pictures could not be written, `why` says why.
void pageFits(std::string &page, const SurveyModel &model, const std::vector<size_t> &order,
              size_t shown, bool written, const std::string &why);

// The truth of a sample survey against the database and the updated one(s).
// Returns false, with a problem added to `model`, when the truth file does
// not read; nothing is appended then.
bool pageTruth(std::string &page, std::string &csv, SurveyModel &model,
               const ReportOptions &options);

} // namespace report
