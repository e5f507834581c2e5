/*
 * Turns the outcome of one pair job into a self-checking text and back, and computes the digests
 * that tie it to its inputs. stampOfPairJob gathers what the job was made from, and
 * formatPairResult writes that stamp and the pair's output in a fixed order, closing with a
 * SHA-256 line. parsePairResult tests that line first, walks the same order with a Cursor, then
 * formats what it read again and compares the bytes. The append and parse helpers mirror each
 * other, so a change on one side needs the same change on the other.
 */
#include "varnel/app/pair_result_file.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <utility>

#include "pointfiles/content_hash.h"
#include "pointfiles/files.h"
#include "varnel/setup/console_text.h"
#include "varnel/setup/settings_table.h"

namespace varnel {

namespace {

// The newline belongs to the constant, so comparing this prefix also refuses a longer number such
// as "20".
const char kFirstLine[] = "varnel pair result 2\n";

// Two lower-case digits per byte, high half first: 0x3f gives "3f", and the 32 bytes of a SHA-256
// give the 64 digits isDigest asks for.
std::string hexOf(const unsigned char *bytes, unsigned int length) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

// A digest over pieces fed one after another; empty on a library failure.
struct Sha256 {
    // The struct owns this context and its destructor frees it, so an object must not be copied.
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    // Once ok is false the later steps skip the library, so a context that could not be made is
    // not passed to an update or a final call.
    bool ok = context && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
    ~Sha256() { EVP_MD_CTX_free(context); }
    void add(const void *data, size_t size) {
        ok = ok && EVP_DigestUpdate(context, data, size) == 1;
    }
    // Ends the digest, so call it once, after the last add. A failure in any earlier step also
    // comes out here as the empty string, since ok carries it along.
    std::string finish() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        ok = ok && EVP_DigestFinal_ex(context, digest, &length) == 1;
        return ok ? hexOf(digest, length) : std::string();
    }
};

// A double as the 16 hex digits of its bits: every value, NaN's too, comes back whole.
void appendBits(std::string &text, double value) {
    uint64_t bits;
    // Copies the bits instead of converting the number, so 0.0 and -0.0 stay apart; 1.0 is written
    // as " 3ff0000000000000".
    memcpy(&bits, &value, sizeof bits);
    appendf(text, " %016" PRIx64, bits);
}

void appendSlot(std::string &text, const PairResult &slot) {
    text += "slot";
    for (double v : {slot.dX, slot.dY, slot.dZ, slot.rotation, slot.rms})
        appendBits(text, v);
    appendf(text, " %" PRIu32 " %u", slot.numpts, static_cast<unsigned>(slot.rejection));
    for (double v : slot.information)
        appendBits(text, v);
    text += '\n';
}

// The dense solver's measures of the pair: "fit 0" without them, else
// "fit 1 PIDA PIDB passes converged rejection sharePlaced shareRegistered"
// and a line for each pose: count, under, over, median, robust sd, the bins.
void appendFit(std::string &text, bool hasFit, const PairFitRecord &fit) {
    // Without a fit the record's contents stay out of the text, so whatever `fit` holds then has
    // no effect on the file or its check.
    if (!hasFit) {
        text += "fit 0\n";
        return;
    }
    appendf(text, "fit 1 %i %i %i %i %u", fit.PIDA, fit.PIDB, fit.passes, fit.converged ? 1 : 0,
            static_cast<unsigned>(fit.rejection));
    appendBits(text, fit.sharePlaced);
    appendBits(text, fit.shareRegistered);
    text += '\n';
    // The pairs hold references, so no PairFit is copied. parseFit expects the two lines in this
    // order.
    for (const auto &[name, f] : {std::pair<const char *, const PairFit &>{"placed", fit.placed},
                                  {"registered", fit.registered}}) {
        appendf(text, "%s %" PRIu64 " %" PRIu64 " %" PRIu64, name, f.count, f.under, f.over);
        appendBits(text, f.medianAbsolute);
        appendBits(text, f.robustSd);
        for (uint32_t b : f.bins)
            appendf(text, " %" PRIu32, b);
        text += '\n';
    }
}

// The byte count lets the data hold newlines or text that looks like a field: "a\nb" under the
// name "row" becomes the line "row 3", the three bytes and a closing newline. Empty data still
// gets its closing newline.
void appendBlock(std::string &text, const char *name, const std::string &bytes) {
    appendf(text, "%s %zu\n", name, bytes.size());
    text += bytes;
    text += '\n';
}

// Reads a result file front to back; every read fails once one has failed.
struct Cursor {
    // Only a reference, so the string must outlive the cursor; parsePairResult keeps `body` as a
    // named local for this.
    const std::string &text;
    size_t at = 0;
    bool ok = true;

    // The next line without its newline, which must be there.
    std::string line() {
        const size_t end = ok ? text.find('\n', at) : std::string::npos;
        if (end == std::string::npos) {
            ok = false;
            return std::string();
        }
        std::string l = text.substr(at, end - at);
        at = end + 1;
        return l;
    }
    // The words of the next line, which must start with `name` and a blank.
    std::string field(const char *name) {
        const std::string l = line();
        const size_t n = strlen(name);
        // The length is tested first so that l[n] exists. The blank after the name matters too: a
        // line "fileA 5" does not pass for the name "file".
        if (l.size() <= n || l.compare(0, n, name) != 0 || l[n] != ' ')
            ok = false;
        return ok ? l.substr(n + 1) : std::string();
    }
    // `count` bytes after a "name count" line, then a newline.
    std::string block(const char *name) {
        const std::string size = field(name);
        unsigned long long count = 0;
        int used = 0;
        // `used` must cover the whole size text, so "5x" is refused. `count` is compared with what
        // is left before it is subtracted, because the unsigned difference could otherwise wrap
        // round. One more byte must remain for the closing newline: with 4 bytes left, a count of
        // 3 can pass and a count of 4 cannot.
        if (!ok || sscanf(size.c_str(), "%llu%n", &count, &used) != 1 ||
            static_cast<size_t>(used) != size.size() || count > text.size() - at ||
            text.size() - at - count < 1 || text[at + count] != '\n') {
            ok = false;
            return std::string();
        }
        std::string bytes = text.substr(at, count);
        at += count + 1;
        return bytes;
    }
};

// Whether the scan that ended after `used` characters took all of `words`.
bool wholeLine(const std::string &words, int used) {
    return used > 0 && static_cast<size_t>(used) == words.size();
}

bool parseBits(const char *&p, double &value) {
    uint64_t bits = 0;
    int used = 0;
    // One blank and 16 digits make 17 characters, so a shorter number or a second blank is
    // refused. The width of 16 keeps the scan from running on into further digits.
    if (sscanf(p, " %16" SCNx64 "%n", &bits, &used) != 1 || used != 17)
        return false;
    memcpy(&value, &bits, sizeof value);
    // `p` moves only after a good read, so callers can chain calls and find it at the first
    // character not yet used.
    p += used;
    return true;
}

bool parseSlot(const std::string &words, PairResult &slot) {
    const std::string line = " " + words; // each value is read with its leading blank
    const char *p = line.c_str();
    for (double *v : {&slot.dX, &slot.dY, &slot.dZ, &slot.rotation, &slot.rms})
        if (!parseBits(p, *v))
            return false;
    unsigned rejection = 0;
    int used = 0;
    // The limit is tested before the narrowing to uint8_t, where 256 would turn into 0.
    if (sscanf(p, " %" SCNu32 " %u%n", &slot.numpts, &rejection, &used) != 2 || rejection > 255)
        return false;
    slot.rejection = static_cast<uint8_t>(rejection);
    p += used;
    for (double &v : slot.information)
        if (!parseBits(p, v))
            return false;
    // Anything left after the last value makes the line invalid.
    return *p == '\0';
}

bool parsePoseFit(const std::string &words, PairFit &f) {
    const std::string line = " " + words; // each value is read with its leading blank
    const char *p = line.c_str();
    int used = 0;
    if (sscanf(p, " %" SCNu64 " %" SCNu64 " %" SCNu64 "%n", &f.count, &f.under, &f.over, &used) !=
        3)
        return false;
    p += used;
    if (!parseBits(p, f.medianAbsolute) || !parseBits(p, f.robustSd))
        return false;
    // The number of bins comes from the type, not from the line, so a line with fewer bins fails
    // here and one with more fails at the end test.
    for (uint32_t &b : f.bins) {
        if (sscanf(p, " %" SCNu32 "%n", &b, &used) != 1)
            return false;
        p += used;
    }
    return *p == '\0';
}

// Reads what appendFit wrote, from its "fit" line on.
bool parseFit(Cursor &c, bool &hasFit, PairFitRecord &fit) {
    const std::string words = c.field("fit");
    hasFit = false;
    // No pose lines follow "fit 0", so nothing more is read and `fit` stays as the caller passed
    // it.
    if (words == "0")
        return c.ok;
    const std::string line = " " + words;
    const char *p = line.c_str();
    int has = 0, converged = 0, used = 0;
    unsigned rejection = 0;
    if (sscanf(p, " %i %" SCNd32 " %" SCNd32 " %" SCNd32 " %i %u%n", &has, &fit.PIDA, &fit.PIDB,
               &fit.passes, &converged, &rejection, &used) != 6 ||
        has != 1 || rejection > 255)
        return false;
    p += used;
    if (!parseBits(p, fit.sharePlaced) || !parseBits(p, fit.shareRegistered) || *p != '\0')
        return false;
    fit.converged = converged != 0;
    fit.rejection = static_cast<uint8_t>(rejection);
    // Set before the pose lines are read, so after a false return hasFit may still be true and
    // means nothing.
    hasFit = true;
    // The && fixes the reading order: the placed line is taken from the cursor first, and the
    // registered line only if that one was good.
    return parsePoseFit(c.field("placed"), fit.placed) &&
           parsePoseFit(c.field("registered"), fit.registered) && c.ok;
}

// Upper-case digits are refused, since hexOf writes lower case.
bool isHex(const std::string &hex, size_t digits) {
    return hex.size() == digits && hex.find_first_not_of("0123456789abcdef") == std::string::npos;
}

bool isDigest(const std::string &hex) { return isHex(hex, 64); }

bool isContentHash(const std::string &hex) { return hex == "-" || isHex(hex, 32); }

// The dash keeps the "points" line at two words; an empty hash would upset parsePairResult, which
// splits that line at its first blank.
std::string contentHashOrDash(const std::string &path) {
    const std::string hash = pointfiles::contentHashOfFile(path.c_str());
    return hash.empty() ? "-" : hash;
}

// stat follows links, so a link to a regular file gives the size of its target. A directory or
// device gives -1, just as a missing file does.
int64_t sizeOf(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<int64_t>(st.st_size);
}

} // namespace

// The extern declaration in the header makes this visible to other sources; a const at namespace
// scope would otherwise be private to this one.
const char kOldPairResultFirstLine[] = "varnel pair result 1\n";

std::string rowsDigestText(const RunState &run, uint32_t i, uint32_t k) {
    std::string text;
    for (uint32_t s : {i, k}) {
        const ScanRecord &scan = run.scans[s];
        appendf(text, "scan %i %i %i", scan.PID, scan.BSID, scan.GPSCORR);
        for (double v : {scan.GX, scan.GY, scan.GZ, scan.GH, scan.SDGX, scan.SDGY, scan.SDGZ,
                         scan.Roll, scan.Pitch, scan.Yaw, scan.loadedYaw, scan.position.x,
                         scan.position.y, scan.position.z})
            appendBits(text, v);
        // The name starts with a blank because the numbers before it are still on the same line.
        // The lengths keep the strings apart, so characters moved from the LID to the file name
        // change the text.
        appendBlock(text, " LID", scan.LID);
        appendBlock(text, "file", scan.bovFileName);
    }
    return text;
}

std::string sha256Hex(const std::string &bytes) {
    Sha256 digest;
    digest.add(bytes.data(), bytes.size());
    return digest.finish();
}

std::string sha256OfFile(const std::string &path) {
    FILE *in = pointfiles::openInputFile(path.c_str(), "rb"); // never a fifo or a device
    if (!in)
        return std::string();
    Sha256 digest;
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, in)) > 0)
        digest.add(buffer, got);
    // fread returns 0 at the end of the file and on an error alike, so ferror decides whether the
    // digest stands for the whole file.
    const bool readWhole = !ferror(in);
    fclose(in);
    return readWhole ? digest.finish() : std::string();
}

std::string settingsDigestText(const Settings &settings) {
    std::string text;
    for (size_t r = 0; r < kSettingRowCount; ++r) {
        const SettingRow &row = kSettingRows[r];
        // strcmp compares the whole key, so the trailing blank is needed to match a row spelled
        // this way.
        if (strcmp(row.key, "THREADS ") == 0 || strcmp(row.key, "MAXMEMORY ") == 0)
            continue;
        text += row.key;
        // The row's type picks which of its two member pointers is used. A real goes in by its
        // bits, so even a change in the last binary place changes the digest.
        if (row.type == SettingType::Real)
            appendBits(text, settings.*row.real);
        else
            appendf(text, " %i", settings.*row.integer);
        text += '\n';
    }
    return text;
}

PairResultStamp stampOfPairJob(const RunState &run, const PairStep &step, int32_t mode,
                               const std::string &databaseDigest, const std::string &version,
                               const std::string &hashA, const std::string &hashB) {
    PairResultStamp stamp;
    stamp.version = version;
    stamp.mode = mode;
    stamp.job = step.job;
    stamp.pidA = run.scans[step.i].PID;
    stamp.pidB = run.scans[step.k].PID;
    stamp.database = databaseDigest;
    stamp.settings = sha256Hex(settingsDigestText(run.settings));
    stamp.fileA = run.scans[step.i].bovFileName;
    stamp.fileB = run.scans[step.k].bovFileName;
    // The sizes are taken from the files at this moment, even when the hashes passed in come from
    // an earlier reading.
    stamp.sizeA = sizeOf(stamp.fileA);
    stamp.sizeB = sizeOf(stamp.fileB);
    stamp.pointsA = hashA.empty() ? contentHashOrDash(stamp.fileA) : hashA;
    stamp.pointsB = hashB.empty() ? contentHashOrDash(stamp.fileB) : hashB;
    const std::string rows = rowsDigestText(run, step.i, step.k);
    stamp.rows = pointfiles::contentHashOf(rows.data(), rows.size());
    return stamp;
}

std::string pairResultPath(const std::string &dir, uint32_t job) {
    std::string path = dir;
    if (path.empty() || path.back() != '/')
        path += '/';
    appendf(path, "pair_%" PRIu32 ".txt", job);
    return path;
}

std::string formatPairResult(const PairResultStamp &stamp, const PairOutput &output) {
    std::string text = kFirstLine;
    appendf(text, "version %s\n", stamp.version.c_str());
    appendf(text, "mode %i\njob %" PRIu32 "\npids %i %i\n", stamp.mode, stamp.job, stamp.pidA,
            stamp.pidB);
    appendf(text, "database %s\nsettings %s\n", stamp.database.c_str(), stamp.settings.c_str());
    appendf(text, "sizes %" PRId64 " %" PRId64 "\n", stamp.sizeA, stamp.sizeB);
    appendf(text, "points %s %s\nrows %s\nready %i\n", stamp.pointsA.c_str(), stamp.pointsB.c_str(),
            stamp.rows.c_str(), output.ready ? 1 : 0);
    // Both lines start with "slot", so only their order tells A from B.
    appendSlot(text, output.slotOfA);
    appendSlot(text, output.slotOfB);
    appendFit(text, output.hasFit, output.fit);
    appendBlock(text, "fileA", stamp.fileA);
    appendBlock(text, "fileB", stamp.fileB);
    appendBlock(text, "row", output.row);
    appendBlock(text, "out", output.console.out);
    appendBlock(text, "err", output.console.err);
    // The digest is an argument and so is computed before appendf adds anything: it covers the
    // text up to the check line, the same bytes parsePairResult cuts off.
    appendf(text, "check %s\n", sha256Hex(text).c_str());
    return text;
}

bool parsePairResult(const std::string &text, PairResultStamp &stamp, PairOutput &output) {
    // Searched from the end, because the row, out and err blocks may contain "check " themselves,
    // while the hex digits after the last one cannot.
    const size_t checkAt = text.rfind("check ");
    if (checkAt == std::string::npos || text.compare(0, strlen(kFirstLine), kFirstLine) != 0)
        return false;
    // The check covers every byte before it, so a flipped or cut byte anywhere shows.
    if (text.substr(checkAt) != "check " + sha256Hex(text.substr(0, checkAt)) + "\n")
        return false;
    const std::string body = text.substr(0, checkAt);
    Cursor c{body};
    c.at = strlen(kFirstLine);
    stamp.version = c.field("version");
    int used = 0;
    std::string words = c.field("mode");
    // `ok` gathers the checks on values and c.ok those on reading. Going on after a failure does
    // no harm: a failed cursor hands out empty strings, and the final return tests both flags.
    // sscanf does not count %n in its result, hence 1 here and 2 for the lines with two numbers.
    bool ok = c.ok && sscanf(words.c_str(), "%" SCNd32 "%n", &stamp.mode, &used) == 1 &&
              wholeLine(words, used);
    words = c.field("job");
    ok = ok && c.ok && sscanf(words.c_str(), "%" SCNu32 "%n", &stamp.job, &used) == 1 &&
         wholeLine(words, used);
    words = c.field("pids");
    ok = ok && c.ok &&
         sscanf(words.c_str(), "%" SCNd32 " %" SCNd32 "%n", &stamp.pidA, &stamp.pidB, &used) == 2 &&
         wholeLine(words, used);
    stamp.database = c.field("database");
    stamp.settings = c.field("settings");
    ok = ok && isDigest(stamp.database) && isDigest(stamp.settings);
    words = c.field("sizes");
    ok = ok && c.ok &&
         sscanf(words.c_str(), "%" SCNd64 " %" SCNd64 "%n", &stamp.sizeA, &stamp.sizeB, &used) ==
             2 &&
         wholeLine(words, used);
    words = c.field("points");
    const size_t blank = words.find(' ');
    stamp.pointsA = blank == std::string::npos ? std::string() : words.substr(0, blank);
    stamp.pointsB = blank == std::string::npos ? std::string() : words.substr(blank + 1);
    ok = ok && isContentHash(stamp.pointsA) && isContentHash(stamp.pointsB);
    stamp.rows = c.field("rows");
    ok = ok && isHex(stamp.rows, 32);
    const std::string ready = c.field("ready");
    ok = ok && (ready == "0" || ready == "1");
    output.ready = ready == "1";
    ok = ok && parseSlot(c.field("slot"), output.slotOfA);
    ok = ok && parseSlot(c.field("slot"), output.slotOfB);
    ok = ok && parseFit(c, output.hasFit, output.fit);
    // If a check above failed, slot or fit lines may still be unread and these blocks then fail by
    // name; the result is already false by then.
    stamp.fileA = c.block("fileA");
    stamp.fileB = c.block("fileB");
    output.row = c.block("row");
    output.console.out = c.block("out");
    output.console.err = c.block("err");
    // Only the bytes formatPairResult writes read back: "01" or "+1" for 1 is no result file.
    return ok && c.ok && c.at == body.size() && formatPairResult(stamp, output) == text;
}

} // namespace varnel
