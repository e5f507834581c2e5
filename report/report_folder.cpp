#include "report/report_folder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "pointfiles/output_file.h"
#include "report/network_svg.h"
#include "report/section_layout.h"
#include "report/sections.h"
#include "report/text.h"
#include "report/view3d.h"

namespace report {

namespace {

namespace fs = std::filesystem;

// Writes `text` to `path` whole; false with the reason when it cannot.
// The files the report reads; none of them is ever written over.
struct Inputs {
    std::vector<std::string> paths;
    // True when `path` is one of them (the same file, by any name).
    bool has(const fs::path &path) const {
        for (const std::string &input : paths) {
            std::error_code error;
            if (!input.empty() && fs::equivalent(path, input, error))
                return true;
        }
        return false;
    }
};

Inputs reportInputs(const SurveyModel &model, const ReportOptions &options) {
    const RunFiles &f = model.files;
    Inputs inputs{{f.database, f.updated, f.adjustment, f.registration, f.before, f.after, f.runLog,
                   f.settings, f.record, options.truth, options.versus}};
    for (const ScanEntry &s : model.scans)
        inputs.paths.push_back(s.bovPath);
    return inputs;
}

// Writes `text` to `path` whole, unless `path` is one of the inputs; false
// with the reason when it cannot.
bool writeText(const fs::path &path, const std::string &text, const Inputs &inputs,
               std::string &message) {
    if (inputs.has(path)) {
        message = "not written: " + path.string() + " is one of the report's inputs";
        return false;
    }
    int error = 0;
    switch (pointfiles::writeWholeFile(
        path.string(), "wb",
        [&](FILE *out) { return fwrite(text.data(), 1, text.size(), out) == text.size(); },
        error)) {
    case pointfiles::FileStatus::Done:
        return true;
    case pointfiles::FileStatus::NotCreated:
        message = "cannot create " + path.string();
        return false;
    default: // the file that was there, if any, stays
        message = "cannot write " + path.string();
        return false;
    }
}

// A length in millimetres for the tables, or a dash.
std::string millimetres(bool has, double metres) {
    if (!has)
        return "–";
    if (!std::isfinite(metres))
        return "no overlap";
    if (metres >= 999.0)
        return "no match";
    char text[64];
    snprintf(text, sizeof text, "%.1f", metres * 1000);
    return text;
}

// A number with `decimals` decimals (a sign always with `sign`), or "" without one.
std::string csvNumber(bool has, double value, int decimals = 6, bool sign = false) {
    if (!has || !std::isfinite(value))
        return "";
    char text[64];
    if (sign)
        snprintf(text, sizeof text, "%+.*f", decimals, value);
    else
        snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

double median(std::vector<double> values) {
    values.erase(std::remove_if(values.begin(), values.end(),
                                [](double v) { return !std::isfinite(v) || v >= 999.0; }),
                 values.end());
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

std::string hexColour(Rgb c) {
    char text[16];
    snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

void pageHead(std::string &page, const SurveyModel &model) {
    appendf(page,
            "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<title>Survey report: %s</title>\n",
            xmlEscaped(fs::path(model.files.database).filename().string()).c_str());
    page += "<style>\n"
            "body { font-family: 'DejaVu Sans', Arial, sans-serif; margin: 24px; color: #222; "
            "max-width: 1260px; }\n"
            "h1 { font-size: 22px; } h2 { font-size: 18px; margin-top: 32px; "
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
            "</style>\n</head>\n<body>\n";
}

// The run record the report used: which run, and what it changed.
void pageRecord(std::string &page, const SurveyModel &model) {
    const RunRecordInfo &r = model.record;
    appendf(page,
            "<div class=\"record\"><b>Run record</b> %s: varnel %s, run from %s to %s (UTC), "
            "run modes %s, SOLVER %i, exit status %i.<br>\n",
            xmlEscaped(r.path).c_str(), xmlEscaped(r.version).c_str(), xmlEscaped(r.start).c_str(),
            xmlEscaped(r.end).c_str(), xmlEscaped(r.runModes.empty() ? "none" : r.runModes).c_str(),
            r.solver, r.exitStatus);
    if (!model.settingsFromRecord)
        appendf(page, "Pairs judged by the settings of %s (--settings), not the record's.<br>\n",
                xmlEscaped(model.files.settings).c_str());
    else if (r.settingsFile.empty())
        page += "Pairs judged by the record's settings (no settings file: varnel's defaults";
    else
        appendf(page, "Pairs judged by the record's settings (read from %s",
                xmlEscaped(r.settingsFile).c_str());
    if (model.settingsFromRecord) {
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
    page += *sep == ' ' ? " none.</div>\n" : ".</div>\n";
}

void pageSummary(std::string &page, const SurveyModel &model, const ReportOutcome &outcome) {
    appendf(page, "<h1>Survey report: %s</h1>\n",
            xmlEscaped(fs::path(model.files.database).filename().string()).c_str());
    int fates[6] = {0, 0, 0, 0, 0, 0};
    std::vector<double> before, after;
    int adjusted = 0;
    for (const PairEntry &p : model.pairs) {
        ++fates[static_cast<int>(p.fate)];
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
    const double mb = median(before), ma = median(after);
    if (model.hasBefore || model.hasAfter)
        appendf(
            page,
            "<p>Median weighted RMS of the pairs: %s mm as placed, %s mm after registration.</p>\n",
            millimetres(model.hasBefore, mb).c_str(), millimetres(model.hasAfter, ma).c_str());
    appendf(page,
            "<p class=\"note\">Sections at %.2f m height. Coordinates in the plots are "
            "survey coordinates less (%.0f, %.0f).</p>\n",
            outcome.sliceHeight, model.origin.x, model.origin.y);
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

void pageNetwork(std::string &page, bool drawn) {
    page += "<h2>Network</h2>\n";
    if (drawn)
        page += "<img class=\"plot\" src=\"network.svg\" alt=\"Network plot: every scan and pair, "
                "as placed and after registration\">\n";
    else
        page += "<p>The network plot could not be written.</p>\n";
}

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
    const double pixel = (request.overview.maxX - request.overview.minX) / request.overview.width;
    appendf(page,
            "<p class=\"note\">Horizontal slice %.2f m thick about %.2f m, seen from above, "
            "north up, %.3g cm a pixel (the pictures are shown at their own size); points "
            "coloured by scan, the key and a scale bar below each picture. Walls that several "
            "scans see show as one thin line where the scans fit and as several where they do "
            "not.",
            request.thickness, request.sliceZ + model.origin.z, pixel * 100);
    if (request.thicknessChosen && request.wallPointsPerPixel > 0)
        appendf(page,
                " The thickness was chosen from the scans' point density: at it a wall of the "
                "sparsest scan puts about %.1f points into each pixel it crosses "
                "(--slice-thickness sets another).",
                request.wallPointsPerPixel);
    page += "</p>\n";
    const SectionWindow &w = request.overview;
    const int shown = result.pictureHeight;
    appendf(page,
            "<figure style=\"margin:8px 0\"><img src=\"section_before.png\" style=\"width:%ipx;"
            "height:%ipx\" alt=\"Section as placed\"><figcaption>As placed from GPS"
            "</figcaption></figure>\n"
            "<figure style=\"margin:8px 0\"><img src=\"section_after.png\" style=\"width:%ipx;"
            "height:%ipx\" alt=\"Section after registration\"><figcaption>After registration"
            "</figcaption></figure>\n",
            w.width, shown, w.width, shown);
    if (!crop || cropPair < 0)
        return;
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

void pageScans(std::string &page, std::string &csv, const SurveyModel &model,
               const SectionResult &sections) {
    page += "<h2>Scans</h2>\n<p class=\"note\">Worst first, by the mean weighted RMS of the "
            "scan's pairs after registration (as placed when there is no table after).</p>\n"
            "<table>\n<tr><th class=\"text\">Scan</th><th class=\"text\">Point file</th>"
            "<th>Yaw correction (°)</th><th>Height correction (mm)</th><th>Pairs used</th>"
            "<th>RMS of its pairs as placed (mm)</th><th>after (mm)</th>"
            "<th>Points in the slice as placed / after</th></tr>\n";
    csv = "PID,BSID,LID,file,adjusted,dYAW,dZ,pairs_used,rms_before,rms_after\n";
    for (size_t i : scansWorstFirst(model)) {
        const ScanEntry &s = model.scans[i];
        std::string slice = "–"; // the sections' results are in table order
        if (i < sections.scans.size())
            slice = sections.scans[i].read ? std::to_string(sections.scans[i].sliceBefore) + " / " +
                                                 std::to_string(sections.scans[i].sliceAfter)
                                           : "not read";
        appendf(page,
                "<tr%s><td class=\"text\"><span class=\"swatch\" style=\"background:%s\"></span>%i"
                "</td><td class=\"text\">%s</td><td>%s</td><td>%s</td><td>%i</td><td>%s</td>"
                "<td>%s</td><td>%s</td></tr>\n",
                model.hasAdjustment && !s.adjusted ? " class=\"warn\"" : "",
                hexColour(scanColour(i)).c_str(), s.PID,
                xmlEscaped(fs::path(s.bovPath).filename().string()).c_str(),
                s.adjusted ? csvNumber(true, s.yawCorrection, 4, true).c_str() : "kept",
                s.adjusted ? csvNumber(true, s.heightCorrection * 1000, 1, true).c_str() : "kept",
                s.pairsUsed, millimetres(true, s.rmsBefore).c_str(),
                millimetres(model.hasAfter, s.rmsAfter).c_str(), slice.c_str());
        appendf(csv, "%i,%i,%s,%s,%i,%s,%s,%i,%s,%s\n", s.PID, s.BSID, s.LID.c_str(),
                fs::path(s.bovPath).filename().string().c_str(), s.adjusted ? 1 : 0,
                csvNumber(s.adjusted, s.yawCorrection).c_str(),
                csvNumber(s.adjusted, s.heightCorrection).c_str(), s.pairsUsed,
                csvNumber(true, s.rmsBefore).c_str(),
                csvNumber(model.hasAfter, s.rmsAfter).c_str());
    }
    page += "</table>\n<p class=\"note\">Also as <a href=\"scans.csv\">scans.csv</a>.</p>\n";
}

void pagePairs(std::string &page, std::string &csv, const SurveyModel &model) {
    page +=
        "<h2>Pairs</h2>\n<p class=\"note\">Pairs never worked on first, then by weighted "
        "RMS after registration (as placed when there is no table after), the largest "
        "first.</p>\n<table>\n<tr><th class=\"text\">Scans</th><th>Spacing (m)</th>"
        "<th>RMS as placed (mm)</th><th>RMS after (mm)</th><th>Points as placed</th>"
        "<th>Points after</th><th>Registration RMS (mm)</th><th class=\"text\">Fate</th></tr>\n";
    csv = "scanA,scanB,spacing,rms_before,rms_after,points_before,points_after,registration_rms,"
          "registration_points,fate,why\n";
    for (size_t i : pairsWorstFirst(model)) {
        const PairEntry &p = model.pairs[i];
        const ScanEntry &a = model.scans[p.a], &b = model.scans[p.b];
        const bool bad = p.fate == PairFate::NotPrepared || p.fate == PairFate::Skipped ||
                         p.fate == PairFate::Rejected;
        std::string fate = fateText(p.fate);
        if (!p.why.empty())
            fate += ": " + p.why;
        appendf(page,
                "<tr%s><td class=\"text\">%i–%i</td><td>%.1f</td><td>%s</td><td>%s</td>"
                "<td>%s</td><td>%s</td><td>%s</td><td class=\"text\">%s</td></tr>\n",
                bad ? " class=\"bad\"" : "", a.PID, b.PID, p.spacing,
                millimetres(p.hasBefore, p.rmsBefore).c_str(),
                millimetres(p.hasAfter, p.rmsAfter).c_str(),
                p.hasBefore ? std::to_string(p.pointsBefore).c_str() : "–",
                p.hasAfter ? std::to_string(p.pointsAfter).c_str() : "–",
                millimetres(p.registered, p.registrationRms).c_str(), xmlEscaped(fate).c_str());
        std::string why = p.why;
        std::replace(why.begin(), why.end(), ',', ';');
        appendf(csv, "%i,%i,%.6f,%s,%s,%s,%s,%s,%s,%s,%s\n", a.PID, b.PID, p.spacing,
                csvNumber(p.hasBefore, p.rmsBefore).c_str(),
                csvNumber(p.hasAfter, p.rmsAfter).c_str(),
                p.hasBefore ? std::to_string(p.pointsBefore).c_str() : "",
                p.hasAfter ? std::to_string(p.pointsAfter).c_str() : "",
                csvNumber(p.registered, p.registrationRms).c_str(),
                p.registered ? std::to_string(p.registrationPoints).c_str() : "", fateText(p.fate),
                why.c_str());
    }
    page += "</table>\n<p class=\"note\">Also as <a href=\"pairs.csv\">pairs.csv</a>.</p>\n";
}

// The truth of a sample survey against the database and the updated one(s).
bool pageTruth(std::string &page, std::string &csv, SurveyModel &model,
               const ReportOptions &options) {
    std::vector<TruthRow> truth;
    std::vector<DatabaseRow> updated, second;
    std::vector<AdjustmentRow> adjustment;
    std::string message;
    if (!readTruthTable(options.truth, truth, message)) {
        model.problems.push_back(Problem{"truth", message});
        return false;
    }
    if (model.hasUpdated)
        readScanDatabase(model.files.updated, updated, message);
    if (model.hasAdjustment)
        readAdjustmentReport(model.files.adjustment, adjustment, message);
    const bool versus =
        !options.versus.empty() && readScanDatabase(options.versus, second, message);
    if (!options.versus.empty() && !versus)
        model.problems.push_back(Problem{"second solver", message});
    const std::vector<ScanOutcome> outcomes = scanOutcomes(truth, updated, adjustment);
    const std::vector<ScanOutcome> others = scanOutcomes(truth, second, {});
    page += "<h2>Against the truth</h2>\n<p class=\"note\">Error: in the database, less the "
            "truth. Remaining: in the updated database, less the truth.</p>\n<table>\n"
            "<tr><th class=\"text\">Scan</th><th>Yaw error (°)</th><th>correction</th>"
            "<th>remaining</th><th>Height error (mm)</th><th>correction</th><th>remaining</th>";
    if (versus)
        page += "<th>Yaw remaining, second solver (°)</th><th>Height remaining, second solver "
                "(mm)</th>";
    page += "</tr>\n";
    csv = "PID,yaw_error,yaw_correction,yaw_remaining,height_error,height_correction,"
          "height_remaining\n";
    double yawBefore = 0, yawAfter = 0, heightBefore = 0, heightAfter = 0;
    for (size_t i = 0; i < outcomes.size(); ++i) {
        const ScanOutcome &s = outcomes[i];
        appendf(page,
                "<tr><td class=\"text\">%i</td><td>%+.4f</td><td>%s</td><td>%+.4f</td>"
                "<td>%+.1f</td><td>%s</td><td>%+.1f</td>",
                s.PID, s.yawError,
                s.adjusted ? csvNumber(true, s.yawCorrection, 4, true).c_str() : "none",
                s.yawRemaining, s.heightError * 1000,
                s.adjusted ? csvNumber(true, s.heightCorrection * 1000, 1, true).c_str() : "none",
                s.heightRemaining * 1000);
        if (versus)
            appendf(page, "<td>%+.5f</td><td>%+.2f</td>", others[i].yawRemaining,
                    others[i].heightRemaining * 1000);
        page += "</tr>\n";
        appendf(csv, "%i,%.6f,%s,%.6f,%.6f,%s,%.6f\n", s.PID, s.yawError,
                csvNumber(s.adjusted, s.yawCorrection).c_str(), s.yawRemaining, s.heightError,
                csvNumber(s.adjusted, s.heightCorrection).c_str(), s.heightRemaining);
        yawBefore += std::fabs(s.yawError);
        yawAfter += std::fabs(s.yawRemaining);
        heightBefore += std::fabs(s.heightError);
        heightAfter += std::fabs(s.heightRemaining);
    }
    appendf(page,
            "</table>\n<p>Total |yaw error| %.4f° before, %.4f° after; total |height error| "
            "%.1f mm before, %.1f mm after.</p>\n",
            yawBefore, yawAfter, heightBefore * 1000, heightAfter * 1000);
    return true;
}

} // namespace

bool writeReportFolder(SurveyModel &model, const ReportOptions &options, ReportOutcome &outcome,
                       std::string &message) {
    outcome = ReportOutcome();
    const fs::path folder(options.folder);
    std::error_code error;
    fs::create_directories(folder, error);
    if (!fs::is_directory(folder, error)) {
        message = "cannot create the folder " + folder.string();
        return false;
    }

    std::vector<double> heights;
    for (const ScanEntry &s : model.scans)
        heights.push_back(s.after.z + model.origin.z);
    outcome.sliceHeight = options.hasSliceHeight ? options.sliceHeight : median(heights) + 1.0;

    const Inputs inputs = reportInputs(model, options);
    const NetworkPlot plot = drawNetwork(model);
    outcome.labelsLeftOut = plot.labelsLeftOut;
    std::string why;
    const bool networkDrawn = writeText(folder / "network.svg", plot.svg, inputs, why);
    if (networkDrawn)
        outcome.files.push_back((folder / "network.svg").string());
    else
        model.problems.push_back(Problem{"network plot", why});

    SectionResult sections, cropSections;
    SectionRequest crop;
    bool hasCrop = false;
    int cropPair = -1;
    bool drawSections = options.drawSections;
    for (const char *name :
         {"section_before.png", "section_after.png", "crop_before.png", "crop_after.png"}) {
        if (drawSections && inputs.has(folder / name)) {
            model.problems.push_back(Problem{"sections", "not drawn: " + (folder / name).string() +
                                                             " is one of the report's inputs"});
            drawSections = false;
        }
    }
    SectionRequest request = sectionRequest(model, outcome.sliceHeight - model.origin.z,
                                            options.sliceThickness, drawSections);
    titleSections(request, model.origin.z, "As placed from GPS", "After registration");
    if (drawSections) {
        sections = renderSections(request, folder.string());
        for (const SectionScanResult &r : sections.scans)
            if (!r.read)
                model.problems.push_back(Problem{"sections", "scan " + std::to_string(r.PID) +
                                                                 " left out: " + r.message});
        if (!sections.written) {
            model.problems.push_back(Problem{"sections", sections.message});
        } else {
            for (const char *name : {"section_before.png", "section_after.png"})
                outcome.files.push_back((folder / name).string());
        }
        // The worst pair whose two point files were read.
        std::vector<bool> read(model.scans.size(), false);
        for (size_t i = 0; i < sections.scans.size() && i < read.size(); ++i)
            read[i] = sections.scans[i].read;
        cropPair = worstPair(model, &read);
        if (cropPair >= 0) {
            crop = cropRequest(model, request, cropPair);
            titleSections(crop, model.origin.z, "As placed", "After registration");
            cropSections = renderSections(crop, folder.string());
            hasCrop = true;
            if (!cropSections.written)
                model.problems.push_back(
                    Problem{"crop around the worst pair", cropSections.message});
            else
                for (const char *name : {"crop_before.png", "crop_after.png"})
                    outcome.files.push_back((folder / name).string());
        }
    }

    const std::string viewPart = reportView(
        model, options, [&](const std::string &path) { return inputs.has(path); }, outcome.files);

    std::string body, scansCsv, pairsCsv, truthCsv;
    pageNetwork(body, networkDrawn);
    body += viewPart;
    pageSections(body, model, request, sections, hasCrop ? &crop : nullptr, cropPair, cropSections,
                 drawSections);
    pageScans(body, scansCsv, model, sections);
    pagePairs(body, pairsCsv, model);
    if (!options.truth.empty() && pageTruth(body, truthCsv, model, options)) {
        if (writeText(folder / "truth_comparison.csv", truthCsv, inputs, why))
            outcome.files.push_back((folder / "truth_comparison.csv").string());
        else
            model.problems.push_back(Problem{"truth", why});
    }
    for (const auto &[name, text] :
         {std::pair<const char *, const std::string &>{"scans.csv", scansCsv},
          {"pairs.csv", pairsCsv}}) {
        if (writeText(folder / name, text, inputs, why))
            outcome.files.push_back((folder / name).string());
        else
            model.problems.push_back(Problem{"tables", why});
    }

    std::string page;
    pageHead(page, model);
    pageSummary(page, model, outcome);
    page += body;
    page += "</body>\n</html>\n";
    outcome.page = (folder / "index.html").string();
    if (!writeText(outcome.page, page, inputs, message))
        return false;
    outcome.files.push_back(outcome.page);
    return true;
}

} // namespace report
