/*
 * Reads the JSON record of a varnel run into a RunRecordInfo, then uses it to judge whether files
 * on disk are the ones that run wrote. readRunRecord loads the text and parseRunRecord checks and
 * copies it, with small helpers that test a member's type before its value is taken. Required
 * fields end the parse with a reason; optional ones keep their defaults, and a pair that does not
 * read is counted and dropped. tableNotAsRecorded and staleAdjustmentReport need a filled record,
 * since they compare a file with its outputs, hashes, start and end, and answer with a sentence
 * for the reader or "".
 */
#include "report/run_record.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "pointfiles/content_hash.h"
#include "report/text.h"

namespace report {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The member `key` of `object` when it has the type `is` asks for; else nullptr.
const json *member(const json &object, const char *key, bool (json::*is)() const) {
    // find gives end() when `object` is not a JSON object, so callers may pass an array element of
    // any type and get nullptr back.
    const auto found = object.find(key);
    if (found == object.end() || !((*found).*is)())
        return nullptr;
    return &*found;
}

// Seconds since the epoch of "YYYY-MM-DDTHH:MM:SSZ"; false for any other text.
bool utcSeconds(const std::string &text, time_t &seconds) {
    struct tm t = {};
    char zone = 0;
    int used = 0;
    // %n stores how many characters were read and does not add to the count of 7. Comparing it
    // with the text's length refuses anything after the 'Z'.
    if (sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &t.tm_year, &t.tm_mon, &t.tm_mday,
               &t.tm_hour, &t.tm_min, &t.tm_sec, &zone, &used) != 7 ||
        zone != 'Z' || static_cast<size_t>(used) != text.size())
        return false;
    // struct tm counts years from 1900 and months from 0, so 2027-01 becomes 127 and 0. timegm
    // takes the fields as UTC, where mktime would apply the local time zone.
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    seconds = timegm(&t);
    return true;
}

// The value of setting `key` into a double (null: not a number) or an int.
bool settingValue(const json &settings, const char *key, double &value) {
    const json *entry = member(settings, key, &json::is_object);
    // is_primitive lets null through as well as numbers; the next test then refuses strings and
    // booleans. A missing value fails, while null succeeds as NaN.
    const json *v = entry ? member(*entry, "value", &json::is_primitive) : nullptr;
    if (!v || !(v->is_number() || v->is_null()))
        return false;
    value = v->is_null() ? std::nan("") : v->get<double>();
    return true;
}

bool settingValue(const json &settings, const char *key, int &value) {
    const json *entry = member(settings, key, &json::is_object);
    const json *v = entry ? member(*entry, "value", &json::is_number_integer) : nullptr;
    // An unsigned value is compared as uint64_t first, because one above the int64_t range would
    // turn negative when converted. Without the range test 4294967297 would be cut down to 1 by
    // the cast to int.
    if (!v || (v->is_number_unsigned() ? v->get<uint64_t>() > 2147483647u
                                       : v->get<int64_t>() != static_cast<int>(v->get<int64_t>())))
        return false;
    value = static_cast<int>(v->get<int64_t>());
    return true;
}

// Where a setting came from, in words; "" for a default.
std::string sourceText(const json &entry) {
    const json *source = member(entry, "source", &json::is_string);
    // An entry without a source is treated like a default, so parseRunRecord leaves it out of the
    // changed settings.
    if (!source || *source == "default")
        return "";
    if (*source == "--set") {
        const json *a = member(entry, "assignment", &json::is_string);
        return "--set " + (a ? a->get<std::string>() : std::string("?"));
    }
    if (*source == "file") {
        const json *file = member(entry, "file", &json::is_string);
        const json *line = member(entry, "line", &json::is_number_integer);
        // The line number is added only when the record has one; any source other than "default",
        // "--set" and "file" is returned as it is written.
        return (file ? file->get<std::string>() : std::string("the settings file")) +
               (line ? ":" + std::to_string(line->get<int64_t>()) : std::string());
    }
    return source->get<std::string>();
}

// Puts each listed output that is one of the report's tables into its place.
void sortTables(const std::string &database, RunRecordInfo &info) {
    // Only the file name is compared, so the folder of the database does not matter:
    // "/survey/site.csv" gives the base "site" and looks for "site_reg.csv".
    const std::string base = fs::path(nameBase(database)).filename().string();
    // Each expected name is tied to the field it fills by a pointer to member. Whole names are
    // compared, so "site_updated_rms.csv" cannot be taken for "site_rms.csv". If two outputs share
    // a name, the later one stays.
    const std::pair<std::string, std::string RecordedTables::*> kinds[] = {
        {base + "_reg.csv", &RecordedTables::registration},
        {base + "_updated.csv", &RecordedTables::updated},
        {base + "_rms.csv", &RecordedTables::before},
        {base + "_updated_rms.csv", &RecordedTables::after},
        {base + "_log.txt", &RecordedTables::runLog},
        {base + "_sigma.csv", &RecordedTables::sigma},
        {"AdjustmentReport.csv", &RecordedTables::adjustment},
    };
    for (const RecordedOutput &out : info.outputs)
        for (const auto &[name, table] : kinds)
            if (fs::path(out.path).filename() == name)
                info.tables.*table = out.path;
}

// A count: an integer from 0 to 2^53.
bool countOf(const json &object, const char *key, long long &count) {
    const json *v = member(object, key, &json::is_number_integer);
    // The upper limit is tested on the unsigned value before it is converted to long long; a value
    // stored as signed is tested here for being negative.
    if (!v || (v->is_number_unsigned() ? v->get<uint64_t>() > (1ull << 53) : v->get<int64_t>() < 0))
        return false;
    count = v->get<long long>();
    return count >= 0 && count <= (1ll << 53);
}

// A length at least 0, or null (no distance measured).
bool lengthOf(const json &object, const char *key, double &length) {
    const json *v = member(object, key, &json::is_primitive);
    if (!v || !(v->is_number() || v->is_null()))
        return false;
    length = v->is_null() ? std::nan("") : v->get<double>();
    // null passes with length set to NaN, but a missing key has already failed above, so callers
    // can tell "nothing measured" from an incomplete record.
    return v->is_null() || (std::isfinite(length) && length >= 0);
}

// At most this many bins are read of a histogram.
constexpr size_t kMostBins = 10000;

// Fills `fit` as it goes and may return false with part of it written, bins included. The caller
// has to drop the object then, as the loop over "pairs" does.
bool fitOf(const json &object, RecordedFit &fit) {
    const json *h = member(object, "histogram", &json::is_object);
    const json *low = h ? member(*h, "low", &json::is_number) : nullptr;
    const json *width = h ? member(*h, "width", &json::is_number) : nullptr;
    const json *counts = h ? member(*h, "counts", &json::is_array) : nullptr;
    // The order of these tests matters: when there is no histogram, low, width and counts are null
    // too, and the || chain ends before *h is dereferenced for "under" and "over".
    if (!countOf(object, "count", fit.count) ||
        !lengthOf(object, "medianAbsolute", fit.medianAbsolute) ||
        !lengthOf(object, "robustSd", fit.robustSd) || !low || !width || !counts ||
        counts->empty() || counts->size() > kMostBins || !countOf(*h, "under", fit.under) ||
        !countOf(*h, "over", fit.over))
        return false;
    fit.low = low->get<double>();
    fit.width = width->get<double>();
    // Written as !(width > 0) so that NaN is refused along with zero and negative widths; a bin
    // needs a positive extent.
    if (!std::isfinite(fit.low) || !(fit.width > 0) || !std::isfinite(fit.width))
        return false;
    // Every distance must lie in a bin or beyond an end: under 1, over 2 and bins 4 and 3 make 10,
    // so a count of 10 is accepted and 11 is not.
    long long total = fit.under + fit.over;
    for (const json &c : *counts) {
        if (!c.is_number_integer() ||
            (c.is_number_unsigned() ? c.get<uint64_t>() > (1ull << 53) : c.get<int64_t>() < 0))
            return false;
        fit.bins.push_back(c.get<long long>());
        total += fit.bins.back();
    }
    return total == fit.count;
}

bool pairOf(const json &entry, RecordedPair &pair) {
    const json *a = member(entry, "scanA", &json::is_number_integer);
    const json *b = member(entry, "scanB", &json::is_number_integer);
    const json *passes = member(entry, "passes", &json::is_number_integer);
    const json *converged = member(entry, "converged", &json::is_boolean);
    const json *rejection = member(entry, "rejection", &json::is_primitive);
    const json *sharePlaced = member(entry, "sharePlaced", &json::is_number);
    const json *shareRegistered = member(entry, "shareRegistered", &json::is_number);
    const json *placed = member(entry, "placed", &json::is_object);
    const json *registered = member(entry, "registered", &json::is_object);
    // All pointers are tested before fitOf dereferences placed and registered. The rejection key
    // must be present even for an accepted pair; it then holds null, which becomes "" below.
    if (!a || !b || !passes || !converged || !rejection ||
        !(rejection->is_string() || rejection->is_null()) || !sharePlaced || !shareRegistered ||
        !placed || !registered || !fitOf(*placed, pair.placed) ||
        !fitOf(*registered, pair.registered))
        return false;
    // True when the integer fits an int. It relies on member having established that the value is
    // an integer, and has to run before the casts below.
    const auto small = [](const json &v) {
        return v.is_number_unsigned() ? v.get<uint64_t>() <= 2147483647u
                                      : v.get<int64_t>() == static_cast<int>(v.get<int64_t>());
    };
    if (!small(*a) || !small(*b) || !small(*passes))
        return false;
    pair.scanA = static_cast<int>(a->get<int64_t>());
    pair.scanB = static_cast<int>(b->get<int64_t>());
    pair.passes = static_cast<int>(passes->get<int64_t>());
    pair.converged = converged->get<bool>();
    pair.rejection = rejection->is_string() ? rejection->get<std::string>() : std::string();
    pair.sharePlaced = sharePlaced->get<double>();
    pair.shareRegistered = shareRegistered->get<double>();
    return true;
}

// The survey adjustment's statistics; false when a field is missing or of the wrong type.
bool adjustmentOf(const json &entry, RecordedAdjustment &a) {
    const json *tested = member(entry, "tested", &json::is_boolean);
    const json *passed = member(entry, "passed", &json::is_boolean);
    const json *fixed = member(entry, "orientationFixed", &json::is_boolean);
    const json *redundancy = member(entry, "redundancy", &json::is_number_integer);
    const json *flagged = member(entry, "flaggedPairs", &json::is_array);
    // lengthOf accepts null, so the variance factor, the bound and the largest misfit may each
    // come out as NaN; a missing one fails the whole adjustment.
    if (!tested || !passed || !fixed || !redundancy || !flagged ||
        !lengthOf(entry, "varianceFactor", a.varianceFactor) ||
        !lengthOf(entry, "bound", a.bound) || !lengthOf(entry, "largestMisfit", a.largestMisfit))
        return false;
    a.tested = tested->get<bool>();
    a.passed = passed->get<bool>();
    a.orientationFixed = fixed->get<bool>();
    a.redundancy = static_cast<int>(redundancy->get<int64_t>());
    for (const json &f : *flagged) {
        const json *scans = member(f, "scans", &json::is_array);
        const json *observation = member(f, "observation", &json::is_string);
        const json *w = member(f, "w", &json::is_number);
        const json *residual = member(f, "residual", &json::is_number);
        const json *misfit = member(f, "misfit", &json::is_number);
        // The size is checked before [0] and [1] are touched. One flagged entry that does not read
        // makes the whole adjustment fail, unlike an entry of "pairs", which is dropped alone.
        if (!scans || scans->size() != 2 || !(*scans)[0].is_number_integer() ||
            !(*scans)[1].is_number_integer() || !observation || !w || !residual || !misfit)
            return false;
        a.flagged.push_back(RecordedMisfit{static_cast<int>((*scans)[0].get<int64_t>()),
                                           static_cast<int>((*scans)[1].get<int64_t>()),
                                           observation->get<std::string>(), w->get<double>(),
                                           residual->get<double>(), misfit->get<double>()});
    }
    // Set last, so `present` is true only when every field and every flagged pair was read.
    a.present = true;
    return true;
}

} // namespace

// "/survey/site.csv" gives "/survey/site_run.json", in the same folder as the database.
std::string runRecordName(const std::string &database) { return nameBase(database) + "_run.json"; }

bool parseRunRecord(const std::string &text, const std::string &database, RunRecordInfo &info,
                    std::string &why) {
    // The reset clears what an earlier parse left in `info`, but the path was set by the caller
    // and is not in the text, so it is carried across.
    const std::string path = info.path;
    info = RunRecordInfo();
    info.path = path;
    // The false turns off exceptions: a syntax error comes back as a discarded value, which is
    // tested next.
    const json record = json::parse(text, nullptr, false);
    if (record.is_discarded()) {
        why = "not JSON";
        return false;
    }
    if (!record.is_object()) {
        why = "not a JSON object";
        return false;
    }
    const json *program = member(record, "program", &json::is_string);
    if (!program || *program != "varnel") {
        why = "not a record of a varnel run (no \"program\": \"varnel\")";
        return false;
    }
    const json *version = member(record, "version", &json::is_string);
    const json *start = member(record, "start", &json::is_string);
    if (!version || !start || !utcSeconds(start->get<std::string>(), info.startTime)) {
        why = "no version, or no start time as YYYY-MM-DDTHH:MM:SSZ";
        return false;
    }
    info.version = version->get<std::string>();
    info.start = start->get<std::string>();
    // From here to the settings file each field is optional: a missing one, or one of another
    // type, keeps the default of RunRecordInfo.
    if (const json *end = member(record, "end", &json::is_string))
        info.end = end->get<std::string>();
    if (const json *solver = member(record, "solver", &json::is_number_integer))
        info.solver = static_cast<int>(solver->get<int64_t>());
    if (const json *status = member(record, "exitStatus", &json::is_number_integer))
        info.exitStatus = static_cast<int>(status->get<int64_t>());
    if (const json *file = member(record, "settingsFile", &json::is_string))
        info.settingsFile = file->get<std::string>();

    const json *settings = member(record, "settings", &json::is_object);
    ReportSettings &s = info.settings;
    // Passing this test also guarantees that `settings` is not null, which the loop below and the
    // later ADJUSTXY lookup rely on. A null for one of the three double keys is accepted and
    // becomes NaN.
    if (!settings || !settingValue(*settings, "ZEROPAD", s.ZEROPAD) ||
        !settingValue(*settings, "GPSMINDIST", s.GPSMINDIST) ||
        !settingValue(*settings, "GPSMAXDIST", s.GPSMAXDIST) ||
        !settingValue(*settings, "MINNUMPTS", s.MINNUMPTS) ||
        !settingValue(*settings, "RMSTHRESH", s.RMSTHRESH)) {
        why = "its settings lack a value of ZEROPAD, GPSMINDIST, GPSMAXDIST, MINNUMPTS or "
              "RMSTHRESH";
        return false;
    }
    for (const auto &[key, entry] : settings->items()) {
        if (!entry.is_object())
            continue;
        const std::string source = sourceText(entry);
        const auto value = entry.find("value");
        // A key a settings file or --set gave its default value is at its default.
        const auto byDefault = entry.find("default");
        // The comparison is between JSON values, so 1 equals 1.0. With a default of 1000, "--set
        // MINNUMPTS=1000" is therefore not reported as a change.
        if (value != entry.end() && byDefault != entry.end() && *value == *byDefault)
            continue;
        // dump writes the value as JSON text, so a string keeps its quotes; "?" stands for an
        // entry that has a source but no value.
        if (!source.empty())
            info.changed.push_back(
                RecordedSetting{key, value == entry.end() ? "?" : value->dump(), source});
    }

    if (const json *modes = member(record, "runModes", &json::is_array)) {
        for (const json &step : *modes) {
            const json *mode = member(step, "mode", &json::is_number_integer);
            const json *status = member(step, "status", &json::is_string);
            if (!mode || !status)
                continue;
            info.runModes += (info.runModes.empty() ? "" : ", ") +
                             std::to_string(mode->get<int64_t>()) + " " +
                             status->get<std::string>();
        }
    }

    // Paths stand as varnel was given them, relative to the folder it ran in.
    const json *directory = member(record, "directory", &json::is_string);
    // Without a recorded directory ranIn is empty, and joining it to a relative path leaves that
    // path relative.
    const fs::path ranIn = directory ? fs::path(directory->get<std::string>()) : fs::path();
    const json *outputs = member(record, "outputs", &json::is_array);
    if (!outputs) {
        why = "no list of outputs";
        return false;
    }
    for (const json &out : *outputs) {
        const json *p = member(out, "path", &json::is_string);
        if (!p || p->get<std::string>().empty())
            continue;
        const fs::path recorded(p->get<std::string>());
        const json *modified = member(out, "modified", &json::is_string);
        // A negative or missing size fails the unsigned test and is stored as -1, which makes
        // tableNotAsRecorded pass over the output.
        const json *size = member(out, "size", &json::is_number_unsigned);
        const json *hash = member(out, "hash", &json::is_string);
        // lexically_normal works on the text alone and does not look at the disk, so the files
        // need not exist any more: "/survey" with "out/../site_reg.csv" gives
        // "/survey/site_reg.csv".
        info.outputs.push_back(RecordedOutput{
            (recorded.is_absolute() ? recorded : ranIn / recorded).lexically_normal().string(),
            modified ? modified->get<std::string>() : std::string(),
            size ? static_cast<long long>(size->get<uint64_t>()) : -1,
            hash ? hash->get<std::string>() : std::string()});
    }
    // Has to follow the loop above, since it picks the tables from info.outputs with their
    // resolved paths.
    sortTables(database, info);
    // The record a run writes as it begins says "ended": false until the run's own replaces it.
    if (const json *ended = member(record, "ended", &json::is_boolean))
        info.ended = ended->get<bool>();
    // The dense solver's measures of its pairs: an older record has none.
    if (const json *pairs = member(record, "pairs", &json::is_array)) {
        for (const json &entry : *pairs) {
            // A new object for each entry: fitOf appends to the bins and can fail halfway, so a
            // reused one would carry bins over into the next pair.
            RecordedPair pair;
            if (entry.is_object() && pairOf(entry, pair))
                info.pairs.push_back(std::move(pair));
            else
                ++info.pairsLeftOut;
        }
    }
    if (const json *adjustment = member(record, "adjustment", &json::is_object)) {
        // Read into a local object so that a failure halfway leaves info.adjustment at its
        // defaults, with `present` false.
        RecordedAdjustment a;
        if (adjustmentOf(*adjustment, a))
            info.adjustment = std::move(a);
    }
    // The result is ignored on purpose of the default: when the key is missing or not an int,
    // adjustXY stays -1.
    settingValue(*settings, "ADJUSTXY", info.adjustXY);
    if (const json *crs = member(record, "crs", &json::is_object)) {
        const json *epsg = member(*crs, "epsg", &json::is_number_integer);
        const json *name = member(*crs, "name", &json::is_string);
        const json *vertical = member(*crs, "verticalDatum", &json::is_string);
        // Name and vertical datum are taken only along with a code from 1 to 999999; otherwise crs
        // keeps epsg 0, which means none was named.
        if (epsg && epsg->get<int64_t>() > 0 && epsg->get<int64_t>() < 1000000) {
            info.crs.epsg = static_cast<int>(epsg->get<int64_t>());
            info.crs.name = name ? name->get<std::string>() : std::string();
            info.crs.verticalDatum = vertical ? vertical->get<std::string>() : std::string();
        }
    }
    return true;
}

bool readRunRecord(const std::string &path, const std::string &database, RunRecordInfo &info,
                   std::string &message) {
    std::vector<std::string> lines;
    if (!readTextLines(path, lines, message))
        return false;
    std::string text;
    size_t size = 0;
    // The extra 1 is for the line break put back after each line, so the reserved size is exactly
    // what the appends need.
    for (const std::string &line : lines)
        size += line.size() + 1;
    text.reserve(size);
    for (const std::string &line : lines)
        text.append(line).push_back('\n');
    // Set before the parse, which keeps it through its reset; staleAdjustmentReport later names
    // the record by this path.
    info.path = path;
    std::string why;
    if (!parseRunRecord(text, database, info, why)) {
        message = path + " does not parse: " + why;
        return false;
    }
    return true;
}

std::string tableNotAsRecorded(const RunRecordInfo &info, const std::string &path) {
    struct stat st;
    // A path that is empty, missing or not a regular file gives no complaint; this function speaks
    // only about a file that is there to compare.
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return "";
    for (const RecordedOutput &out : info.outputs) {
        std::error_code error;
        // equivalent asks whether both paths lead to the same file, so differently spelled paths
        // and links match. With the error argument it returns false instead of throwing when a
        // recorded file is gone.
        if (out.hash.empty() || out.size < 0 || !fs::equivalent(out.path, path, error))
            continue;
        // The bytes decide, every time: the report reads the table whole anyway.
        if (static_cast<long long>(st.st_size) == out.size &&
            pointfiles::contentHashOfFile(path.c_str()) == out.hash)
            return "";
        const std::string &end = info.end; // "2027-01-03T10:02:33Z"
        // The example gives "2027-01-03" from the first 10 characters and "10:02" from the 5 after
        // the 'T'. An end shorter than 16 characters, even an empty one, is used as it stands.
        const std::string when =
            end.size() >= 16 ? end.substr(0, 10) + " " + end.substr(11, 5) : end;
        // Named as the reader would: from the current folder when the table lies under it.
        std::error_code cwdError;
        const fs::path here = fs::current_path(cwdError);
        // From "/survey", the path "/survey/out/site_reg.csv" is shown as "out/site_reg.csv".
        // "/data/site_reg.csv" would begin with "..", so it keeps its full path, as does a path
        // that was relative already. The test for empty comes before *begin() is read.
        const fs::path relative = fs::path(path).lexically_relative(here);
        const std::string name = !cwdError && fs::path(path).is_absolute() && !relative.empty() &&
                                         *relative.begin() != ".."
                                     ? relative.string()
                                     : path;
        return name + " is not the table this run wrote (run record of " + when + ")";
    }
    return "";
}

std::string staleAdjustmentReport(const RunRecordInfo &info, const std::string &path) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return "";
    const std::string record = fs::path(info.path).filename().string();
    bool listed = false;
    for (const RecordedOutput &out : info.outputs) {
        std::error_code error;
        // Once one output matches, `listed` stays true and || skips the remaining lookups. A
        // recorded file that no longer exists counts as no match.
        listed = listed || fs::equivalent(out.path, path, error);
    }
    // Not listed says it all; a listed file older than the run was put back since.
    if (!listed)
        return path + " is not among the outputs of the run recorded in " + record +
               ": it may come from another run";
    // Both sides are whole seconds, so a file written within the second in which the run began
    // counts as the run's: 10:02:33.4 is compared as 10:02:33.
    if (st.st_mtim.tv_sec >= info.startTime)
        return "";
    char when[32];
    struct tm utc;
    // UTC in the same layout as the recorded start, so the two times in the message can be
    // compared directly; the text takes 20 characters and its terminator.
    gmtime_r(&st.st_mtim.tv_sec, &utc);
    strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return path + " is older than the run recorded in " + record + " (modified " + when +
           ", the run began " + info.start + "): it may come from another run";
}

} // namespace report
