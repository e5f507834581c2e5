/*
 * Turns a survey model into the report folder: pictures, CSV tables, fit histograms and the HTML
 * page that shows them. The inputs are identified first, because later writes and removals are
 * checked against them. A part that fails is added to the model's problems and the work goes on;
 * only a missing folder or an unwritten page ends it with false. The page body is collected while
 * the parts are made, and the summary is built after it, once the problems and the outcome have
 * been gathered.
 */
#include "report/report_folder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <utility>

#include "report/fit_histogram.h"
#include "report/network_svg.h"
#include "report/page.h"
#include "report/section_layout.h"
#include "report/sections.h"
#include "report/text.h"
#include "report/view3d.h"

namespace report {

namespace {

namespace fs = std::filesystem;

// The files the report reads; none of them is ever written over. Each is
// known by its device and inode, taken once: a survey of a thousand scans
// writes thousands of files, and each is checked by one stat.
struct Inputs {
    std::set<std::pair<dev_t, ino_t>> files;
    void add(const std::string &path) {
        struct stat st;
        // An empty path or one that stat cannot reach adds nothing, so optional inputs can be
        // passed without a check by the caller.
        if (!path.empty() && stat(path.c_str(), &st) == 0)
            files.emplace(st.st_dev, st.st_ino);
    }
    // True when `path` is one of them (the same file, by any name).
    bool has(const fs::path &path) const {
        struct stat st;
        // stat follows symbolic links, so a link in the folder that leads to an input counts as
        // that input. A path that does not exist yet gives false and is free to be written.
        return stat(path.c_str(), &st) == 0 && files.count({st.st_dev, st.st_ino}) > 0;
    }
};

Inputs reportInputs(const SurveyModel &model, const ReportOptions &options) {
    const RunFiles &f = model.files;
    Inputs inputs;
    for (const std::string *path :
         {&f.database, &f.updated, &f.adjustment, &f.registration, &f.before, &f.after, &f.runLog,
          &f.settings, &f.record, &f.sigma, &options.truth, &options.versus})
        inputs.add(*path);
    for (const ScanEntry &s : model.scans)
        inputs.add(s.bovPath);
    return inputs;
}

// Writes `text` to `path` whole, unless `path` is one of the inputs; false
// with the reason when it cannot.
bool writeText(const fs::path &path, const std::string &text, const Inputs &inputs,
               std::string &message) {
    // Tested before writeReportFile gets the path, so that an input keeps its contents.
    if (inputs.has(path)) {
        message = "not written: " + path.string() + " is one of the report's inputs";
        return false;
    }
    std::string why; // only the write's own reason, never an earlier one
    // Success needs every byte taken by fwrite; an empty text passes as 0 == 0.
    const bool written = writeReportFile(
        path.string(),
        [&](FILE *out) { return fwrite(text.data(), 1, text.size(), out) == text.size(); }, why);
    // On success `message` stays as it was, so a caller that shares one string between several
    // writes may read it only after a false.
    if (!written)
        message = why;
    return written;
}

// The fit histograms the page shows; the folder holds every pair's.
constexpr size_t kFitsOnPage = 20;

// Writes the histogram of every pair of `order` into `fits`, created when
// missing. Returns false at the first that cannot be written, with the
// reason; true when there is none to write.
bool writeFitHistograms(const SurveyModel &model, const std::vector<size_t> &order,
                        const fs::path &fits, const Inputs &inputs, ReportOutcome &outcome,
                        std::string &why) {
    std::error_code error;
    // The names this run wrote, which the clean-up below must spare.
    std::set<std::string> written;
    if (!order.empty()) {
        fs::create_directories(fits, error);
        // The folder's existence decides, not the result of create_directories, which is also
        // false when the folder was already there.
        if (!fs::is_directory(fits, error)) {
            why = "cannot create the folder " + fits.string();
            return false;
        }
        for (size_t i : order) {
            // `fit` is an index into the record's pairs and is cast unchecked: `order` may hold
            // only pairs that have a recorded fit.
            const RecordedPair &r = model.record.pairs[static_cast<size_t>(model.pairs[i].fit)];
            const std::string name = fitHistogramName(r.scanA, r.scanB);
            // Leaving here skips the clean-up, so older histograms stay; those already written
            // remain listed in `outcome.files`.
            if (!writeText(fits / name, drawFitHistogram(r), inputs, why))
                return false;
            outcome.files.push_back((fits / name).string());
            written.insert(name);
        }
    }
    // An earlier report's histograms of pairs this run does not have would
    // pass for this run's: they go (only pictures named as ours, never an input).
    if (!fs::is_directory(fits, error))
        return true;
    // Names are gathered first and removed afterwards, because it is unspecified whether a
    // directory iterator notices changes made while it runs.
    std::vector<fs::path> old;
    for (const fs::directory_entry &entry : fs::directory_iterator(fits, error)) {
        const std::string name = entry.path().filename().string();
        // "pair_" and ".svg" take 9 characters, so "pair_.svg" is kept while "pair_1.svg", with
        // 10, can go. When `order` is empty `written` is empty too, and each such picture from an
        // earlier run is removed.
        if (name.rfind("pair_", 0) == 0 && name.size() > 9 &&
            name.compare(name.size() - 4, 4, ".svg") == 0 && !written.count(name) &&
            entry.is_regular_file(error) && !inputs.has(entry.path()))
            old.push_back(entry.path());
    }
    for (const fs::path &path : old)
        fs::remove(path, error);
    return true;
}

} // namespace

bool writeReportFolder(SurveyModel &model, const ReportOptions &options, ReportOutcome &outcome,
                       std::string &message) {
    // Nothing from an earlier call may survive in `outcome`; `model.problems`, by contrast, is
    // only appended to.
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
    // Scan heights are relative to the model's origin, the slice height is in survey coordinates.
    // With origin z 100 and scans at 1, 2 and 4 the heights are 101, 102 and 104, the median 102
    // and the slice 103.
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
    // renderSections receives only the folder and does not go through writeText, so all four
    // picture names are checked here beforehand. One clash turns off every section, and the flag
    // keeps a second clash from being reported.
    bool drawSections = options.drawSections;
    for (const char *name :
         {"section_before.png", "section_after.png", "crop_before.png", "crop_after.png"}) {
        if (drawSections && inputs.has(folder / name)) {
            model.problems.push_back(Problem{"sections", "not drawn: " + (folder / name).string() +
                                                             " is one of the report's inputs"});
            drawSections = false;
        }
    }
    // Built even when nothing is drawn, since pageSections takes it either way. The slice goes
    // back to model coordinates here: 103 with origin z 100 becomes 3.
    SectionRequest request = sectionRequest(model, outcome.sliceHeight - model.origin.z,
                                            options.sliceThickness, drawSections);
    titleSections(request, model.origin.z, "As placed from GPS", "After registration");
    if (drawSections) {
        // A scan that could not be read is reported by itself; whether the pictures exist is told
        // by `written` alone.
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
        // Result i is taken to belong to `model.scans[i]`; a scan without a result stays false and
        // counts as not read.
        for (size_t i = 0; i < sections.scans.size() && i < read.size(); ++i)
            read[i] = sections.scans[i].read;
        cropPair = worstPair(model, &read);
        // A negative index means no pair qualifies; `hasCrop` then stays false and the page gets a
        // null crop.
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

    // Made before the body is assembled, then placed between the network and the sections. The
    // predicate lets the view test its own paths against the inputs.
    const std::string viewPart = reportView(
        model, options, [&](const std::string &path) { return inputs.has(path); }, outcome.files);

    std::string body, scansCsv, pairsCsv, truthCsv;
    pageNetwork(body, networkDrawn);
    body += viewPart;
    pageSections(body, model, request, sections, hasCrop ? &crop : nullptr, cropPair, cropSections,
                 drawSections);
    const Tolerance tolerance{options.tolerance, options.range};
    pageScans(body, scansCsv, model, sections, tolerance);
    pagePairs(body, pairsCsv, model, tolerance);
    {
        // One order serves both the files and the page: every pair in it gets a file, while the
        // page is given the limit of 20. The files come first because pageFits is told whether
        // they were written.
        const std::vector<size_t> byFit = pairsByFit(model);
        std::string fitsWhy;
        const bool fitsWritten =
            writeFitHistograms(model, byFit, folder / "fits", inputs, outcome, fitsWhy);
        if (!fitsWritten)
            model.problems.push_back(Problem{"fit histograms", fitsWhy});
        pageFits(body, model, byFit, kFitsOnPage, fitsWritten, fitsWhy);
    }
    // Without a truth path pageTruth is not called, and when it returns false no comparison table
    // is written.
    if (!options.truth.empty() && pageTruth(body, truthCsv, model, options)) {
        if (writeText(folder / "truth_comparison.csv", truthCsv, inputs, why))
            outcome.files.push_back((folder / "truth_comparison.csv").string());
        else
            model.problems.push_back(Problem{"truth", why});
    }
    // The first entry spells out its type so that the type of the list can be deduced; the texts
    // are held by reference, not copied. A table that fails does not stop the other.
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
    pageSummary(page, model, outcome, tolerance);
    page += body;
    page += "</body>\n</html>\n";
    outcome.page = (folder / "index.html").string();
    // The reason goes straight into the caller's `message`, as this failure is returned and not
    // added to the problems. `outcome.page` is already set by then, but `outcome.files` gains the
    // page only after a successful write.
    if (!writeText(outcome.page, page, inputs, message))
        return false;
    outcome.files.push_back(outcome.page);
    return true;
}

} // namespace report
