/*
 * Builds the report's 3D view: library scripts and one thinned cloud script per usable scan go
 * into a subfolder, and a page made from a template loads them. reportView decides whether a view
 * is due, has writeView make it, and turns the outcome into a paragraph for the report. One
 * ViewOutcome is passed down the steps and gathers the files written, the totals and the reason
 * for a failure. The page is written after everything it loads, and an older page is removed when
 * no new one comes about, unless it counts as an input.
 */
#include "report/view3d.h"

#include <cstdio>
#include <filesystem>

#include "report/sections.h"
#include "report/text.h"
#include "report/view_clouds.h"
#include "report/view_page.h"

namespace report {

const char *const kViewLibraryFiles[3] = {"three.min.js", "OrbitControls.js", "LICENSE"};

namespace {

namespace fs = std::filesystem;

using IsInput = std::function<bool(const std::string &)>;

// An empty function means that no path is protected; calling it would throw.
bool isInput(const ViewRequest &request, const fs::path &path) {
    return request.isInput && request.isInput(path.string());
}

bool writeText(const fs::path &path, const std::string &text, std::string &message) {
    return writeReportFile(
        path.string(),
        [&](FILE *out) { return fwrite(text.data(), 1, text.size(), out) == text.size(); },
        message);
}

bool readWhole(const fs::path &path, std::string &text) {
    FILE *in = fopen(path.string().c_str(), "rb");
    if (!in)
        return false;
    char chunk[65536];
    size_t got;
    text.clear();
    while ((got = fread(chunk, 1, sizeof chunk, in)) > 0)
        text.append(chunk, got);
    const bool read = !ferror(in);
    fclose(in);
    return read;
}

// A string as a JavaScript literal inside a <script> element: "</" never
// appears, so the element cannot end early.
std::string scriptString(const std::string &text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            appendf(out, "\\u%04x", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A pose as the 4×4 row-major matrix that takes the scan's own frame into
// survey coordinates less the report's origin.
std::string poseMatrix(const Pose &pose) {
    const Rotation r = poseRotation(pose);
    std::string out;
    // The position fills the fourth column, at 3, 7 and 11 of the list; the rotation keeps nine
    // significant digits, the position six decimals.
    appendf(out, "[%.9g,%.9g,%.9g,%.6f,%.9g,%.9g,%.9g,%.6f,%.9g,%.9g,%.9g,%.6f,0,0,0,1]", r.m[0],
            r.m[1], r.m[2], pose.x, r.m[3], r.m[4], r.m[5], pose.y, r.m[6], r.m[7], r.m[8], pose.z);
    return out;
}

std::string hexColour(Rgb c) {
    char text[16];
    snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

// The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
// again; `from` must not be empty, as it would match without end.
void replaceAll(std::string &text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// One scan as the page sees it.
struct ViewScan {
    // Entry i belongs to model.scans[i]; `kept` stays 0 for a scan left out.
    uint64_t records = 0, kept = 0;
    std::string file; // the cloud file, relative to the folder; "" when none
    std::string why;  // why none
};

std::string pageText(const SurveyModel &model, const ViewRequest &request,
                     const std::vector<ViewScan> &scans) {
    // The origin the positions are less of, added back where the page reads a
    // position out; the point files carry no intensity yet.
    std::string data = "{\"maxPoints\":" + std::to_string(request.maxPoints);
    appendf(data, ",\"origin\":[%.6f,%.6f,%.6f],\"intensity\":false,\"scans\":[", model.origin.x,
            model.origin.y, model.origin.z);
    std::string clouds;
    for (size_t i = 0; i < scans.size(); ++i) {
        const ScanEntry &s = model.scans[i];
        appendf(data,
                "%s\n{\"pid\":%i,\"name\":%s,\"colour\":\"%s\",\"records\":%llu,\"kept\":%llu,"
                "\"why\":%s,\"placed\":%s,\"after\":%s}",
                i ? "," : "", s.PID, scriptString(fs::path(s.bovPath).filename().string()).c_str(),
                hexColour(scanColour(i)).c_str(), static_cast<unsigned long long>(scans[i].records),
                static_cast<unsigned long long>(scans[i].kept), scriptString(scans[i].why).c_str(),
                poseMatrix(s.before).c_str(), poseMatrix(s.after).c_str());
        // A scan left out still has its entry in the data, with its reason, but no script to load.
        if (!scans[i].file.empty())
            clouds += "<script src=\"" + xmlEscaped(scans[i].file) + "\"></script>\n";
    }
    data += "]}";
    std::string page = viewPageTemplate();
    replaceAll(page, "SURVEY_VIEW_DATA", data);
    // The placeholder is taken together with its line feed because each element brings its own;
    // with no clouds, nothing of either remains.
    replaceAll(page, "SURVEY_VIEW_CLOUDS\n", clouds);
    replaceAll(page, "SURVEY_VIEW_TITLE",
               xmlEscaped(fs::path(model.files.database).filename().string()));
    return page;
}

// Copies the library into FOLDER/view; false with the reason when a file
// cannot be read or written.
bool copyLibrary(const ViewRequest &request, const fs::path &into, ViewOutcome &outcome) {
    for (const char *name : kViewLibraryFiles) {
        std::string text;
        const fs::path from = fs::path(request.library) / name;
        if (!readWhole(from, text)) {
            outcome.message = "cannot read " + from.string();
            return false;
        }
        // Asked before each write; files copied earlier in the loop stay on disk and in
        // `outcome.files` when a later one is refused or fails.
        if (isInput(request, into / name)) {
            outcome.message =
                "not written: " + (into / name).string() + " is one of the report's inputs";
            return false;
        }
        if (!writeText(into / name, text, outcome.message)) {
            outcome.writeFailed = true;
            return false;
        }
        outcome.files.push_back((into / name).string());
    }
    return true;
}

// Thins every scan into its cloud file.
bool writeClouds(const SurveyModel &model, const ViewRequest &request, const fs::path &into,
                 std::vector<ViewScan> &scans, ViewOutcome &outcome) {
    // All scans are counted first, since a scan's share depends on the sizes of the others; one
    // that cannot be counted enters as 0, so it claims nothing from the budget.
    std::vector<uint64_t> records(model.scans.size(), 0);
    for (size_t i = 0; i < model.scans.size(); ++i)
        if (!bovRecordCount(model.scans[i].bovPath, records[i], scans[i].why))
            records[i] = 0;
    const std::vector<uint64_t> kept = thinnedCounts(records, request.maxPoints);
    for (size_t i = 0; i < model.scans.size(); ++i) {
        ViewScan &scan = scans[i];
        scan.records = records[i];
        if (!scan.why.empty())
            continue;
        if (kept[i] == 0) {
            scan.why = "no points";
            continue;
        }
        char name[32];
        // File names count from 1 and the index in the script from 0: the scan with i = 0 is in
        // cloud_001.js, which calls surveyViewCloud(0, ...).
        snprintf(name, sizeof name, "cloud_%03zu.js", i + 1);
        if (isInput(request, into / name)) {
            outcome.message =
                "not written: " + (into / name).string() + " is one of the report's inputs";
            return false;
        }
        ThinnedCloud cloud;
        // Kept apart from outcome.message, so that a scan merely left out does not leave its text
        // in the outcome of a view that succeeds.
        std::string message;
        const bool written = writeReportFile(
            (into / name).string(),
            [&](FILE *out) {
                // The points stand between the quotes as base64, which has neither quotes nor
                // backslashes, so they need no escaping.
                if (fprintf(out, "surveyViewCloud(%zu, \"", i) < 0)
                    return false;
                if (!writeThinnedCloud(model.scans[i].bovPath, records[i], kept[i], out, cloud))
                    return false;
                return fputs("\");\n", out) >= 0;
            },
            message);
        // The body returns false for two different troubles: the scan's own file could not be
        // read, which costs just this scan, or the output failed, which ends the view. `read`
        // being false with a reason in cloud.message marks the first.
        if (!written && !cloud.read && !cloud.message.empty()) {
            scan.why = cloud.message; // the scan is left out, the view goes on
            continue;
        }
        if (!written) {
            outcome.message = message;
            outcome.writeFailed = true;
            return false;
        }
        // Taken from what was written, not from the planned kept[i]: records passed over while
        // streaming make it smaller.
        scan.kept = cloud.kept;
        scan.file = "view/" + std::string(name);
        outcome.files.push_back((into / name).string());
        outcome.points += cloud.kept;
        ++outcome.scansShown;
    }
    return true;
}

} // namespace

ViewOutcome writeView(const SurveyModel &model, const ViewRequest &request) {
    ViewOutcome outcome;
    const fs::path folder(request.folder), into = folder / "view";
    const fs::path page = folder / "view.html";
    // Checked before the folder is made, so that a refused page leaves the disk untouched.
    if (isInput(request, page)) {
        outcome.message = "not written: " + page.string() + " is one of the report's inputs";
        return outcome;
    }
    std::error_code error;
    fs::create_directories(into, error);
    // This test decides, not the result of create_directories: a folder that is already there will
    // do.
    if (!fs::is_directory(into, error)) {
        outcome.message = "cannot create the folder " + into.string() + ": " + error.message();
        outcome.writeFailed = true;
        return outcome;
    }
    std::vector<ViewScan> scans(model.scans.size());
    if (!copyLibrary(request, into, outcome) || !writeClouds(model, request, into, scans, outcome))
        return outcome;
    if (!writeText(page, pageText(model, request, scans), outcome.message)) {
        outcome.writeFailed = true;
        return outcome;
    }
    outcome.files.push_back(page.string());
    outcome.written = true;
    return outcome;
}

std::string findViewLibrary(const std::string &given, const std::string &program,
                            std::string &message) {
    fs::path folder = given;
    // For a program at /opt/tools/bin/survey_report this gives
    // /opt/tools/bin/../share/survey-tools/three; lexically_normal folds the "bin/.." away in the
    // path returned.
    if (given.empty())
        folder = fs::path(program).parent_path() / ".." / "share" / "survey-tools" / "three";
    for (const char *name : kViewLibraryFiles) {
        std::error_code error;
        if (!fs::is_regular_file(folder / name, error)) {
            message = "three.js was not found: " + (folder / name).lexically_normal().string() +
                      " is missing (scripts/demo and scripts/test install it; or name its folder "
                      "with --view-library)";
            return "";
        }
    }
    return folder.lexically_normal().string();
}

void removeOldView(const std::string &folder, const IsInput &isInputPath) {
    const fs::path page = fs::path(folder) / "view.html";
    if (isInputPath && isInputPath(page.string()))
        return;
    std::error_code error;
    // With the error_code form a page that is absent or cannot be removed raises nothing; the
    // files in view/ stay.
    fs::remove(page, error);
}

std::string viewParagraph(const ViewOutcome *outcome, const std::string &why) {
    std::string text = "<h2>3D view</h2>\n";
    if (outcome && outcome->written) {
        appendf(text,
                "<p><a href=\"view.html\">The survey in 3D</a>: %llu points of %i scan%s, "
                "coloured as here, as placed and after registration; turn and zoom it in the "
                "browser.</p>\n",
                static_cast<unsigned long long>(outcome->points), outcome->scansShown,
                outcome->scansShown == 1 ? "" : "s");
        return text;
    }
    // A given outcome supplies the reason, even if `why` has text; it is escaped here because
    // messages can hold file paths.
    appendf(text, "<p class=\"note\">Left out: %s.</p>\n",
            xmlEscaped(outcome ? outcome->message : why).c_str());
    return text;
}

std::string reportView(SurveyModel &model, const ReportOptions &options, const IsInput &isInputPath,
                       std::vector<std::string> &files, bool &writeFailed) {
    writeFailed = false;
    if (!options.drawView || !options.drawSections) {
        removeOldView(options.folder, isInputPath);
        return viewParagraph(nullptr, options.drawView ? "--no-sections reads no point file"
                                                       : "not asked for (--no-view)");
    }
    ViewOutcome outcome;
    if (options.viewLibrary.empty()) {
        // `written` stays false, so a missing library goes the same way below as a failed view:
        // the old page is removed and a problem noted.
        outcome.message = options.viewLibraryMissing;
    } else {
        ViewRequest request;
        request.folder = options.folder;
        request.library = options.viewLibrary;
        request.maxPoints = options.viewPoints;
        request.isInput = isInputPath;
        outcome = writeView(model, request);
    }
    writeFailed = outcome.writeFailed;
    if (!outcome.written) {
        removeOldView(options.folder, isInputPath);
        model.problems.push_back(Problem{"3D view", "left out: " + outcome.message});
    }
    // Added even when the view failed, since library files and clouds written before the failure
    // are on disk.
    files.insert(files.end(), outcome.files.begin(), outcome.files.end());
    return viewParagraph(&outcome, "");
}

} // namespace report
