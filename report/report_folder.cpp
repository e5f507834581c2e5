#include "report/report_folder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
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
    // The report is made in `staged` and then moved into `folder`: a staged
    // file is checked under the name it will have.
    std::string staged, folder;
    void add(const std::string &path) {
        struct stat st;
        if (!path.empty() && stat(path.c_str(), &st) == 0)
            files.emplace(st.st_dev, st.st_ino);
    }
    // The name a staged path will have in the report folder.
    fs::path finalName(const fs::path &path) const {
        const std::string p = path.string();
        if (!staged.empty() && p.compare(0, staged.size(), staged) == 0)
            return fs::path(folder + p.substr(staged.size()));
        return path;
    }
    // True when `path` (or the name it will have) is one of them (the same
    // file, by any name).
    bool has(const fs::path &path) const {
        struct stat st;
        const fs::path name = finalName(path);
        return stat(name.c_str(), &st) == 0 && files.count({st.st_dev, st.st_ino}) > 0;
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

// The reasons of the files that could not be written: any makes the new
// report unfinished, and the earlier one stays.
using WriteFailures = std::vector<std::string>;

// Writes `path` whole with `body` giving its bytes, unless `path` is one of
// the inputs; false with the reason when it cannot (a write that failed
// noted in `failures`).
bool writeWith(const fs::path &path, const std::function<bool(FILE *)> &body, const Inputs &inputs,
               std::string &message, WriteFailures &failures) {
    if (inputs.has(path)) {
        message =
            "not written: " + inputs.finalName(path).string() + " is one of the report's inputs";
        return false;
    }
    std::string why; // only the write's own reason, never an earlier one
    const bool written = writeReportFile(path.string(), body, why);
    if (!written) {
        message = why;
        failures.push_back(why);
    }
    return written;
}

// The same for the `parts`, one after the other.
bool writeText(const fs::path &path, std::initializer_list<const std::string *> parts,
               const Inputs &inputs, std::string &message, WriteFailures &failures) {
    return writeWith(
        path,
        [&](FILE *out) {
            for (const std::string *text : parts)
                if (fwrite(text->data(), 1, text->size(), out) != text->size())
                    return false;
            return true;
        },
        inputs, message, failures);
}

bool writeText(const fs::path &path, const std::string &text, const Inputs &inputs,
               std::string &message, WriteFailures &failures) {
    return writeText(path, {&text}, inputs, message, failures);
}

// The fit histograms the page shows; the folder holds every pair's.
constexpr size_t kFitsOnPage = 20;

// Writes the histogram of every pair of `order` into `fits`, created when
// missing. Returns false at the first that cannot be written, with the
// reason; true when there is none to write.
bool writeFitHistograms(const SurveyModel &model, const std::vector<size_t> &order,
                        const fs::path &fits, const Inputs &inputs, ReportOutcome &outcome,
                        std::string &why, WriteFailures &failures) {
    if (order.empty())
        return true;
    std::error_code error;
    fs::create_directories(fits, error);
    if (!fs::is_directory(fits, error)) {
        why =
            "cannot create the folder " + inputs.finalName(fits).string() + ": " + error.message();
        failures.push_back(why);
        return false;
    }
    for (size_t i : order) {
        const RecordedPair &r = model.record.pairs[static_cast<size_t>(model.pairs[i].fit)];
        const std::string name = fitHistogramName(r.scanA, r.scanB);
        if (!writeText(fits / name, drawFitHistogram(r), inputs, why, failures))
            return false;
        outcome.files.push_back((fits / name).string());
    }
    return true;
}

const char *const kLinkRefused =
    ": it is a symbolic link (the report writes and removes files only in folders of its own)";

// What stands at `path` when the report would write into it as a folder of
// its own: "" when it is a folder (not a link to one) or nothing, else why
// the report refuses it.
std::string notOwnFolder(const fs::path &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? "" : path.string() + ": " + strerror(errno);
    if (S_ISLNK(st.st_mode))
        return "cannot write into " + path.string() + kLinkRefused;
    if (!S_ISDIR(st.st_mode))
        return "cannot create the folder " + path.string() + ": " + strerror(ENOTDIR);
    return "";
}

// Every occurrence of `from` in `text` replaced by `to`, in one pass: a
// page of a large survey is hundreds of megabytes.
void replaceEvery(std::string &text, const std::string &from, const std::string &to) {
    size_t at = from.empty() ? std::string::npos : text.find(from);
    if (at == std::string::npos)
        return;
    std::string replaced;
    size_t done = 0;
    for (; at != std::string::npos; at = text.find(from, done)) {
        replaced.append(text, done, at - done);
        replaced += to;
        done = at + from.size();
    }
    replaced.append(text, done, std::string::npos);
    text.swap(replaced);
}

// The files under `staged`, relative to it, the page last and the view's
// page before it: each replaces its name only after everything it shows.
std::vector<fs::path> stagedFiles(const fs::path &staged) {
    std::vector<fs::path> files, pages;
    std::error_code error;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(staged, error)) {
        if (!e.is_regular_file(error))
            continue;
        const fs::path rel = fs::relative(e.path(), staged, error);
        (rel == "index.html" || rel == "view.html" ? pages : files).push_back(rel);
    }
    std::sort(files.begin(), files.end());
    std::sort(pages.begin(), pages.end(), [](const fs::path &a, const fs::path &b) {
        return a == "view.html" && b != "view.html";
    });
    files.insert(files.end(), pages.begin(), pages.end());
    return files;
}

// Opens the folder `name` in the open folder `at` (AT_FDCWD: the working
// folder) without following a link, made first when `create` asks; -1 with
// the reason (`shown` names it) when it cannot be, or is a link.
int openOwnFolder(int at, const std::string &name, bool create, const std::string &shown,
                  std::string &why) {
    if (create && mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) {
        why = "cannot create the folder " + shown + ": " + strerror(errno);
        return -1;
    }
    const int fd = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        return fd;
    const int error = errno;
    struct stat st;
    if (fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        why = "cannot write into " + shown + kLinkRefused;
    else
        why = "cannot open the folder " + shown + ": " + strerror(error);
    return -1;
}

// Moves the staged report into `folder`, file by file (each rename replaces
// the earlier file at once), through folders opened without following a
// link, then removes what the earlier report left that the new one does not
// have: histograms of other pairs, and view.html when there is no view now.
// `moved` counts the files moved; false on the first that cannot be, with the
// reason.
bool moveIntoPlace(const fs::path &staged, const fs::path &folder, const Inputs &inputs,
                   size_t &moved, std::string &why) {
    moved = 0;
    const std::vector<fs::path> files = stagedFiles(staged);
    const int root = openOwnFolder(AT_FDCWD, folder.string(), false, folder.string(), why);
    if (root < 0)
        return false;
    std::map<std::string, int> subfolders; // "fits", "view": opened once each
    std::set<std::string> fits;
    bool placed = true;
    for (const fs::path &rel : files) {
        int into = root;
        const std::string sub = rel.parent_path().string();
        if (!sub.empty()) {
            if (!subfolders.count(sub))
                subfolders[sub] = openOwnFolder(root, sub, true, (folder / sub).string(), why);
            into = subfolders[sub];
            if (into < 0) {
                placed = false;
                break;
            }
        }
        if (sub == "fits")
            fits.insert(rel.filename().string());
        if (inputs.has(folder / rel))
            continue; // never over an input (the page says so)
        if (renameat(AT_FDCWD, (staged / rel).c_str(), into, rel.filename().c_str()) != 0) {
            why = "cannot move the new " + (folder / rel).string() +
                  " into place: " + strerror(errno);
            placed = false;
            break;
        }
        ++moved;
    }
    if (placed) {
        // An earlier report's histograms of pairs this run does not have would
        // pass for this run's: they go (only pictures named as ours, never an input).
        std::string ignored;
        const int oldFits = subfolders.count("fits")
                                ? dup(subfolders["fits"])
                                : openOwnFolder(root, "fits", false, "fits", ignored);
        DIR *listing = oldFits >= 0 ? fdopendir(oldFits) : nullptr;
        std::vector<std::string> old;
        while (listing) {
            const dirent *entry = readdir(listing);
            if (!entry)
                break;
            const std::string name = entry->d_name;
            struct stat st;
            if (name.rfind("pair_", 0) == 0 && name.size() > 9 &&
                name.compare(name.size() - 4, 4, ".svg") == 0 && !fits.count(name) &&
                fstatat(dirfd(listing), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(st.st_mode) && !inputs.has(folder / "fits" / name))
                old.push_back(name);
        }
        for (const std::string &name : old)
            unlinkat(dirfd(listing), name.c_str(), 0);
        if (listing)
            closedir(listing);
        else if (oldFits >= 0)
            close(oldFits);
        // A folder without the view never shows an old one.
        if (std::find(files.begin(), files.end(), fs::path("view.html")) == files.end() &&
            !inputs.has(folder / "view.html"))
            unlinkat(root, "view.html", 0);
    }
    for (const auto &[name, fd] : subfolders)
        if (fd >= 0)
            close(fd);
    close(root);
    return placed;
}

// Writes the report into `staged` as if it were the folder; the write
// failures go to `failures`. False when the page cannot be written.
bool writeStagedReport(SurveyModel &model, const ReportOptions &options, const Inputs &inputs,
                       ReportOutcome &outcome, WriteFailures &failures) {
    const fs::path folder(options.folder);
    std::vector<double> heights;
    for (const ScanEntry &s : model.scans)
        heights.push_back(s.after.z + model.origin.z);
    outcome.sliceHeight = options.hasSliceHeight ? options.sliceHeight : median(heights) + 1.0;

    std::string why;
    bool networkDrawn = false;
    { // the plot, the largest file of the report, written as it is drawn
        NetworkPlot plot;
        networkDrawn = writeWith(
            folder / "network.svg", [&](FILE *out) { return drawNetwork(model, out, plot); },
            inputs, why, failures);
        outcome.labelsLeftOut = plot.labelsLeftOut;
    }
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
            model.problems.push_back(
                Problem{"sections", "not drawn: " + inputs.finalName(folder / name).string() +
                                        " is one of the report's inputs"});
            drawSections = false;
        }
    }
    SectionRequest request = sectionRequest(model, outcome.sliceHeight - model.origin.z,
                                            options.sliceThickness, drawSections);
    const int epsg = model.hasRecord ? model.record.crs.epsg : 0;
    titleSections(request, model.origin.z, "As placed from GPS", "After registration", epsg);
    if (drawSections) {
        sections = renderSections(request, folder.string());
        for (const SectionScanResult &r : sections.scans)
            if (!r.read)
                model.problems.push_back(Problem{"sections", "scan " + std::to_string(r.PID) +
                                                                 " left out: " + r.message});
        if (!sections.written) {
            model.problems.push_back(Problem{"sections", sections.message});
            if (sections.writeFailed)
                failures.push_back(sections.message);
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
            titleSections(crop, model.origin.z, "As placed", "After registration", epsg);
            cropSections = renderSections(crop, folder.string());
            hasCrop = true;
            if (!cropSections.written) {
                model.problems.push_back(
                    Problem{"crop around the worst pair", cropSections.message});
                if (cropSections.writeFailed)
                    failures.push_back(cropSections.message);
            } else {
                for (const char *name : {"crop_before.png", "crop_after.png"})
                    outcome.files.push_back((folder / name).string());
            }
        }
    }

    bool viewWriteFailed = false;
    const std::string viewPart = reportView(
        model, options, [&](const std::string &path) { return inputs.has(path); }, outcome.files,
        viewWriteFailed);
    if (viewWriteFailed && !model.problems.empty())
        failures.push_back(model.problems.back().reason);

    std::string body, scansCsv, pairsCsv, truthCsv;
    // Room at once for the tables, a little above what their rows take (the
    // page's rows about 170 bytes, 300 with the fits; the CSV's 70 and 130):
    // a string that doubles as it grows holds two copies of itself for a
    // moment, and room never written to takes no memory.
    const size_t rows = model.scans.size() + model.pairs.size();
    body.reserve(65536 + 400 * rows);
    scansCsv.reserve(4096 + 192 * model.scans.size());
    pairsCsv.reserve(4096 + 192 * model.pairs.size());
    pageNetwork(body, networkDrawn, crsText(model));
    body += viewPart;
    pageSections(body, model, request, sections, hasCrop ? &crop : nullptr, cropPair, cropSections,
                 drawSections);
    const Tolerance tolerance{options.tolerance, options.range, options.datumTolerance};
    pageScans(body, scansCsv, model, sections, tolerance);
    pagePairs(body, pairsCsv, model, tolerance);
    {
        const std::vector<size_t> byFit = pairsByFit(model);
        std::string fitsWhy;
        const bool fitsWritten =
            writeFitHistograms(model, byFit, folder / "fits", inputs, outcome, fitsWhy, failures);
        if (!fitsWritten)
            model.problems.push_back(Problem{"fit histograms", fitsWhy});
        pageFits(body, model, byFit, kFitsOnPage, fitsWritten, fitsWhy);
    }
    if (!options.truth.empty() && pageTruth(body, truthCsv, model, options)) {
        if (writeText(folder / "truth_comparison.csv", truthCsv, inputs, why, failures))
            outcome.files.push_back((folder / "truth_comparison.csv").string());
        else
            model.problems.push_back(Problem{"truth", why});
    }
    for (const auto &[name, text] :
         {std::pair<const char *, const std::string &>{"scans.csv", scansCsv},
          {"pairs.csv", pairsCsv}}) {
        if (writeText(folder / name, text, inputs, why, failures))
            outcome.files.push_back((folder / name).string());
        else
            model.problems.push_back(Problem{"tables", why});
    }
    std::string().swap(scansCsv);
    std::string().swap(pairsCsv);

    // The staged folder's name never shows: every message names the report folder.
    for (Problem &p : model.problems)
        replaceEvery(p.reason, inputs.staged, inputs.folder);
    // The page: its head and summary, then the body, written as they stand
    // (the body of a large survey is hundreds of megabytes).
    std::string head;
    pageHead(head, model);
    pageSummary(head, model, outcome, tolerance);
    replaceEvery(head, inputs.staged, inputs.folder);
    replaceEvery(body, inputs.staged, inputs.folder);
    const std::string end = "</body>\n</html>\n";
    outcome.page = (folder / "index.html").string();
    std::string pageWhy;
    if (!writeText(outcome.page, {&head, &body, &end}, inputs, pageWhy, failures)) {
        if (failures.empty() || failures.back() != pageWhy)
            failures.push_back(pageWhy);
        return false;
    }
    outcome.files.push_back(outcome.page);
    return true;
}

} // namespace

bool writeReportFolder(SurveyModel &model, const ReportOptions &options, ReportOutcome &outcome,
                       std::string &message) {
    outcome = ReportOutcome();
    const fs::path folder(options.folder);
    // Neither the folder nor a folder of the report inside it may be a link
    // that leads elsewhere: the report writes and removes files in them.
    for (const fs::path &own : {folder, folder / "fits", folder / "view"}) {
        message = notOwnFolder(own);
        if (!message.empty())
            return false;
    }
    std::error_code error;
    fs::create_directories(folder, error);
    if (!fs::is_directory(folder, error)) {
        message = "cannot create the folder " + folder.string() + ": " +
                  (error ? error.message() : strerror(ENOTDIR));
        return false;
    }
    // The new report is made in a folder of its own inside the report folder
    // and moved into place only when every file of it is whole: until then
    // the earlier page, view and pictures stay as they were.
    std::string stagedName = (folder / ".survey_report.XXXXXX").string();
    if (!mkdtemp(stagedName.data())) {
        message = "cannot create a folder in " + folder.string() + ": " + strerror(errno);
        return false;
    }
    Inputs inputs = reportInputs(model, options);
    inputs.staged = stagedName;
    inputs.folder = folder.string();
    ReportOptions staged = options;
    staged.folder = stagedName;
    WriteFailures failures;
    const bool pageWritten = writeStagedReport(model, staged, inputs, outcome, failures);
    for (std::string &f : failures)
        replaceEvery(f, inputs.staged, inputs.folder);
    for (std::string &f : outcome.files)
        f = inputs.finalName(f).string();
    outcome.page = inputs.finalName(outcome.page).string();
    if (!pageWritten || !failures.empty()) {
        fs::remove_all(stagedName, error);
        outcome.failures = failures;
        // The files of the parts are named with the parts; the page only here.
        const std::string what = pageWritten ? std::to_string(failures.size()) +
                                                   (failures.size() == 1 ? " file" : " files") +
                                                   " could not be written (named above)"
                                             : failures.back();
        message = "nothing written: " + what + "; the earlier report in " + folder.string() +
                  " stays as it was";
        return false;
    }
    size_t moved = 0;
    const bool placed = moveIntoPlace(stagedName, folder, inputs, moved, message);
    if (!placed) {
        replaceEvery(message, inputs.staged, inputs.folder);
        outcome.someWritten = moved > 0;
        message = (moved > 0 ? "incomplete: " : "nothing written: ") + message;
    }
    fs::remove_all(stagedName, error);
    return placed;
}

} // namespace report
