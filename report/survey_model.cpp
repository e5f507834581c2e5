/*
 * Gathers the tables around one scan database into a SurveyModel and ranks its pairs and scans by
 * RMS. The names of the tables come first, guessed from the database's path and then replaced by
 * those a run record lists. buildSurveyModel then works in a fixed order: settings, scans, the
 * rows that hang on scans, the pairs, and last each pair's fate and each scan's means, since every
 * step looks things up in what the earlier ones filled. Pairs collect in a PairTable, whichever
 * source names them first, and move to the model once all sources are in. Only the scan database
 * can make the build fail; trouble with the other inputs is at most noted on the model. The
 * ranking functions read the finished model and return indices into its pairs or scans.
 */
#include "report/survey_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "report/quality.h"
#include "survey/neighbours.h"

namespace report {

namespace {

namespace fs = std::filesystem;

bool fileExists(const std::string &path) {
    // With the error code passed, exists does not throw on a path it cannot look up; such a path
    // counts as not there.
    std::error_code error;
    return !path.empty() && fs::exists(path, error);
}

std::string baseName(const std::string &path) { return fs::path(path).filename().string(); }

// Reads an optional table: a name that is empty or names no file leaves the
// part out with a note; a file that does not read is a problem of its own.
template <typename Row>
bool readOptional(bool (*reader)(const std::string &, std::vector<Row> &, std::string &),
                  const std::string &path, const char *part, std::vector<Row> &rows,
                  std::vector<Problem> &problems) {
    // Cleared first, so that the early returns below leave the caller an empty list to loop over.
    rows.clear();
    // An empty name gives false without a problem, whereas a name whose file is missing adds one.
    if (path.empty())
        return false;
    if (!fileExists(path)) {
        problems.push_back(Problem{part, path + " was not found"});
        return false;
    }
    std::string message;
    if (!reader(path, rows, message)) {
        problems.push_back(Problem{part, message});
        return false;
    }
    return true;
}

double horizontalSpacing(const Pose &a, const Pose &b) {
    return std::sqrt((b.y - a.y) * (b.y - a.y) + (b.x - a.x) * (b.x - a.x));
}

// The mean of the finite values; NaN when there is none.
struct Mean {
    double sum = 0;
    int count = 0;
    void add(double v) {
        // NaN and infinite values are left out of both sum and count: 0.02, 0.04 and NaN give a
        // mean of 0.03.
        if (std::isfinite(v)) {
            sum += v;
            ++count;
        }
    }
    double value() const { return count > 0 ? sum / count : std::nan(""); }
};

// Every pair any file names, by its two scans' indices (a < b): kept in
// the order first named and found through a hash of the indices, then put
// in the order of the indices once all are named. A survey of 100 000
// scans names 800 000 pairs in three tables.
struct PairTable {
    std::vector<PairEntry> entries;
    std::unordered_map<uint64_t, uint32_t> at;
    // The first index fills the upper 32 bits and the second the lower, so comparing keys compares
    // a first and then b: (1, 2) becomes 4294967298, below any key with a = 2. Both indices must
    // fit 32 bits, and the smaller must come first, or one pair would get two keys.
    static uint64_t key(size_t a, size_t b) { return (uint64_t(a) << 32) | uint64_t(b); }
    bool has(size_t a, size_t b) const { return at.count(key(a, b)) > 0; }
    // The entry of the pair, a new one with its indices when none was named.
    PairEntry &operator()(size_t a, size_t b) {
        // The candidate position is the present size, which is where a new entry is about to go.
        // For a pair already named, emplace changes nothing and hands back the old position. The
        // reference returned holds only until the next new pair, because the vector may then move
        // its entries.
        const auto [found, added] = at.emplace(key(a, b), static_cast<uint32_t>(entries.size()));
        if (added) {
            entries.emplace_back();
            entries.back().a = a;
            entries.back().b = b;
        }
        return entries[found->second];
    }
    // The entries in the order of their indices, taken out of the table.
    std::vector<PairEntry> inOrder() {
        // The hash is given back before the sort needs memory of its own. From here on has() and
        // the call operator no longer know any pair, so this must be the table's last use.
        std::unordered_map<uint64_t, uint32_t>().swap(at);
        std::vector<std::pair<uint64_t, uint32_t>> order(entries.size());
        for (size_t i = 0; i < entries.size(); ++i)
            order[i] = {key(entries[i].a, entries[i].b), static_cast<uint32_t>(i)};
        std::sort(order.begin(), order.end());
        // Position j takes the entry at from[j]: followed round each cycle, in place.
        std::vector<uint32_t> from(entries.size());
        for (size_t j = 0; j < order.size(); ++j)
            from[j] = order[j].second;
        std::vector<std::pair<uint64_t, uint32_t>>().swap(order);
        // Entries C, A, B that belong in the order A, B, C give from = 1, 2, 0. The walk sets C
        // aside, moves A to 0 and B to 1, then puts C into 2, the gap left when the cycle closes.
        // Each settled position gets from[j] = j, so the outer loop passes over it later. Only one
        // entry is held outside the vector at a time.
        for (size_t start = 0; start < from.size(); ++start) {
            if (from[start] == start)
                continue;
            PairEntry first = std::move(entries[start]);
            size_t j = start;
            while (from[j] != start) {
                const size_t next = from[j];
                entries[j] = std::move(entries[next]);
                from[j] = static_cast<uint32_t>(j);
                j = next;
            }
            entries[j] = std::move(first);
            from[j] = static_cast<uint32_t>(j);
        }
        // A member is not moved out by a plain return; without the move the whole list would be
        // copied.
        return std::move(entries);
    }
};

} // namespace

// Returns string literals, so the caller never frees them; a value outside the enumeration gives
// an empty text.
const char *fateText(PairFate fate) {
    switch (fate) {
    case PairFate::Evaluated:
        return "evaluated";
    case PairFate::Accepted:
        return "accepted";
    case PairFate::Rejected:
        return "rejected";
    case PairFate::NotPrepared:
        return "not prepared";
    case PairFate::NotRegistered:
        return "not registered";
    case PairFate::Skipped:
        return "skipped";
    }
    return "";
}

// Fills in names only and, apart from the standard deviations, does not look whether the files are
// there. Two names are fixed and sit in the database's own folder; the others are built on
// nameBase of its path.
RunFiles derivedRunFiles(const std::string &database) {
    RunFiles files;
    const std::string base = nameBase(database);
    const fs::path folder = fs::path(database).parent_path();
    files.database = database;
    files.updated = base + "_updated.csv";
    files.registration = base + "_reg.csv";
    files.before = base + "_rms.csv";
    files.after = base + "_updated_rms.csv";
    files.runLog = base + "_log.txt";
    files.adjustment = (folder / "AdjustmentReport.csv").string();
    files.settings = (folder / "ipcreg.txt").string();
    // Named only when it exists: readOptional would otherwise report a problem for each survey
    // without this table, while an empty name passes silently.
    if (fileExists(base + "_sigma.csv"))
        files.sigma = base + "_sigma.csv";
    return files;
}

// Meant to run on names already filled in, such as those of derivedRunFiles: a table the record
// leaves empty keeps the name it had. The pairs hold references, so assigning to a name writes
// straight into files.
void useRecordedTables(const RunRecordInfo &record, RunFiles &files) {
    const std::pair<const std::string &, std::string &> listed[] = {
        {record.tables.updated, files.updated},
        {record.tables.adjustment, files.adjustment},
        {record.tables.registration, files.registration},
        {record.tables.before, files.before},
        {record.tables.after, files.after},
        {record.tables.runLog, files.runLog},
        {record.tables.sigma, files.sigma}};
    for (const auto &[recorded, name] : listed)
        if (!recorded.empty())
            name = recorded;
    files.record = record.path;
}

// Starts from an empty model, so nothing of an earlier build survives. False is returned only when
// the scan database does not read or holds no scan; message then tells why, and the model is left
// half filled. Problems and warnings found on the way do not stop the build.
bool buildSurveyModel(const RunFiles &files, SurveyModel &model, std::string &message,
                      const RecordUse &record) {
    model = SurveyModel();
    model.files = files;
    if (!record.problem.empty())
        model.problems.push_back(Problem{"run record", record.problem + "; it is ignored"});
    if (record.record) {
        model.hasRecord = true;
        model.record = *record.record;
        model.settingsFromRecord = record.settings;
        if (record.settings)
            model.settings = record.record->settings;
        const std::string stale = staleAdjustmentReport(*record.record, files.adjustment);
        if (!stale.empty())
            model.warnings.push_back(Problem{"adjustment report", stale});
        if (!record.record->ended) {
            model.warnings.push_back(
                Problem{"run record", fs::path(record.record->path).filename().string() +
                                          " is the record of a run that did not end (begun " +
                                          record.record->start +
                                          "): its tables may be mixed with an earlier run's"});
            // The unfinished run counts once by itself, on top of every table counted in the loop
            // below.
            ++model.tablesNotAsRecorded;
        }
        // A run stopped between the renames of its outputs leaves new tables beside old ones.
        const std::pair<const char *, const std::string &> read[] = {
            {"updated database", files.updated},        {"adjustment report", files.adjustment},
            {"registration table", files.registration}, {"RMS as placed", files.before},
            {"RMS after registration", files.after},    {"run log", files.runLog},
            {"standard deviations", files.sigma}};
        for (const auto &[part, path] : read) {
            const std::string why = tableNotAsRecorded(*record.record, path);
            if (why.empty())
                continue;
            model.warnings.push_back(Problem{part, why});
            ++model.tablesNotAsRecorded;
        }
    }
    std::vector<DatabaseRow> database;
    if (!readScanDatabase(files.database, database, message))
        return false;
    if (database.empty()) {
        message = files.database + ": the scan database holds no scan";
        return false;
    }

    // Settings taken from the record win, and the settings file is then not opened. This has to be
    // settled before the scans are built, because ZEROPAD goes into their file names.
    if (!files.settings.empty() && !model.settingsFromRecord) {
        std::string why;
        if (!fileExists(files.settings))
            model.problems.push_back(Problem{
                "settings", files.settings + " was not found; varnel's defaults were taken"});
        else if (!readReportSettings(files.settings, model.settings, why))
            model.problems.push_back(Problem{"settings", why + "; varnel's defaults were taken"});
    }

    // The first scan is placed about a zero origin to get its full coordinates, and their whole
    // metres become the model's origin: x = 1234.7 gives 1234. The origin's height stays 0. Placed
    // and updated poses are both made with this one origin, which keeps them comparable.
    const Pose first = placedPose(database.front(), Point3{0, 0, 0});
    model.origin = Point3{std::floor(first.x), std::floor(first.y), 0};
    // Maps a PID to the first scan that bears it, as emplace does not replace an entry. Rows of
    // tables that name scans by PID alone therefore all go to that first scan when a PID is
    // repeated.
    std::unordered_map<int, size_t> byPID;
    for (const DatabaseRow &row : database) {
        ScanEntry scan;
        scan.PID = row.PID;
        scan.BSID = row.BSID;
        scan.LID = row.LID;
        scan.bovPath =
            scanFileName(files.database, row.PID, row.BSID, row.LID, model.settings.ZEROPAD);
        // Both poses start as the placed one, so a scan without an updated row still has a usable
        // `after`; hasUpdated tells the two cases apart.
        scan.before = scan.after = placedPose(row, model.origin);
        scan.gnssXY = row.SDGX > 0 || row.SDGY > 0;
        scan.gnssZ = row.SDGZ > 0;
        scan.gnssX = row.GX;
        scan.gnssY = row.GY;
        byPID.emplace(row.PID, model.scans.size());
        model.scans.push_back(scan);
    }

    std::vector<DatabaseRow> updated;
    model.hasUpdated =
        readOptional(readScanDatabase, files.updated, "updated database", updated, model.problems);
    // Each updated row goes to the first scan of its PID, BSID and LID that
    // has none yet: the scans of each name in database order, and how many
    // of them are taken.
    struct SameName {
        std::vector<size_t> scans;
        size_t taken = 0;
    };
    std::map<std::tuple<int, int, std::string>, SameName> byName;
    if (!updated.empty())
        for (size_t i = 0; i < model.scans.size(); ++i) {
            const ScanEntry &scan = model.scans[i];
            byName[{scan.PID, scan.BSID, scan.LID}].scans.push_back(i);
        }
    for (const DatabaseRow &row : updated) {
        const auto found = byName.find({row.PID, row.BSID, row.LID});
        // Rows for an unknown scan and surplus rows are dropped. With two scans of the same name
        // and three updated rows, the first two rows go to the scans in database order and the
        // third finds taken == 2 and is passed over.
        if (found == byName.end() || found->second.taken == found->second.scans.size())
            continue;
        ScanEntry &scan = model.scans[found->second.scans[found->second.taken++]];
        scan.after = placedPose(row, model.origin);
        scan.hasUpdated = true;
    }
    std::vector<AdjustmentRow> adjustment;
    model.hasAdjustment = readOptional(readAdjustmentReport, files.adjustment, "adjustment report",
                                       adjustment, model.problems);
    for (const AdjustmentRow &row : adjustment) {
        // A PID that is not in the database is ignored; when a PID has several rows, the last one
        // read stays.
        const auto found = byPID.find(row.PID);
        if (found == byPID.end())
            continue;
        ScanEntry &scan = model.scans[found->second];
        scan.adjusted = true;
        scan.yawCorrection = row.dYAW;
        scan.heightCorrection = row.dZ;
        scan.hasShift = row.hasXY;
        scan.shiftX = row.dX;
        scan.shiftY = row.dY;
        model.hasShifts = model.hasShifts || row.hasXY;
    }

    std::vector<SigmaRow> sigmas;
    model.hasSigma =
        readOptional(readSigmaTable, files.sigma, "standard deviations", sigmas, model.problems);

    PairTable pairs;
    // Turns two PIDs into their pair entry, made on first mention. Null means that a PID is
    // unknown or that both lead to the same scan. The smaller index goes first, so a row for (A,
    // B) and one for (B, A) meet in one entry: scans at 4 and 1 give the pair (1, 4). Use the
    // pointer before the next call, as a new pair may move the entries.
    auto pairOf = [&](int pidA, int pidB) -> PairEntry * {
        const auto a = byPID.find(pidA), b = byPID.find(pidB);
        if (a == byPID.end() || b == byPID.end() || a->second == b->second)
            return nullptr;
        const size_t i = std::min(a->second, b->second), k = std::max(a->second, b->second);
        PairEntry &p = pairs(i, k);
        p.spacing = horizontalSpacing(model.scans[i].before, model.scans[k].before);
        return &p;
    };

    std::vector<RmsRow> before, after;
    model.hasBefore =
        readOptional(readRmsTable, files.before, "RMS as placed", before, model.problems);
    model.hasAfter =
        readOptional(readRmsTable, files.after, "RMS after registration", after, model.problems);
    for (const RmsRow &row : before) {
        if (PairEntry *p = pairOf(row.scanA, row.scanB)) {
            p->hasBefore = true;
            p->rmsBefore = row.weighted;
            // Widened before the addition, so that the sum is formed in long long.
            p->pointsBefore = static_cast<long long>(row.countAB) + row.countBA;
        }
    }
    for (const RmsRow &row : after) {
        if (PairEntry *p = pairOf(row.scanA, row.scanB)) {
            p->hasAfter = true;
            p->rmsAfter = row.weighted;
            p->pointsAfter = static_cast<long long>(row.countAB) + row.countBA;
        }
    }

    std::vector<RmsRow>().swap(before); // taken in: their memory goes
    std::vector<RmsRow>().swap(after);
    std::vector<RegistrationRow> registration;
    model.hasRegistration = readOptional(readRegistrationTable, files.registration,
                                         "registration table", registration, model.problems);
    for (const RegistrationRow &row : registration) {
        if (PairEntry *p = pairOf(row.scanA, row.scanB)) {
            p->registered = true;
            p->registrationRms = row.rms;
            p->registrationPoints = row.numpts;
        }
    }
    std::vector<RegistrationRow>().swap(registration);

    std::vector<UnpreparedPair> unprepared;
    // Unlike the tables, a run log that is missing adds no problem; only one that is there and
    // does not read does.
    if (!files.runLog.empty() && fileExists(files.runLog)) {
        std::string why;
        model.hasRunLog = readRunLog(files.runLog, unprepared, why);
        if (!model.hasRunLog)
            model.problems.push_back(Problem{"run log", why});
    }
    // The run log names pairs by their point files, so scans are looked up by file name without
    // the folder, which lets a log written under another folder still match. The first scan of a
    // name is kept.
    std::map<std::string, size_t> byFile;
    for (size_t i = 0; i < model.scans.size(); ++i)
        byFile.emplace(baseName(model.scans[i].bovPath), i);
    for (const UnpreparedPair &u : unprepared) {
        const auto a = byFile.find(baseName(u.fileA)), b = byFile.find(baseName(u.fileB));
        if (a == byFile.end() || b == byFile.end() || a->second == b->second)
            continue;
        if (PairEntry *p = pairOf(model.scans[a->second].PID, model.scans[b->second].PID)) {
            // A row in the registration table outweighs the run log, which is why the registration
            // rows have to be taken in before this loop.
            if (!p->registered)
                p->fate = PairFate::NotPrepared;
        }
    }

    // Pairs within the GPS window that no file mentions, once a run has been made.
    const ReportSettings &s = model.settings;
    // Found through a grid of cells: a walk over every pair of a survey of
    // thousands of scans would take minutes. A pair is left out only when its
    // spacing is below GPSMINDIST or above GPSMAXDIST, so a NaN bound leaves
    // none out on its side, and a scan whose position is not finite (NaN or
    // infinite spacings) is tried against every other.
    if (model.hasRegistration || model.hasBefore) {
        // Takes i < k, as the table's key needs. Both bounds belong to the window: with 5 and 30,
        // a spacing of 30 is kept and 30.1 is not. The has() test protects pairs a table or the
        // run log has named, and keeps a pair reached twice from being treated again.
        const auto skipped = [&](size_t i, size_t k, double d) {
            if (d < s.GPSMINDIST || d > s.GPSMAXDIST || pairs.has(i, k))
                return;
            PairEntry &p = pairs(i, k);
            p.spacing = d;
            p.fate = PairFate::Skipped;
            p.why = "within the GPS window, but in no table and not in the run log";
        };
        const uint32_t n = static_cast<uint32_t>(model.scans.size());
        // A NaN bound becomes an infinite one for the search, matching the comparisons in
        // `skipped`, where NaN excludes nothing.
        const double lo = std::isnan(s.GPSMINDIST) ? -INFINITY : s.GPSMINDIST;
        const double hi = std::isnan(s.GPSMAXDIST) ? INFINITY : s.GPSMAXDIST;
        const auto spacing = [&](uint32_t i, uint32_t k) {
            return horizontalSpacing(model.scans[i].before, model.scans[k].before);
        };
        for (const survey::NeighbourPair &w : survey::pairsWithin(
                 n, [&](uint32_t i) { return model.scans[i].before.x; },
                 [&](uint32_t i) { return model.scans[i].before.y; }, spacing, lo, hi))
            skipped(w.i, w.k, w.spacing);
        // Each scan without a finite position is paired with all the others. A NaN spacing passes
        // both bounds and is listed; an infinite one is dropped by a finite GPSMAXDIST. Two such
        // scans meet twice, once from either side, and has() stops the second meeting.
        for (uint32_t i = 0; i < n; ++i) {
            if (std::isfinite(model.scans[i].before.x) && std::isfinite(model.scans[i].before.y))
                continue;
            for (uint32_t k = 0; k < n; ++k)
                if (k != i)
                    skipped(std::min(i, k), std::max(i, k),
                            spacing(std::min(i, k), std::max(i, k)));
        }
    }

    char text[160];
    // The last use of the table: the search for skipped pairs above still needed its hash.
    model.pairs = pairs.inOrder();
    // Fates set earlier stand: NotPrepared gets its text here and Skipped already has one. The
    // others are judged by the registration table, on point count first and RMS second, so a pair
    // failing both is reported for its points. Without that table they are merely Evaluated.
    for (PairEntry &p : model.pairs) {
        if (p.fate == PairFate::NotPrepared) {
            p.why = "a point file could not be read or holds no point (run log)";
        } else if (p.fate == PairFate::Skipped) {
        } else if (model.hasRegistration) {
            if (!p.registered) {
                p.fate = PairFate::NotRegistered;
                p.why = "evaluated, but the registration table has no row for it";
            } else if (static_cast<uint32_t>(p.registrationPoints) <=
                       static_cast<uint32_t>(s.MINNUMPTS)) {
                // Equality rejects too: with MINNUMPTS 100, a pair of 100 points stops here and
                // one of 101 goes on to the RMS test. The numbers are compared as unsigned, so a
                // MINNUMPTS of -1 turns into 4294967295 and rejects every registered pair.
                p.fate = PairFate::Rejected;
                snprintf(text, sizeof text, "%i points, not more than MINNUMPTS %i",
                         p.registrationPoints, s.MINNUMPTS);
                p.why = text;
            } else if (!(p.registrationRms < s.RMSTHRESH)) {
                // The test is written as "not below", so an RMS equal to RMSTHRESH is rejected,
                // and so is a NaN, which is below nothing.
                p.fate = PairFate::Rejected;
                snprintf(text, sizeof text, "RMS %.4f m, not below RMSTHRESH %g m",
                         p.registrationRms, s.RMSTHRESH);
                p.why = text;
            } else {
                p.fate = PairFate::Accepted;
            }
        } else {
            p.fate = PairFate::Evaluated;
        }
    }

    // Every pair counts towards both of its scans. The means take in each pair with a row in the
    // RMS table, whatever its fate, while pairsUsed counts accepted pairs only. A scan without a
    // finite RMS gets NaN.
    std::vector<Mean> meanBefore(model.scans.size()), meanAfter(model.scans.size());
    for (const PairEntry &p : model.pairs) {
        for (size_t scan : {p.a, p.b}) {
            if (p.fate == PairFate::Accepted)
                ++model.scans[scan].pairsUsed;
            if (p.hasBefore)
                meanBefore[scan].add(p.rmsBefore);
            if (p.hasAfter)
                meanAfter[scan].add(p.rmsAfter);
        }
    }
    for (size_t i = 0; i < model.scans.size(); ++i) {
        model.scans[i].rmsBefore = meanBefore[i].value();
        model.scans[i].rmsAfter = meanAfter[i].value();
    }
    // The joins come last and so receive the model with its pairs in final order and their fates
    // settled.
    joinSigmas(model, sigmas);
    if (model.hasRecord)
        joinRecordedFits(model);
    return true;
}

namespace {

// The RMS a pair is judged by: after registration when the table is there.
double judgedRms(const SurveyModel &model, const PairEntry &p) {
    // Once the table after registration has been read, a pair without a row in it gives NaN
    // instead of falling back on its placed RMS, so figures from the two tables are never ranked
    // against each other.
    if (model.hasAfter)
        return p.hasAfter ? p.rmsAfter : std::nan("");
    return p.hasBefore ? p.rmsBefore : std::nan("");
}

bool neverWorkedOn(const PairEntry &p) {
    return p.fate == PairFate::NotPrepared || p.fate == PairFate::Skipped;
}

} // namespace

// Returns an index into model.pairs, or -1 when no pair qualifies. `usable`, when given, is
// indexed by scan and needs an entry for each; both scans of a pair must be marked. Pairs whose
// RMS is not finite or is 999 or more are passed over, and of equal ones the first stays.
int worstPair(const SurveyModel &model, const std::vector<bool> *usable) {
    int worst = -1;
    double largest = 0;
    for (size_t i = 0; i < model.pairs.size(); ++i) {
        const PairEntry &p = model.pairs[i];
        if (usable && !((*usable)[p.a] && (*usable)[p.b]))
            continue;
        const double rms = judgedRms(model, p);
        if (std::isfinite(rms) && rms < 999.0 && (worst < 0 || rms > largest)) {
            worst = static_cast<int>(i);
            largest = rms;
        }
    }
    return worst;
}

std::vector<size_t> pairsWorstFirst(const SurveyModel &model) {
    std::vector<size_t> order(model.pairs.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Never worked on, then no finite RMS, then the largest RMS; ties in table order.
    std::vector<std::pair<int, double>> rank(order.size()); // each pair's, taken once
    for (size_t i = 0; i < order.size(); ++i) {
        const PairEntry &p = model.pairs[i];
        const double rms = judgedRms(model, p);
        const int group = neverWorkedOn(p) ? 0 : !std::isfinite(rms) ? 1 : 2;
        // The sort is ascending, so the RMS is negated: 0.05 becomes -0.05 and comes before -0.02.
        // A missing RMS is ranked as 0.0 because a NaN in the key would break the ordering
        // std::stable_sort relies on; the group number already sets such pairs apart.
        rank[i] = std::make_pair(group, std::isfinite(rms) ? -rms : 0.0);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t x, size_t y) { return rank[x] < rank[y]; });
    return order;
}

std::vector<size_t> scansWorstFirst(const SurveyModel &model) {
    std::vector<size_t> order(model.scans.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    auto rms = [&](size_t i) {
        const ScanEntry &s = model.scans[i];
        return model.hasAfter ? s.rmsAfter : s.rmsBefore;
    };
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
        const double a = rms(x), b = rms(y);
        // Scans without a finite mean go last, whereas pairsWorstFirst puts pairs without an RMS
        // ahead of the measured ones. Settling this before comparing values keeps NaN out of the
        // order, and two scans without a mean count as equal and stay in database order.
        if (std::isfinite(a) != std::isfinite(b))
            return std::isfinite(a);
        return std::isfinite(a) && a > b;
    });
    return order;
}

} // namespace report
