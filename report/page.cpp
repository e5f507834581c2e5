/*
 * Builds the report page as one growing HTML string, plus the small text helpers its parts share
 * for millimetres, CSV numbers, medians, colours and the coordinate system. pageHead has to come
 * first, since it opens the document and leaves the body open for the parts appended after it.
 * pageSummary then runs from the most serious news to the detail: global test, counts, medians,
 * verdict, run record, warnings, problems. The sections part refers to its pictures by fixed
 * relative file names, so the page only works beside them. File names, record entries and messages
 * are passed through xmlEscaped before they join the markup.
 */
#include "report/page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "report/quality.h"
#include "report/section_layout.h"
#include "report/text.h"

namespace report {

namespace fs = std::filesystem;

// A length in millimetres for the tables, or a dash.
std::string millimetres(bool has, double metres) {
    // The order of the tests matters: the flag comes first because the value means nothing without
    // it, and the finite test comes before the 999 test so that infinity reads "no overlap" rather
    // than "no match". NaN also ends as "no overlap", which is what a median of no usable values
    // gives.
    if (!has)
        return "–";
    if (!std::isfinite(metres))
        return "no overlap";
    // The limit is compared in metres, before the scaling below; an ordinary value such as 0.0123
    // passes it and becomes "12.3".
    if (metres >= 999.0)
        return "no match";
    char text[64];
    snprintf(text, sizeof text, "%.1f", metres * 1000);
    return text;
}

// A number with `decimals` decimals (a sign always with `sign`), or "" without one.
std::string csvNumber(bool has, double value, int decimals, bool sign) {
    // Infinity and NaN give an empty cell here, not words as in millimetres, so a numeric CSV
    // column holds only numbers or nothing.
    if (!has || !std::isfinite(value))
        return "";
    char text[64];
    // The asterisk takes the number of decimals from the argument: 1.5 with two decimals and a
    // sign becomes "+1.50".
    if (sign)
        snprintf(text, sizeof text, "%+.*f", decimals, value);
    else
        snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Takes its vector by value because it erases from it and sorts it; the caller's list keeps its
// content and order.
double median(std::vector<double> values) {
    // NaN has to go before the sort, since it breaks the ordering std::sort relies on. Infinite
    // values and those of 999 or more would otherwise pull the median towards pairs that have no
    // real distance.
    values.erase(std::remove_if(values.begin(), values.end(),
                                [](double v) { return !std::isfinite(v) || v >= 999.0; }),
                 values.end());
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // An odd count has a middle value; an even one takes the mean of the two around the middle, so
    // 4 and 10 give 7. The empty list has already returned, so n / 2 - 1 cannot wrap below zero.
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Pads each channel to two lowercase hex digits, so 255, 128, 0 gives "#ff8000"; without the zero
// padding small channels would shorten the string.
std::string hexColour(Rgb c) {
    char text[16];
    snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

// The empty result doubles as the test for "no known system" in the callers. A non-empty one
// therefore guarantees that there is a run record and that its EPSG number is above zero, which
// pageSummary relies on when it prints that number.
std::string crsText(const SurveyModel &model) {
    const RecordedCrs &crs = model.record.crs;
    if (!model.hasRecord || crs.epsg <= 0)
        return "";
    std::string text = "EPSG:" + std::to_string(crs.epsg) + " " +
                       (crs.name.empty() ? "(a system PROJ did not name)" : crs.name);
    if (!crs.verticalDatum.empty())
        text += ", heights on " + crs.verticalDatum;
    return text;
}

void pageHead(std::string &page, const SurveyModel &model) {
    appendf(page,
            "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<title>Survey report: %s</title>\n",
            xmlEscaped(fs::path(model.files.database).filename().string()).c_str());
    // Only this rule of the style sheet needs a value filled in, so only it goes through the
    // formatting call.
    appendf(page,
            "<style>\n"
            "body { font-family: 'DejaVu Sans', Arial, sans-serif; margin: 24px; color: #222; "
            "max-width: %ipx; }\n",
            kPageWidth);
    // Appended as plain text and not with appendf: the rules contain percent signs, as in "45%",
    // which a format string would take for conversions.
    page += "h1 { font-size: 22px; } h2 { font-size: 18px; margin-top: 32px; "
            "border-bottom: 1px solid #ccc; }\n"
            "table { border-collapse: collapse; font-size: 13px; margin: 8px 0; }\n"
            "th, td { border: 1px solid #ccc; padding: 3px 7px; text-align: right; }\n"
            "th { background: #f0f0f0; } td.text, th.text { text-align: left; }\n"
            "tr.bad td { background: #fdecea; } tr.warn td { background: #fff6db; }\n"
            ".problems { border: 1px solid #d73027; background: #fdecea; padding: 8px 14px; }\n"
            ".warnings { border: 1px solid #e6a800; background: #fff6db; padding: 8px 14px; "
            "margin: 8px 0; }\n"
            ".record { border: 1px solid #ccc; background: #f7f7f7; padding: 8px 14px; "
            "font-size: 13px; margin: 8px 0; }\n"
            ".pictures { display: flex; gap: 12px; flex-wrap: wrap; }\n"
            ".pictures figure { margin: 0; flex: 1 1 45%; }\n"
            ".pictures img { width: 100%; border: 1px solid #ccc; image-rendering: pixelated; }\n"
            "img.plot { width: 100%; max-width: 1200px; border: 1px solid #ccc; }\n"
            "span.swatch { display: inline-block; width: 12px; height: 12px; "
            "vertical-align: middle; margin-right: 5px; border: 1px solid #555; }\n"
            ".note { color: #555; font-size: 13px; }\n"
            // Printed, the page is a report of A4 pages: the column fills the
            // paper, pictures shrink to fit a page, and nothing is cut between
            // two pages that need not be.
            "@media print {\n"
            "@page { size: A4; margin: 14mm 12mm; }\n"
            "body { margin: 0; max-width: none; font-size: 10pt; color: #000; }\n"
            "* { -webkit-print-color-adjust: exact; print-color-adjust: exact; }\n"
            "h1, h2, h3 { break-after: avoid; page-break-after: avoid; }\n"
            "h2 { margin-top: 18px; }\n"
            "figure, tr, .record, .problems, .warnings { break-inside: avoid; "
            "page-break-inside: avoid; }\n"
            "img, img.plot, .pictures img { width: auto !important; height: auto !important; "
            "max-width: 100% !important; max-height: 240mm; }\n"
            ".pictures figure { flex: 1 1 45% !important; }\n"
            "table { font-size: 7.5pt; } th, td { padding: 1px 4px; }\n"
            "thead { display: table-header-group; }\n"
            "a { color: #000; text-decoration: none; }\n"
            "}\n"
            "</style>\n</head>\n<body>\n";
}

// The run record the report used: which run, and what it changed.
static void pageRecord(std::string &page, const SurveyModel &model) {
    // Needs a model with a run record; pageSummary checks hasRecord before calling.
    const RunRecordInfo &r = model.record;
    appendf(page,
            "<div class=\"record\"><b>Run record</b> %s: varnel %s, run from %s to %s (UTC), "
            "run modes %s, SOLVER %i, exit status %i.<br>\n",
            xmlEscaped(r.path).c_str(), xmlEscaped(r.version).c_str(), xmlEscaped(r.start).c_str(),
            xmlEscaped(r.end).c_str(), xmlEscaped(r.runModes.empty() ? "none" : r.runModes).c_str(),
            r.solver, r.exitStatus);
    // The first branch writes a finished sentence, the other two leave a bracket open. The block
    // on settingsFromRecord below closes it, so the two tests must stay on the same flag.
    if (!model.settingsFromRecord)
        appendf(page, "Pairs judged by the settings of %s (--settings), not the record's.<br>\n",
                xmlEscaped(model.files.settings).c_str());
    else if (r.settingsFile.empty())
        page += "Pairs judged by the record's settings (no settings file: varnel's defaults";
    else
        appendf(page, "Pairs judged by the record's settings (read from %s",
                xmlEscaped(r.settingsFile).c_str());
    if (model.settingsFromRecord) {
        // Closes the bracket opened above. With no changed keys the sentence ends here; otherwise
        // it starts the list that the loop fills and the line after the loop ends.
        page += r.changed.empty() ? "; every key at its default).<br>\n"
                                  : ").<br>\nNot at their defaults:";
        const char *sep = " ";
        for (const RecordedSetting &c : r.changed) {
            appendf(page, "%s%s %s (%s)", sep, xmlEscaped(c.key).c_str(),
                    xmlEscaped(c.value).c_str(), xmlEscaped(c.source).c_str());
            sep = ", ";
        }
        if (!r.changed.empty())
            page += ".<br>\n";
    }
    // Only the first ten characters of the start time are shown, the date part of a timestamp
    // written year first; substr accepts a shorter or empty string and returns what there is.
    appendf(page, "Solver: %s (SOLVER %i). Run on %s; this page by survey_report %s.<br>\n",
            r.solver == 1 ? "plane fits of every point both ways, survey least squares"
                          : "nearest points, pair by pair, the documented solver",
            r.solver, xmlEscaped(r.start.substr(0, 10)).c_str(), SURVEY_VERSION);
    // The pairs hold references to the strings in the model's record, so no path is copied; they
    // are valid as long as the model is.
    const std::pair<const char *, const std::string &> tables[] = {
        {"registration table", r.tables.registration},
        {"updated database", r.tables.updated},
        {"RMS as placed", r.tables.before},
        {"RMS after registration", r.tables.after},
        {"adjustment report", r.tables.adjustment},
        {"standard deviations", r.tables.sigma},
        {"run log", r.tables.runLog}};
    page += "Tables the run wrote:";
    const char *sep = " ";
    for (const auto &[what, path] : tables) {
        if (path.empty())
            continue;
        appendf(page, "%s%s %s", sep, what, xmlEscaped(path).c_str());
        sep = ", ";
    }
    // The separator doubles as a flag: it is still a single space only if no table had a path, and
    // then the list reads "none".
    page += *sep == ' ' ? " none.</div>\n" : ".</div>\n";
}

// Ties the parts of the summary together and calls pageGlobalTest and pageVerdict for the
// judgements. Blocks without data are left out, so a model without a run record, warnings or
// problems gives a shorter page.
void pageSummary(std::string &page, const SurveyModel &model, const ReportOutcome &outcome,
                 const Tolerance &tolerance) {
    appendf(page, "<h1>Survey report: %s</h1>\n",
            xmlEscaped(fs::path(model.files.database).filename().string()).c_str());
    // A failed global test first: every figure below stands on the adjustment.
    pageGlobalTest(page, model);
    if (!crsText(model).empty())
        appendf(page, "<p class=\"crs\">Coordinate system: %s.</p>\n",
                xmlEscaped(crsText(model)).c_str());
    // One counter for each fate, indexed by the enum's numeric value, which must therefore lie
    // between 0 and 5. A new fate needs a larger array here and an entry in `order` below, or it
    // is counted out of bounds or not shown.
    int fates[6] = {0, 0, 0, 0, 0, 0};
    std::vector<double> before, after;
    int adjusted = 0;
    for (const PairEntry &p : model.pairs) {
        ++fates[static_cast<int>(p.fate)];
        // Pairs without an RMS are left out, not entered as zero, which would pull the median
        // down.
        if (p.hasBefore)
            before.push_back(p.rmsBefore);
        if (p.hasAfter)
            after.push_back(p.rmsAfter);
    }
    for (const ScanEntry &s : model.scans)
        adjusted += s.adjusted ? 1 : 0;
    appendf(page, "<p>%zu scans, %zu pairs", model.scans.size(), model.pairs.size());
    const PairFate order[] = {PairFate::Accepted,      PairFate::Rejected,    PairFate::Evaluated,
                              PairFate::NotRegistered, PairFate::NotPrepared, PairFate::Skipped};
    // The colon is used before the first fate that has pairs and a comma after that; fates with a
    // count of zero are passed over, so a survey without pairs ends plainly in "0 pairs."
    const char *sep = ": ";
    for (PairFate f : order) {
        if (fates[static_cast<int>(f)] == 0)
            continue;
        appendf(page, "%s%i %s", sep, fates[static_cast<int>(f)], fateText(f));
        sep = ", ";
    }
    page += ".";
    if (model.hasAdjustment)
        appendf(page, " %i of %zu scans adjusted.", adjusted, model.scans.size());
    page += "</p>\n";
    // Either median is NaN when its list holds no usable value. The flags passed to millimetres
    // below then decide between a dash, for no RMS table at all, and "no overlap".
    const double mb = median(before), ma = median(after);
    // With fits the page gives a pair's accuracy by its fit alone (pageVerdict): the
    // evaluation RMS, far above it on sparse scans, stays in the pair table.
    if ((model.hasBefore || model.hasAfter) && !coloursByFit(model))
        appendf(
            page,
            "<p>Median weighted RMS of the pairs: %s mm as placed, %s mm after registration.</p>\n",
            millimetres(model.hasBefore, mb).c_str(), millimetres(model.hasAfter, ma).c_str());
    pageVerdict(page, model, tolerance);
    // Without a known system the reader is given the origin, to turn plot coordinates back into
    // survey coordinates by adding it. In the other branch crsText was not empty, so the EPSG
    // number can be printed without a further check.
    if (crsText(model).empty())
        appendf(page,
                "<p class=\"note\">Sections at %.2f m height. Coordinates in the plots are "
                "survey coordinates less (%.0f, %.0f).</p>\n",
                outcome.sliceHeight, model.origin.x, model.origin.y);
    else
        appendf(page,
                "<p class=\"note\">Sections at %.2f m height. The plots are drawn in grid "
                "coordinates of EPSG:%i, the network plot's corners marked with them.</p>\n",
                outcome.sliceHeight, model.record.crs.epsg);
    if (model.hasRecord)
        pageRecord(page, model);
    if (!model.warnings.empty()) {
        page += "<div class=\"warnings\"><b>Check before trusting</b><ul>\n";
        for (const Problem &p : model.warnings)
            appendf(page, "<li>%s: %s</li>\n", xmlEscaped(p.part).c_str(),
                    xmlEscaped(p.reason).c_str());
        page += "</ul></div>\n";
    }
    if (!model.problems.empty()) {
        page += "<div class=\"problems\"><b>Parts that could not be drawn or read</b><ul>\n";
        for (const Problem &p : model.problems)
            appendf(page, "<li>%s: %s</li>\n", xmlEscaped(p.part).c_str(),
                    xmlEscaped(p.reason).c_str());
        page += "</ul></div>\n";
    }
}

void pageNetwork(std::string &page, bool drawn, const std::string &crs) {
    page += "<h2>Network</h2>\n";
    if (drawn)
        page += "<img class=\"plot\" src=\"network.svg\" alt=\"Network plot: every scan and pair, "
                "as placed and after registration\">\n";
    if (drawn && !crs.empty())
        appendf(page, "<p class=\"note\">In %s.</p>\n", xmlEscaped(crs).c_str());
    else
        page += "<p>The network plot could not be written.</p>\n";
}

// Works through its cases from the outside in: sections not wanted, sections failed, sections
// shown, then the crop. Each failure leaves one sentence under the heading and returns, so no
// picture is referred to that was not reported as written.
void pageSections(std::string &page, const SurveyModel &model, const SectionRequest &request,
                  const SectionResult &result, const SectionRequest *crop, int cropPair,
                  const SectionResult &cropResult, bool wanted) {
    page += "<h2>Sections</h2>\n";
    if (!wanted) {
        page += "<p>Not drawn: the point files were not read (--no-sections).</p>\n";
        return;
    }
    if (!result.written) {
        appendf(page, "<p>The sections could not be written: %s</p>\n",
                xmlEscaped(result.message).c_str());
        return;
    }
    // Metres of survey covered by one pixel, taken from the window's width: 60 m across 1200
    // pixels is 0.05, shown as 5 cm. The window's width in pixels must not be zero.
    const double pixel = (request.overview.maxX - request.overview.minX) / request.overview.width;
    // The slice height in the request is relative to the model's origin, so the origin's height is
    // added back to show a survey height.
    appendf(page,
            "<p class=\"note\">Horizontal slice %.2f m thick about %.2f m, seen from above, "
            "north up, %.3g cm a pixel (the pictures are shown at their own size); points "
            "coloured by scan, the key and a scale bar below each picture. Walls that several "
            "scans see show as one thin line where the scans fit and as several where they do "
            "not.",
            request.thickness, request.sliceZ + model.origin.z, pixel * 100);
    // The sentence is given only when the picture's pixel is no coarser than the one the density
    // asks for. The tiny relative margin lets two equal sizes pass although `pixel` was recomputed
    // by a division and may differ in its last digits.
    if (request.densityPixel > 0 && request.densityPixel >= pixel * (1 - 1e-9))
        page += " The pixel size was chosen from the scans' point density: at a finer one the "
                "walls of the sparsest scan would break up into dots.";
    if (request.thicknessChosen && request.wallPointsPerPixel > 0)
        appendf(page,
                " The thickness was chosen from the scans' point density: at it a wall of the "
                "sparsest scan puts about %.1f points into each pixel it crosses "
                "(--slice-thickness sets another).",
                request.wallPointsPerPixel);
    page += "</p>\n";
    const SectionWindow &w = request.overview;
    // The picture's height comes from the result, not from the window. Width and height are both
    // written in pixels so that the browser shows the picture unscaled.
    const int shown = result.pictureHeight;
    appendf(page,
            "<figure style=\"margin:8px 0\"><img src=\"section_before.png\" style=\"width:%ipx;"
            "height:%ipx\" alt=\"Section as placed\"><figcaption>As placed from GPS"
            "</figcaption></figure>\n"
            "<figure style=\"margin:8px 0\"><img src=\"section_after.png\" style=\"width:%ipx;"
            "height:%ipx\" alt=\"Section after registration\"><figcaption>After registration"
            "</figcaption></figure>\n",
            w.width, shown, w.width, shown);
    if (!crsText(model).empty())
        appendf(page, "<p class=\"note\">North up in %s.</p>\n",
                xmlEscaped(crsText(model)).c_str());
    // A missing crop is a normal end of the section, not a failure, so nothing is said about it.
    if (!crop || cropPair < 0)
        return;
    // Only a negative index has been ruled out; the caller must pass one that lies within the
    // model's pairs. The pair's a and b are in turn positions in the scan list, not PIDs.
    const PairEntry &p = model.pairs[static_cast<size_t>(cropPair)];
    appendf(page, "<h3>Around %s: scans %i and %i</h3>\n",
            crop->cropOfWorst ? "the worst pair drawn"
                              : "the pair that shares most walls (the worst pair drawn shares "
                                "none in the slice)",
            model.scans[p.a].PID, model.scans[p.b].PID);
    if (!cropResult.written) {
        appendf(page, "<p>The crop could not be written: %s</p>\n",
                xmlEscaped(cropResult.message).c_str());
        return;
    }
    const SectionWindow &c = crop->overview;
    const double cropPixel = (c.maxX - c.minX) / c.width;
    appendf(page,
            "<p class=\"note\">The two scans alone, %.1f m by %.1f m %s, %.3g cm a pixel, each "
            "point a dot of %i by %i pixels.</p>\n",
            c.maxX - c.minX, c.maxY - c.minY,
            crop->cropOnWalls ? "where both have the most points of the same walls in the slice"
                              : "about the middle between them (no two scans share a wall in "
                                "the slice)",
            cropPixel * 100, crop->dot, crop->dot);
    // Falls back to the window's own height when the result gives none, since a height of zero
    // would make the picture vanish.
    const int cropShown = cropResult.pictureHeight > 0 ? cropResult.pictureHeight : c.height;
    appendf(page,
            "<div class=\"pictures\">\n"
            "<figure style=\"flex:none\"><img src=\"crop_before.png\" style=\"width:%ipx;"
            "height:%ipx\" alt=\"Worst pair as placed\"><figcaption>As placed from GPS"
            "</figcaption></figure>\n"
            "<figure style=\"flex:none\"><img src=\"crop_after.png\" style=\"width:%ipx;"
            "height:%ipx\" alt=\"Worst pair after registration\"><figcaption>After "
            "registration</figcaption></figure>\n</div>\n",
            c.width, cropShown, c.width, cropShown);
}

} // namespace report
