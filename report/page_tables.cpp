/*
 * Builds three report sections as HTML tables with a matching CSV text for each: the scans, the
 * pairs, and a sample survey compared with its truth. The page string is only appended to, so the
 * order of the calls sets the order of the sections, while each csv string is replaced by its
 * header line and then grows by one line per row. Optional column groups hang on flags taken from
 * the model, and header and rows must test the same flags in the same order or the columns slip.
 * sigmaCells and fitCells supply the optional tail of a row as two strings, one for the page and
 * one for the CSV.
 */
#include "report/page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "report/text.h"

namespace report {

namespace fs = std::filesystem;

// A scan's standard deviations as table cells and CSV fields (yaw in
// degrees and as a length at the range, height and with ADJUSTXY 1 x and y
// in mm), with `inner` the figure the network verdict judges, and its
// verdict (`fit`); nothing without a sigma table.
static void sigmaCells(const SurveyModel &model, size_t index, const NetworkFit &fit, bool inner,
                       const Tolerance &tolerance, bool xy, std::string &cells,
                       std::string &fields) {
    // Both strings stay empty here, which matches the header: pageScans adds the deviation columns
    // under the same flag.
    if (!model.hasSigma)
        return;
    const ScanEntry &s = model.scans[index];
    const SigmaRow &g = s.sigma;
    // Takes metres and gives millimetres, so 0.0012 m is passed on as 1.2. It is gated on this
    // scan's own sigma row, since the survey can have a table that lacks the scan.
    const auto mm = [&](double metres) { return csvNumber(s.hasSigma, metres * 1000, 2); };
    // Turns the empty string of a missing number into a dash for the page; the CSV fields skip
    // this step and stay empty.
    const auto cell = [](const std::string &v) { return v.empty() ? std::string("–") : v; };
    // Three cells but only two CSV fields: the yaw as a length depends on the chosen range, so it
    // appears on the page alone. The page shows millimetres, the CSV the unscaled metres.
    appendf(cells, "<td>%s</td><td>%s</td><td>%s</td>",
            cell(csvNumber(s.hasSigma, g.sdYAW, 6)).c_str(),
            cell(mm(yawAsLength(g.sdYAW, tolerance.range))).c_str(), cell(mm(g.sdZ)).c_str());
    appendf(fields, ",%s,%s", csvNumber(s.hasSigma, g.sdYAW).c_str(),
            csvNumber(s.hasSigma, g.sdZ).c_str());
    // The flag holds for the whole survey, not for this scan, so a scan without x and y deviations
    // of its own still fills both positions and keeps its row aligned.
    if (xy) {
        appendf(cells, "<td>%s</td><td>%s</td>", cell(mm(g.sdX)).c_str(), cell(mm(g.sdY)).c_str());
        appendf(fields, ",%s,%s", csvNumber(s.hasSigma && g.hasXY, g.sdX).c_str(),
                csvNumber(s.hasSigma && g.hasXY, g.sdY).c_str());
    }
    if (inner) {
        // The figure the network verdict judges: how well it fits its neighbours.
        const bool has = fit.cause != NetworkFit::Cause::None;
        // The mm helper looks only at s.hasSigma, so a fit without a cause is handed over as NaN
        // instead of its length. The CSV field below uses the flag itself and stays in metres.
        appendf(cells, "<td>%s</td>", cell(mm(has ? fit.length : std::nan(""))).c_str());
        appendf(fields, ",%s", csvNumber(has, fit.length).c_str());
    }
    const Verdict v = networkVerdict(fit, tolerance);
    appendf(cells, "<td class=\"text\">%s</td>", verdictText(v));
    // An unjudged scan keeps its verdict text on the page but leaves the CSV field empty, so a
    // reader of the CSV meets only real verdicts there.
    appendf(fields, ",%s", v == Verdict::NotJudged ? "" : verdictText(v));
}

// The CSV has 10 columns at the least. Shifts add 2, a sigma table adds 2 more plus the verdict,
// and the x and y deviations (2) and the network fit (1) come only with that table, which makes 18
// at the most.
void pageScans(std::string &page, std::string &csv, const SurveyModel &model,
               const SectionResult &sections, const Tolerance &tolerance) {
    const bool inner = hasInnerDeviations(model);
    // One fit per scan, looked up below by the scan's index in model.scans.
    const std::vector<NetworkFit> fits = networkFits(model, tolerance.range);
    bool xy = false;
    // A single scan with x and y deviations opens the columns for all rows.
    for (const ScanEntry &s : model.scans)
        xy = xy || (s.hasSigma && s.sigma.hasXY);
    page += "<h2>Scans</h2>\n<p class=\"note\">Worst first, by the mean weighted RMS of the "
            "scan's pairs after registration (as placed when there is no table after).</p>\n";
    // Both texts take the same arguments in the same order: the file name, the tolerance twice in
    // millimetres, then the range in metres. A change to the placeholders of one must be made in
    // the other too.
    if (model.hasSigma)
        appendf(
            page,
            inner ? "<p class=\"note\">Standard deviations of each scan's corrections from the "
                    "survey adjustment (%s), on the GNSS. A scan fits its neighbours within %g "
                    "mm when its deviations relative to the network (the GNSS left out; "
                    "scaled up when the survey fails its global test), its flagged pairs' "
                    "misfits and its pairs' fits are at most %g mm, a yaw taken as the "
                    "distance it moves a point %g m away.</p>\n"
                  : "<p class=\"note\">Standard deviations of each scan's corrections from the "
                    "survey adjustment (%s). A scan is within the tolerance of %g mm when each of "
                    "them is at most %g mm, the yaw's taken as the distance it moves a point %g m "
                    "away.</p>\n",
            xmlEscaped(fs::path(model.files.sigma).filename().string()).c_str(),
            tolerance.metres * 1000, tolerance.metres * 1000, tolerance.range);
    page += "<table>\n<tr><th class=\"text\">Scan</th><th class=\"text\">Point file</th>"
            "<th>Yaw correction (°)</th><th>Height correction (mm)</th>";
    // The horizontal shifts of an ADJUSTXY 1 run, beside the other corrections.
    if (model.hasShifts)
        page += "<th>dX (mm)</th><th>dY (mm)</th>";
    page += "<th>Pairs used</th><th>RMS of its pairs as placed (mm)</th><th>after (mm)</th>"
            "<th>Points in the slice as placed / after</th>";
    // The shift columns stand between dZ and pairs_used, not at the end, so the rows below have to
    // splice their shift fields in at that same place.
    csv = model.hasShifts ? "PID,BSID,LID,file,adjusted,dYAW,dZ,dX,dY,pairs_used,rms_before,"
                            "rms_after"
                          : "PID,BSID,LID,file,adjusted,dYAW,dZ,pairs_used,rms_before,rms_after";
    // These groups must follow the order in which sigmaCells writes them: yaw and height, then x
    // and y, then the network fit, then the verdict.
    if (model.hasSigma) {
        appendf(page, "<th>SD yaw (°)</th><th>at %g m (mm)</th><th>SD height (mm)</th>",
                tolerance.range);
        csv += ",sd_yaw,sd_z";
        if (xy) {
            page += "<th>SD x (mm)</th><th>SD y (mm)</th>";
            csv += ",sd_x,sd_y";
        }
        if (inner) {
            appendf(page, "<th>Fit to its neighbours (mm)</th>");
            csv += ",network_m";
        }
        appendf(page, "<th class=\"text\">Within %g mm</th>", tolerance.metres * 1000);
        csv += ",tolerance";
    }
    page += "</tr>\n";
    csv += "\n";
    // Only the printing order is sorted. The index i still refers to model.scans, so the section
    // results, the fits and the swatch colour belong to the right scan whatever its rank.
    for (size_t i : scansWorstFirst(model)) {
        const ScanEntry &s = model.scans[i];
        std::string slice = "–"; // the sections' results are in table order
        // The section results may be fewer than the scans: with 3 results, the scan at index 3
        // keeps the dash. "not read" is for a scan that has a result whose points were not read.
        if (i < sections.scans.size())
            slice = sections.scans[i].read ? std::to_string(sections.scans[i].sliceBefore) + " / " +
                                                 std::to_string(sections.scans[i].sliceAfter)
                                           : "not read";
        std::string cells, fields;
        sigmaCells(model, i, fits[i], inner, tolerance, xy, cells, fields);
        // Being outside the tolerance takes precedence in the row's class: "bad" is tested before
        // "warn", which marks a scan left unadjusted although the survey has an adjustment.
        const bool outside = networkVerdict(fits[i], tolerance) == Verdict::Outside;
        std::string shiftCells, shiftFields;
        if (model.hasShifts) {
            // A shift counts only for an adjusted scan that has one; otherwise the page says
            // "kept" and the CSV fields are empty.
            const bool has = s.adjusted && s.hasShift;
            appendf(shiftCells, "<td>%s</td><td>%s</td>",
                    has ? csvNumber(true, s.shiftX * 1000, 1, true).c_str() : "kept",
                    has ? csvNumber(true, s.shiftY * 1000, 1, true).c_str() : "kept");
            // Each field carries its comma behind it, because the row format puts this string
            // directly before pairs_used. A scan without a shift gives ",," (two empty fields),
            // and a survey without shifts gives nothing at all.
            appendf(shiftFields, "%s,%s,", csvNumber(has, s.shiftX).c_str(),
                    csvNumber(has, s.shiftY).c_str());
        }
        // The c_str() pointers come from temporaries that live until this call ends, so they must
        // stay inside the argument list and not be stored in pointer variables first.
        appendf(page,
                "<tr%s><td class=\"text\"><span class=\"swatch\" style=\"background:%s\"></span>%i"
                "</td><td class=\"text\">%s</td><td>%s</td><td>%s</td>%s<td>%i</td><td>%s</td>"
                "<td>%s</td><td>%s</td>%s</tr>\n",
                outside                              ? " class=\"bad\""
                : model.hasAdjustment && !s.adjusted ? " class=\"warn\""
                                                     : "",
                hexColour(scanColour(i)).c_str(), s.PID,
                xmlEscaped(fs::path(s.bovPath).filename().string()).c_str(),
                s.adjusted ? csvNumber(true, s.yawCorrection, 4, true).c_str() : "kept",
                s.adjusted ? csvNumber(true, s.heightCorrection * 1000, 1, true).c_str() : "kept",
                shiftCells.c_str(), s.pairsUsed, millimetres(true, s.rmsBefore).c_str(),
                millimetres(model.hasAfter, s.rmsAfter).c_str(), slice.c_str(), cells.c_str());
        // The LID and the file name as written, however long they are.
        appendf(csv, "%i,%i,", s.PID, s.BSID);
        csv += csvField(s.LID) + "," + csvField(fs::path(s.bovPath).filename().string());
        // Lengths go out in metres here, unlike the millimetres of the page and of the pairs' CSV.
        // The adjusted flag is written as 1 or 0, and the corrections of an unadjusted scan are
        // empty.
        appendf(csv, ",%i,%s,%s,%s%i,%s,%s%s\n", s.adjusted ? 1 : 0,
                csvNumber(s.adjusted, s.yawCorrection).c_str(),
                csvNumber(s.adjusted, s.heightCorrection).c_str(), shiftFields.c_str(), s.pairsUsed,
                csvNumber(true, s.rmsBefore).c_str(), csvNumber(model.hasAfter, s.rmsAfter).c_str(),
                fields.c_str());
    }
    page += "</table>\n<p class=\"note\">Also as <a href=\"scans.csv\">scans.csv</a>.</p>\n";
}

// A pair's fit as table cells and CSV fields; nothing without any measured fit.
static void fitCells(const SurveyModel &model, const PairEntry &p, const Tolerance &tolerance,
                     std::string &cells, std::string &fields) {
    // A null r means "no fit measured" for the rest of the function. The sign is tested before the
    // cast, since a negative index would turn into a huge size_t; an index that is not negative
    // must lie within record.pairs.
    const RecordedPair *r =
        p.hasFit && p.fit >= 0 ? &model.record.pairs[static_cast<size_t>(p.fit)] : nullptr;
    const auto mm = [&](double metres) {
        const std::string v = csvNumber(r != nullptr, metres * 1000, 1);
        return v.empty() ? std::string("–") : v;
    };
    const Verdict v = pairVerdict(p, tolerance);
    // Five cells, as many as the header in pagePairs adds. The share is a fraction, so 0.987 is
    // shown as 98.7.
    appendf(cells, "<td>%s</td><td>%s</td><td>%s</td><td>%s</td><td class=\"text\">%s</td>",
            mm(p.fitBefore).c_str(), mm(p.fitAfter).c_str(),
            r ? mm(r->registered.medianAbsolute).c_str() : "–",
            r ? csvNumber(true, 100 * r->shareRegistered, 1).c_str() : "–", verdictText(v));
    if (!r) {
        // Seven commas stand for seven empty fields, each with its leading comma, so the row is as
        // long as one with a fit. A column added to the format below needs a comma here and a name
        // in the header of pagePairs.
        fields = ",,,,,,,";
        return;
    }
    appendf(fields, ",%s,%s,%s,%s,%i,%i,%s", csvNumber(true, p.fitBefore * 1000, 3).c_str(),
            csvNumber(true, p.fitAfter * 1000, 3).c_str(),
            csvNumber(true, r->registered.medianAbsolute * 1000, 3).c_str(),
            csvNumber(true, 100 * r->shareRegistered, 2).c_str(), r->passes, r->converged ? 1 : 0,
            v == Verdict::NotJudged ? "" : verdictText(v));
}

void pagePairs(std::string &page, std::string &csv, const SurveyModel &model,
               const Tolerance &tolerance) {
    // Decides the fit columns of header and rows alike: the CSV has 11 columns without them and 18
    // with them.
    const bool byFit = coloursByFit(model);
    page += "<h2>Pairs</h2>\n<p class=\"note\">Pairs never worked on first, then by weighted "
            "RMS after registration (as placed when there is no table after), the largest "
            "first.</p>\n";
    if (byFit)
        appendf(page,
                "<p class=\"note\">Fit: the robust standard deviation (1.4826 times the median "
                "absolute deviation) of the signed distances from every point to the other "
                "scan's plane at its nearest point, measured by the solver as placed and after "
                "registration; it shows how well the scans meet at the level of the scanner's "
                "noise, colours the pairs, and judges them against the tolerance of %g mm. "
                "The fit after registration is a pair's accuracy, the one figure of it the "
                "summary, the verdicts and pairs.csv (fit_after_mm) give. "
                "Evaluation RMS: the documented RMS of varnel's evaluation of a pair (run mode "
                "2), the root mean square of the distances between corresponding points of the "
                "two clouds; it grows with the spacing of the points, so it stays well above the "
                "noise even where the scans fit: it is no measure of accuracy.</p>\n",
                tolerance.metres * 1000);
    page += byFit ? "<table>\n<tr><th class=\"text\">Scans</th><th>Spacing (m)</th>"
                    "<th>Evaluation RMS as placed (mm)</th><th>Evaluation RMS after (mm)</th>"
                  : "<table>\n<tr><th class=\"text\">Scans</th><th>Spacing (m)</th>"
                    "<th>RMS as placed (mm)</th><th>RMS after (mm)</th>";
    page += "<th>Points as placed</th><th>Points after</th><th>Registration RMS (mm)</th>"
            "<th class=\"text\">Fate</th>";
    // This header passes through a format string, so the percent sign is doubled to print once;
    // the CSV header below is plain text and needs no such care.
    if (byFit)
        appendf(page,
                "<th>Fit as placed (mm)</th><th>Fit after (mm)</th><th>Median |distance| after "
                "(mm)</th><th>Points with a partner after (%%)</th><th class=\"text\">Within "
                "%g mm</th>",
                tolerance.metres * 1000);
    page += "</tr>\n";
    // One name per column, with its unit; lengths in millimetres, the spacing in metres.
    csv = "scanA,scanB,spacing_m,evaluation_rms_before_mm,evaluation_rms_after_mm,"
          "evaluation_points_before,evaluation_points_after,registration_rms_mm,"
          "registration_points,fate,why";
    // The line break belongs to both branches, because the header line ends here either way.
    csv += byFit ? ",fit_before_mm,fit_after_mm,fit_median_abs_after_mm,share_after_percent,"
                   "passes,converged,within_tolerance\n"
                 : "\n";
    for (size_t i : pairsWorstFirst(model)) {
        const PairEntry &p = model.pairs[i];
        const ScanEntry &a = model.scans[p.a], &b = model.scans[p.b];
        // Either reason is enough: a rejected pair is marked even when its measured fit lies
        // within the tolerance, and a pair with a good fate is marked when its fit lies outside.
        const bool bad = p.fate == PairFate::NotPrepared || p.fate == PairFate::Skipped ||
                         p.fate == PairFate::Rejected ||
                         pairVerdict(p, tolerance) == Verdict::Outside;
        std::string fate = fateText(p.fate);
        // The page joins fate and reason in one cell, escaped as a whole, while the CSV keeps them
        // in separate columns and therefore calls fateText again.
        if (!p.why.empty())
            fate += ": " + p.why;
        std::string swatch, cells, fields;
        // Without fits all three strings stay empty, and the row ends at the same column as its
        // header.
        if (byFit) {
            appendf(swatch, "<span class=\"swatch\" style=\"background:%s\"></span>",
                    pairColour(p, true));
            fitCells(model, p, tolerance, cells, fields);
        }
        appendf(page,
                "<tr%s><td class=\"text\">%s%i–%i</td><td>%.1f</td><td>%s</td><td>%s</td>"
                "<td>%s</td><td>%s</td><td>%s</td><td class=\"text\">%s</td>%s</tr>\n",
                bad ? " class=\"bad\"" : "", swatch.c_str(), a.PID, b.PID, p.spacing,
                millimetres(p.hasBefore, p.rmsBefore).c_str(),
                millimetres(p.hasAfter, p.rmsAfter).c_str(),
                p.hasBefore ? std::to_string(p.pointsBefore).c_str() : "–",
                p.hasAfter ? std::to_string(p.pointsAfter).c_str() : "–",
                millimetres(p.registered, p.registrationRms).c_str(), xmlEscaped(fate).c_str(),
                cells.c_str());
        const std::string why = csvField(p.why);
        // Each figure is gated by its own flag (before, after, registered), so a pair can have
        // some of them and lack others. The count of registration points is given here only, not
        // on the page.
        appendf(csv, "%i,%i,%.6f,%s,%s,%s,%s,%s,%s,%s,%s%s\n", a.PID, b.PID, p.spacing,
                csvNumber(p.hasBefore, p.rmsBefore * 1000, 3).c_str(),
                csvNumber(p.hasAfter, p.rmsAfter * 1000, 3).c_str(),
                p.hasBefore ? std::to_string(p.pointsBefore).c_str() : "",
                p.hasAfter ? std::to_string(p.pointsAfter).c_str() : "",
                csvNumber(p.registered, p.registrationRms * 1000, 3).c_str(),
                p.registered ? std::to_string(p.registrationPoints).c_str() : "", fateText(p.fate),
                why.c_str(), fields.c_str());
    }
    page += "</table>\n<p class=\"note\">Also as <a href=\"pairs.csv\">pairs.csv</a>.</p>\n";
}

// The truth of a sample survey against the database and the updated one(s).
bool pageTruth(std::string &page, std::string &csv, SurveyModel &model,
               const ReportOptions &options) {
    // The truth table is read and checked before anything is written, so a false return leaves
    // page and csv as they were and adds one problem to the model.
    std::vector<TruthRow> truth;
    std::vector<DatabaseRow> updated, second;
    std::vector<AdjustmentRow> adjustment;
    std::string message;
    if (!readTruthTable(options.truth, truth, message)) {
        model.problems.push_back(Problem{"truth", message});
        return false;
    }
    if (truth.empty()) { // a title line alone compares nothing
        model.problems.push_back(Problem{"truth", options.truth + ": the table holds no scan"});
        return false;
    }
    // Without an updated database or an adjustment report its list stays empty, and scanOutcomes
    // is called with the empty list.
    if (model.hasUpdated)
        readScanDatabase(model.files.updated, updated, message);
    if (model.hasAdjustment)
        readAdjustmentReport(model.files.adjustment, adjustment, message);
    // The second database is read only when a path is given, so versus is false both when none was
    // asked for and when reading failed. The next test tells the two apart and reports only the
    // failure, after which the section is written without the extra columns.
    const bool versus =
        !options.versus.empty() && readScanDatabase(options.versus, second, message);
    if (!options.versus.empty() && !versus)
        model.problems.push_back(Problem{"second solver", message});
    const std::vector<ScanOutcome> outcomes = scanOutcomes(truth, updated, adjustment);
    // Built from the same truth list as the outcomes above, because the loop below reads both
    // lists at the same index.
    const std::vector<ScanOutcome> others = scanOutcomes(truth, second, {});
    page += "<h2>Against the truth</h2>\n<p class=\"note\">Error: in the database, less the "
            "truth. Remaining: in the updated database, less the truth.</p>\n<table>\n"
            "<tr><th class=\"text\">Scan</th><th>Yaw error (°)</th><th>correction</th>"
            "<th>remaining</th><th>Height error (mm)</th><th>correction</th><th>remaining</th>";
    if (versus)
        page += "<th>Yaw remaining, second solver (°)</th><th>Height remaining, second solver "
                "(mm)</th>";
    page += "</tr>\n";
    // The second solver's figures have no columns here; they appear on the page alone.
    csv = "PID,yaw_error,yaw_correction,yaw_remaining,height_error,height_correction,"
          "height_remaining\n";
    double yawBefore = 0, yawAfter = 0, heightBefore = 0, heightAfter = 0;
    for (size_t i = 0; i < outcomes.size(); ++i) {
        const ScanOutcome &s = outcomes[i];
        // Heights are scaled for the page only: an error of 0.0123 m reads +12.3 there and
        // 0.012300 in the CSV. A scan without a correction says "none" on the page and has an
        // empty field in the CSV.
        appendf(page,
                "<tr><td class=\"text\">%i</td><td>%+.4f</td><td>%s</td><td>%+.4f</td>"
                "<td>%+.1f</td><td>%s</td><td>%+.1f</td>",
                s.PID, s.yawError,
                s.adjusted ? csvNumber(true, s.yawCorrection, 4, true).c_str() : "none",
                s.yawRemaining, s.heightError * 1000,
                s.adjusted ? csvNumber(true, s.heightCorrection * 1000, 1, true).c_str() : "none",
                s.heightRemaining * 1000);
        // The second solver's figures get one more decimal than the first's: 0.00123 m remaining
        // shows as +1.23 here, against +1.2 in the column before.
        if (versus)
            appendf(page, "<td>%+.5f</td><td>%+.2f</td>", others[i].yawRemaining,
                    others[i].heightRemaining * 1000);
        page += "</tr>\n";
        appendf(csv, "%i,%.6f,%s,%.6f,%.6f,%s,%.6f\n", s.PID, s.yawError,
                csvNumber(s.adjusted, s.yawCorrection).c_str(), s.yawRemaining, s.heightError,
                csvNumber(s.adjusted, s.heightCorrection).c_str(), s.heightRemaining);
        // The totals add magnitudes, so errors of opposite sign do not cancel: +0.01 and -0.01
        // give 0.02, not 0. Heights are summed in metres and scaled once, when printed.
        yawBefore += std::fabs(s.yawError);
        yawAfter += std::fabs(s.yawRemaining);
        heightBefore += std::fabs(s.heightError);
        heightAfter += std::fabs(s.heightRemaining);
    }
    appendf(page,
            "</table>\n<p>Total |yaw error| %.4f° before, %.4f° after; total |height error| "
            "%.1f mm before, %.1f mm after.</p>\n",
            yawBefore, yawAfter, heightBefore * 1000, heightAfter * 1000);
    // True means that the section and its CSV were written, also when the second solver's database
    // could not be read.
    return true;
}

} // namespace report
