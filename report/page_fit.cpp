/*
 * Writes the judgements of the report: the accuracy and tolerance lines, the global test, and the
 * gallery of fit histograms. pageVerdict is the entry for the tolerance lines. It counts scans and
 * pairs once and either prints them on one line or, when the model has inner deviations, hands the
 * counts to pageNetworkVerdict and lets pageDatumVerdict judge the position on the GNSS
 * separately. pairsByFit supplies the order that pageFits expects, and its filter makes the record
 * lookup there valid.
 */
#include <algorithm>
#include <cmath>

#include "report/fit_histogram.h"
#include "report/page.h"
#include "report/text.h"

namespace report {

void pageVerdict(std::string &page, const SurveyModel &model, const Tolerance &tolerance) {
    std::vector<double> before, after;
    for (const PairEntry &p : model.pairs) {
        if (!p.hasFit)
            continue;
        // Both lists grow together, so testing one for emptiness below is enough. A NaN distance
        // may enter, as median drops it.
        before.push_back(p.fitBefore);
        after.push_back(p.fitAfter);
    }
    if (!after.empty())
        appendf(page,
                "<p>Accuracy of the pairs (the median of their fit, defined under Pairs): %s mm "
                "as placed, %s mm after registration.</p>\n",
                millimetres(true, median(before)).c_str(),
                millimetres(true, median(after)).c_str());
    // With neither standard deviations nor measured fits there is nothing to hold against the
    // tolerance, so no verdict line is started.
    if (!model.hasSigma && after.empty())
        return;
    const VerdictCount scans = countScans(model, tolerance);
    const VerdictCount pairs = countPairs(model, tolerance);
    const auto counted = [&](const VerdictCount &count) {
        if (count.outside > 0)
            appendf(page, ", %i outside", count.outside);
        if (count.notJudged > 0)
            appendf(page, " (%i not judged)", count.notJudged);
    };
    if (hasInnerDeviations(model)) {
        pageNetworkVerdict(page, model, tolerance, scans, pairs);
        pageDatumVerdict(page, model, tolerance);
        return;
    }
    appendf(page, "<p class=\"verdict\">Tolerance %g mm (a yaw's deviation taken at %g m):",
            tolerance.metres * 1000, tolerance.range);
    const char *sep = " ";
    for (const auto &[count, what] :
         {std::pair<const VerdictCount &, const char *>{scans, "scans"}, {pairs, "pairs"}}) {
        // Items not judged do not count towards the total. With 3 within, 1 outside and 2 not
        // judged the text is "3 of 4 scans within, 1 outside (2 not judged)"; a kind with nothing
        // judged is left out altogether.
        if (count.within + count.outside == 0)
            continue;
        appendf(page, "%s<b>%i of %i %s within</b>", sep, count.within,
                count.within + count.outside, what);
        counted(count);
        sep = "; ";
    }
    page += ".</p>\n";
}

void pageGlobalTest(std::string &page, const SurveyModel &model) {
    if (!failedGlobalTest(model))
        return;
    appendf(page,
            "<p class=\"failed\" style=\"color:#c0141e; font-weight:bold\">varnel's global test "
            "failed: %s.</p>\n",
            xmlEscaped(globalTestReason(model)).c_str());
}

void pageNetworkVerdict(std::string &page, const SurveyModel &model, const Tolerance &tolerance,
                        const VerdictCount &scans, const VerdictCount &pairs) {
    appendf(page,
            "<p class=\"verdict\"><b>Network: %i of %i scans fit their neighbours within %g "
            "mm</b>",
            scans.within, scans.within + scans.outside, tolerance.metres * 1000);
    if (scans.notJudged > 0)
        appendf(page, " (%i not judged)", scans.notJudged);
    appendf(page, " (a yaw taken at %g m)", tolerance.range);
    if (pairs.within + pairs.outside > 0) {
        appendf(page, "; %i of %i pairs within", pairs.within, pairs.within + pairs.outside);
        if (pairs.notJudged > 0)
            appendf(page, " (%i not judged)", pairs.notJudged);
    }
    page += ".</p>\n";
    // The reasons are gathered apart from the page so that the list's tags are written only when
    // at least one scan is outside.
    std::string reasons;
    const std::vector<NetworkFit> fits = networkFits(model, tolerance.range);
    // The fits are read by scan index, so networkFits has to return one entry for each scan, in
    // the model's order.
    for (size_t i = 0; i < model.scans.size(); ++i)
        if (networkVerdict(fits[i], tolerance) == Verdict::Outside)
            appendf(reasons, "<li>%s</li>\n",
                    xmlEscaped(networkReason(model, i, fits[i], tolerance)).c_str());
    if (!reasons.empty())
        page += "<ul class=\"reasons\">\n" + reasons + "</ul>\n";
}

void pageDatumVerdict(std::string &page, const SurveyModel &model, const Tolerance &tolerance) {
    const DatumFit fit = datumFit(model, tolerance.range);
    // The length has three cases: NaN means no statement and no paragraph, infinity means nothing
    // holds the survey in place, and a finite value is metres, so 0.049 prints as 49 mm.
    if (std::isnan(fit.length))
        return;
    if (std::isinf(fit.length))
        page += "<p class=\"verdict\"><b>Datum: nothing fixes where the survey sits on the "
                "GNSS</b>";
    else
        appendf(page,
                "<p class=\"verdict\"><b>Datum: the survey sits on the GNSS within %.0f mm "
                "(95 %%)</b> (a yaw taken at %g m)",
                fit.length * 1000, tolerance.range);
    const Verdict v = datumVerdict(fit, tolerance);
    if (v == Verdict::Within)
        appendf(page, "; within the datum tolerance of %g mm", tolerance.datum * 1000);
    else if (v == Verdict::Outside)
        appendf(page, "; <b>outside</b> the datum tolerance of %g mm: %s", tolerance.datum * 1000,
                xmlEscaped(datumReason(model, fit)).c_str());
    else if (std::isinf(fit.length))
        appendf(page, ": %s", xmlEscaped(datumReason(model, fit)).c_str());
    page += ".</p>\n";
}

std::vector<size_t> pairsByFit(const SurveyModel &model) {
    std::vector<size_t> order;
    // The index into the record's pairs must not be negative, because pageFits uses it as a
    // subscript without checking it again.
    for (size_t i = 0; i < model.pairs.size(); ++i)
        if (model.pairs[i].hasFit && model.pairs[i].fit >= 0)
            order.push_back(i);
    // No distance after registration (NaN) counts as the worst.
    const auto spread = [&](size_t i) {
        // Mapping NaN to infinity also keeps the comparison consistent, which the sort requires.
        // Distances 0.004, NaN and 0.009 come out as indices 1, 2, 0, and equal ones stay in the
        // model's order.
        const double v = model.pairs[i].fitAfter;
        return std::isnan(v) ? HUGE_VAL : v;
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t x, size_t y) { return spread(x) > spread(y); });
    return order;
}

void pageFits(std::string &page, const SurveyModel &model, const std::vector<size_t> &order,
              size_t shown, bool written, const std::string &why) {
    if (order.empty())
        return;
    page += "<h2>Fit of the pairs</h2>\n";
    if (!written) {
        appendf(page, "<p>The histograms could not be written: %s</p>\n", xmlEscaped(why).c_str());
        return;
    }
    appendf(page,
            "<p class=\"note\">For each pair the solver worked on, the signed distances from "
            "every point to the other scan's plane at its nearest point, in 1 mm bins, as "
            "placed and after registration on one scale; worst first%s. All %zu are in the "
            "folder <a href=\"fits/\">fits</a>.</p>\n"
            "<div style=\"display: flex; gap: 8px; flex-wrap: wrap;\">\n",
            shown < order.size() ? ", the first ones" : "", order.size());
    // Bounded by both numbers, so `shown` may exceed the count of pairs.
    for (size_t n = 0; n < shown && n < order.size(); ++n) {
        const PairEntry &p = model.pairs[order[n]];
        const RecordedPair &r = model.record.pairs[static_cast<size_t>(p.fit)];
        // The name is built from the record's scan numbers and must match the one the picture was
        // saved under; the alternative text takes its PIDs from the model.
        const std::string name = "fits/" + fitHistogramName(r.scanA, r.scanB);
        appendf(page,
                "<a href=\"%s\"><img src=\"%s\" width=\"360\" height=\"210\" "
                "alt=\"Fit of scans %i and %i\"></a>\n",
                name.c_str(), name.c_str(), model.scans[p.a].PID, model.scans[p.b].PID);
    }
    page += "</div>\n";
}

} // namespace report
