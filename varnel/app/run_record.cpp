#include "varnel/app/run_record.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "pointfiles/content_hash.h"
#include "pointfiles/output_file.h"
#include "varnel/app/run_menu.h"
#include "varnel/export/crs.h"
#include "varnel/registration/dense/pair_information.h"
#include "varnel/setup/angles.h"
#include "varnel/setup/output_names.h"
#include "varnel/setup/settings_file.h"
#include "varnel/setup/settings_table.h"

namespace varnel {

using nlohmann::json;

// `path` less its last four characters, then the exports' part and `ending`,
// as the exports name their files.
static std::string endingFor(const RunState &run, const std::string &path, const char *ending) {
    // With an empty exportPart, "s1.bov" and "_t.csv" give "s1_t.csv".
    return nameBase(path) + run.names.exportPart + ending;
}

void noteStepOutputs(RunRecord &record, const RunState &run, uint32_t operations) {
    std::vector<std::string> &out = record.outputs;
    if (operations & kOpRegister)
        out.push_back(run.names.registrationTable);
    if (operations & kOpAdjust) {
        out.push_back("AdjustmentReport.csv");
        out.push_back(run.names.updatedDatabase);
        out.push_back(run.names.sigmaTable); // listed only when it was written
    }
    if (operations & kOpEvaluate)
        out.push_back(run.names.rmsTable);
    for (const ScanRecord &scan : run.scans) {
        if (operations & kOpMatrices)
            out.push_back(endingFor(run, scan.bovFileName, "_sop.dat"));
        if (operations & kOpTextExport)
            for (const char *ending : {"_adj.txt", "_adj.las", "_adj.laz", "_adj.ply"})
                out.push_back(endingFor(run, scan.bovFileName, ending));
        if (operations & kOpTargets)
            out.push_back(endingFor(run, scan.bovFileName, "_t.csv"));
    }
    if (operations & kOpTargets)
        out.push_back("ControlPoints" + run.names.exportPart + ".csv");
    if ((operations & kOpMergedBov) && !run.scans.empty())
        for (const char *ending : {"ALL.bov", "ALL.boh", "ALL.las", "ALL.laz", "ALL.ply"})
            out.push_back(endingFor(run, run.scans.front().bovFileName, ending));
}

// A time as ISO 8601 in UTC, to the second.
static std::string isoTime(time_t t) {
    struct tm utc;
    char text[32];
    gmtime_r(&t, &utc);
    // A time of 0 gives "1970-01-01T00:00:00Z", 20 characters and the closing null, which fit the
    // 32 bytes.
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// A file as the record lists it: its path, size and modification time, or
// that it does not exist.
static json fileEntry(const std::string &path, const struct stat *st) {
    json entry = {{"path", path}};
    // A null `st` stands for a failed stat. Such an entry has "exists" but no size or time; an
    // entry for a file that was found has no "exists" at all.
    if (!st) {
        entry["exists"] = false;
        return entry;
    }
    entry["size"] = static_cast<uint64_t>(st->st_size);
    entry["modified"] = isoTime(st->st_mtim.tv_sec);
    return entry;
}

// The modification time to the nanosecond, as one number.
static int64_t nanosecondsOf(const timespec &t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// An output as the record lists it: as fileEntry, with its content hash and
// modification time to the nanosecond, so that a later reader can tell it is
// still the file this run wrote.
static json outputEntry(const std::string &path, const struct stat &st) {
    json entry = fileEntry(path, &st);
    const std::string hash = pointfiles::contentHashOfFile(path.c_str());
    entry["hash"] = hash.empty() ? json(nullptr) : json(hash);
    entry["modifiedNanoseconds"] = nanosecondsOf(st.st_mtim);
    return entry;
}

static json settingsEntries(const RunState &run) {
    json settings = json::object();
    for (size_t r = 0; r < kSettingRowCount; ++r) {
        const SettingRow &row = kSettingRows[r];
        const std::string key(row.key, row.key + std::char_traits<char>::length(row.key) - 1);
        json entry;
        if (row.type == SettingType::Real) {
            const double v = run.settings.*row.real;
            entry["value"] = std::isfinite(v) ? json(v) : json(nullptr); // JSON has no NaN
        } else {
            entry["value"] = run.settings.*row.integer;
        }
        // Beside the value, so that a reader can tell the keys that differ from it.
        if (row.type == SettingType::Real)
            entry["default"] = row.byDefault;
        else
            entry["default"] = static_cast<int64_t>(row.byDefault);
        const SettingOrigin origin =
            r < run.settingOrigins.size() ? run.settingOrigins[r] : SettingOrigin{};
        switch (origin.kind) {
        case SettingOrigin::Default:
            entry["source"] = "default";
            break;
        case SettingOrigin::File:
            entry["source"] = "file";
            entry["file"] = run.settingsFile;
            entry["line"] = origin.line;
            break;
        case SettingOrigin::Assignment:
            entry["source"] = "--set";
            entry["assignment"] = origin.assignment;
            break;
        }
        settings[key] = entry;
    }
    return settings;
}

// The distances at one pose of a pair, lengths in metres.
static json fitEntry(const PairFit &fit) {
    // Distances that are not finite become null, since JSON has no number for them.
    const auto number = [](double v) { return std::isfinite(v) ? json(v) : json(nullptr); };
    json bins = json::array();
    for (uint32_t count : fit.bins)
        bins.push_back(count);
    return json{{"count", fit.count},
                {"medianAbsolute", number(fit.medianAbsolute)},
                {"robustSd", number(fit.robustSd)},
                {"histogram",
                 {{"low", kFitLow},
                  {"width", kFitWidth},
                  {"counts", bins},
                  {"under", fit.under},
                  {"over", fit.over}}}};
}

// Why the dense solver refused a pair, in words; null when it did not.
static json rejectionWords(uint8_t rejection) {
    switch (rejection) {
    case kPairNotConverged:
        return "not converged";
    case kPairOverlapLost:
        return "overlap lost";
    case kPairUncertain:
        return "uncertain";
    case kPairNotCaptured:
        return "not captured";
    // Any code without a case of its own ends as null too, so a new rejection needs a case here to
    // be told from an accepted pair.
    default:
        return nullptr;
    }
}

// Every pair the dense solver worked on: how closely its scans meet as
// placed and after registration, and the standard errors its information
// gives (yaws in degrees, shifts in the survey's units; null where the pair
// observes none).
static json pairEntries(const RunState &run) {
    const auto number = [](double v) { return std::isfinite(v) ? json(v) : json(nullptr); };
    // The first scan of each PID, found without a walk over the table per pair.
    std::unordered_map<int32_t, size_t> firstOfPID;
    for (size_t s = run.scans.size(); s-- > 0;)
        firstOfPID[run.scans[s].PID] = s;
    const auto indexOf = [&](int32_t PID) {
        const auto it = firstOfPID.find(PID);
        return it == firstOfPID.end() ? run.scans.size() : it->second;
    };
    json pairs = json::array();
    for (const PairFitRecord &p : run.pairFits) {
        const size_t a = indexOf(p.PIDA), b = indexOf(p.PIDB);
        double information[15] = {};
        const PairResult *slot = a < run.scans.size() && b < run.scans.size()
                                     ? findPairResult(run.scans[a], b)
                                     : nullptr;
        if (slot)
            std::copy(std::begin(slot->information), std::end(slot->information), information);
        const dense::PairStandardErrors sd =
            dense::pairStandardErrors(information, run.settings.ADJUSTXY == 1);
        const double degrees = 57.29577951308232;
        pairs.push_back({{"scanA", p.PIDA},
                         {"scanB", p.PIDB},
                         {"passes", p.passes},
                         {"converged", p.converged},
                         {"rejection", rejectionWords(p.rejection)},
                         {"sharePlaced", p.sharePlaced},
                         {"shareRegistered", p.shareRegistered},
                         {"placed", fitEntry(p.placed)},
                         {"registered", fitEntry(p.registered)},
                         {"sdYawA", number(sd.yawA * degrees)},
                         {"sdYawB", number(sd.yawB * degrees)},
                         {"sdRelativeYaw", number(sd.relativeYaw * degrees)},
                         {"sdZ", number(sd.z)},
                         {"sdX", number(sd.x)},
                         {"sdY", number(sd.y)}});
    }
    return pairs;
}

// The survey adjustment's global test, its flagged pairs and its loops;
// yaws in degrees.
static json adjustmentEntry(const NetworkTest &t) {
    json flagged = json::array(), loops = json::array();
    for (const PairMisfit &p : t.flagged) {
        const bool yaw = t.horizontal ? p.term == 0 : p.term < 2;
        flagged.push_back({{"scans", {p.PIDs, p.PIDt}},
                           {"observation", pairTermName(p.term, t.horizontal)},
                           {"w", p.w},
                           {"residual", yaw ? p.residual * kDegreesPerRadian : p.residual},
                           {"misfit", p.misfit}});
    }
    for (const LoopMisclosure &l : t.loops) {
        json loop = {{"scans", l.PIDs},
                     {"yaw", l.yaw * kDegreesPerRadian},
                     {"sdYaw", l.sdYaw * kDegreesPerRadian},
                     {"height", l.z},
                     {"sdHeight", l.sdZ}};
        if (l.horizontal) {
            loop["x"] = l.x;
            loop["sdX"] = l.sdX;
            loop["y"] = l.y;
            loop["sdY"] = l.sdY;
        }
        loops.push_back(loop);
    }
    return json{{"tested", t.made},
                {"vTPv", t.vTPv},
                {"redundancy", t.redundancy},
                {"varianceFactor", t.varianceFactor},
                {"probability", kGlobalTestProbability},
                {"bound", t.bound},
                {"passed", t.passed},
                {"orientationFixed", t.orientationFixed},
                {"largestMisfit", t.largestMisfit},
                {"wCritical", kWTestCritical},
                {"flaggedPairs", flagged},
                {"loops", loops}};
}

// The folder the run works in: every relative path of the record is relative to it.
static json workingDirectory() {
    std::vector<char> path(4096);
    // The buffer doubles while getcwd finds it too short (ERANGE); any other error gives null at
    // once. A size of 1048576 is not yet over the limit, so the last attempt is made with 2097152
    // bytes.
    while (!getcwd(path.data(), path.size())) {
        if (errno != ERANGE || path.size() > (1u << 20))
            return nullptr;
        path.resize(path.size() * 2);
    }
    return path.data();
}

static json recordOf(const RunRecord &record, const RunState &run) {
    timespec end;
    clock_gettime(CLOCK_REALTIME, &end);
    json steps = json::array();
    for (const RunRecord::Step &step : record.steps)
        steps.push_back({{"mode", step.mode}, {"status", step.status}});
    json inputs = json::array(), outputs = json::array();
    for (const std::string &path : record.inputs) {
        struct stat st;
        inputs.push_back(fileEntry(path, stat(path.c_str(), &st) == 0 ? &st : nullptr));
    }
    std::vector<std::string> listed;
    for (const std::string &path : record.outputs) {
        struct stat st;
        // Only what this run wrote: an older file of the name is not its output.
        if (stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < record.start.tv_sec)
            continue;
        bool seen = false;
        for (const std::string &l : listed)
            seen = seen || l == path;
        if (seen)
            continue;
        listed.push_back(path);
        outputs.push_back(outputEntry(path, st));
    }
    return json{
        {"program", "varnel"},
        {"version", SURVEY_VERSION},
        {"start", isoTime(record.start.tv_sec)},
        {"end", isoTime(end.tv_sec)},
        {"commandLine", record.commandLine},
        {"directory", workingDirectory()},
        {"settingsFile", run.settingsFile.empty() ? json(nullptr) : json(run.settingsFile)},
        {"settings", settingsEntries(run)},
        {"solver", run.settings.SOLVER},
        {"runModes", steps},
        {"exitStatus", record.exitStatus},
        {"incomplete", record.reasons},
        {"tables",
         {{"registration", run.names.registrationTable},
          {"rms", run.names.rmsTable},
          {"updatedDatabase", run.names.updatedDatabase},
          {"adjustmentReport", "AdjustmentReport.csv"},
          {"runLog", run.names.runLog}}},
        {"inputs", inputs},
        {"outputs", outputs},
        {"pairs", pairEntries(run)},
    };
}

// The record at `path` as JSON; discarded (not an object) when there is none or it does not parse.
static json readRecord(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return json::value_t::discarded;
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str(), nullptr, false);
}

// `path` as a reader here would name it: relative to the working folder
// when it lies under it, else as it is.
static std::string asSeenFromHere(const std::string &path) {
    const json here = workingDirectory();
    if (path.empty() || path[0] != '/' || !here.is_string())
        return path;
    const std::string folder = here.get<std::string>() + "/";
    return path.compare(0, folder.size(), folder) == 0 ? path.substr(folder.size()) : path;
}

std::string carriedOutputs(const std::string &path) {
    const json record = readRecord(path);
    json outputs = json::array();
    if (!record.is_object() || !record.contains("outputs") || !record["outputs"].is_array())
        return outputs.dump();
    const json directory = record.value("directory", json());
    for (json out : record["outputs"]) {
        if (!out.is_object() || !out.contains("path") || !out["path"].is_string())
            continue;
        const std::string listed = out["path"].get<std::string>();
        if (!listed.empty() && listed[0] != '/' && directory.is_string())
            out["path"] = directory.get<std::string>() + "/" + listed;
        outputs.push_back(out);
    }
    return outputs.dump();
}

std::vector<std::string> outputsNotAsRecorded(const std::string &path, std::string &when,
                                              bool &ended) {
    when.clear();
    ended = true;
    std::vector<std::string> changed;
    const json record = readRecord(path);
    if (!record.is_object() || !record.contains("outputs") || !record["outputs"].is_array())
        return changed; // not a record this check can read: nothing to compare with
    ended = record.value("ended", true);
    const json directory = record.value("directory", json());
    const std::string end = record.value("end", std::string());
    // "2027-01-03T10:02:33Z" as "2027-01-03 10:02".
    when = end.size() >= 16 ? end.substr(0, 10) + " " + end.substr(11, 5) : end;
    for (const json &out : record["outputs"]) {
        if (!out.is_object() || !out.contains("path") || !out["path"].is_string() ||
            !out.contains("hash") || !out["hash"].is_string() || !out.contains("size") ||
            !out["size"].is_number_unsigned())
            continue; // an older record, or an output it could not hash
        const std::string listed = out["path"].get<std::string>();
        std::string file = listed;
        if (!listed.empty() && listed[0] != '/' && directory.is_string())
            file = directory.get<std::string>() + "/" + listed;
        struct stat st;
        if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue; // gone: no one reads it as this run's
        const bool sameSize = static_cast<uint64_t>(st.st_size) == out["size"].get<uint64_t>();
        // The same size and time to the nanosecond: not written since; else the bytes decide.
        if (sameSize && out.contains("modifiedNanoseconds") &&
            out["modifiedNanoseconds"].is_number_integer() &&
            out["modifiedNanoseconds"].get<int64_t>() == nanosecondsOf(st.st_mtim))
            continue;
        if (!sameSize || pointfiles::contentHashOfFile(file.c_str()) != out["hash"])
            changed.push_back(asSeenFromHere(listed));
    }
    return changed;
}

bool writeRunRecord(const std::string &path, const RunRecord &record, const RunState &run) {
    json entries = recordOf(record, run);
    // Only a gathered run says so: the record of a whole run keeps its fields.
    if (!record.gatheredFrom.empty())
        entries["pairJobs"] = {{"gatheredFrom", record.gatheredFrom},
                               {"resultFiles", record.pairResults}};
    // Only a run that names a coordinate system (EPSG) has it, as PROJ names it.
    if (run.settings.EPSG != 0) {
        CrsNames names;
        const bool known = namesOfEpsg(run.settings.EPSG, names);
        entries["crs"] = {{"epsg", run.settings.EPSG},
                          {"name", known ? json(names.name) : json(nullptr)},
                          {"verticalDatum", names.verticalDatum.empty()
                                                ? json(nullptr)
                                                : json(names.verticalDatum)}};
    }
    // Only a run whose survey adjustment adjusted scans has its statistics.
    if (record.adjusted)
        entries["adjustment"] = adjustmentEntry(record.adjustment);
    // A run under way vouches only for what the earlier run left, as it left it.
    entries["ended"] = !record.underWay;
    if (record.underWay) {
        const json earlier = json::parse(record.earlierOutputs, nullptr, false);
        entries["outputs"] = earlier.is_array() ? earlier : json::array();
    }
    const std::string text = entries.dump(2) + "\n";
    int error = 0;
    const bool written =
        pointfiles::writeWholeFile(
            path, "w",
            [&](FILE *out) { return fwrite(text.data(), 1, text.size(), out) == text.size(); },
            error) == pointfiles::FileStatus::Done;
    errno = written ? 0 : error; // the reason of the call that failed
    return written;
}

} // namespace varnel
