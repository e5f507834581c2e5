#include "report/page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "report/text.h"

namespace report {

namespace fs = std::filesystem;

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

} // namespace report
