/*
 * Shares a point budget among scans and streams each scan's share from its point file as base64
 * text. Record counts come from file sizes alone; thinnedCounts turns them into shares, and
 * writeThinnedCloud makes one forward pass that picks records at computed positions. The count and
 * the share given to that pass must belong to the same scan, since the positions follow from both.
 * No state is kept between calls.
 */
#include "report/view_clouds.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "pointfiles/bov.h"
#include "pointfiles/byte_order.h"
#include "pointfiles/files.h"
#include "report/text.h"

namespace report {

namespace {

// Records read at a time: 1 MiB of buffer whatever the scan's size.
constexpr size_t kChunkRecords = 65536;

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Twelve bytes make exactly sixteen characters, so points never share a
// group of three bytes and need no padding.
void appendBase64Point(std::string &out, float x, float y, float z) {
    uint8_t bytes[12];
    const float xyz[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        uint32_t bits;
        // The bits are copied because reading a float through an integer pointer is undefined
        // behaviour.
        memcpy(&bits, &xyz[i], sizeof bits);
        for (int b = 0; b < 4; ++b) // little-endian whatever the host
            bytes[i * 4 + b] = static_cast<uint8_t>(bits >> (8 * b));
    }
    for (int g = 0; g < 12; g += 3) {
        // For x = 1.0 the bytes are 00 00 80 3f; the first group, 00 00 80, splits into the
        // indexes 0, 0, 2, 0 and gives "AACA".
        const uint32_t v = static_cast<uint32_t>(bytes[g]) << 16 |
                           static_cast<uint32_t>(bytes[g + 1]) << 8 | bytes[g + 2];
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
}

} // namespace

// With records {1, 99, 0, 900} and a budget of 100, three scans get one point each, which leaves
// 97 to share over 997 records. The shares round down to 0, 9 and 87, so the result is {1, 10, 0,
// 88}: 99 points.
std::vector<uint64_t> thinnedCounts(const std::vector<uint64_t> &records, uint64_t budget) {
    std::vector<uint64_t> kept(records.size(), 0);
    uint64_t total = 0;
    for (uint64_t n : records)
        total += n;
    if (total <= budget)
        return records;
    // One point for each scan first, so that no scan vanishes from the view.
    uint64_t given = 0;
    for (size_t i = 0; i < records.size() && given < budget; ++i) {
        if (records[i] > 0) {
            kept[i] = 1;
            ++given;
        }
    }
    // Here total > budget >= given, so rest_total is above zero and can divide. If the budget ran
    // out in the first round, `rest` is 0 and the shares stay as they are.
    const uint64_t rest = budget - given, rest_total = total - given;
    for (size_t i = 0; i < records.size(); ++i) {
        if (kept[i] == 0)
            continue;
        // rest < rest_total here, so no scan gets more than it has.
        kept[i] += static_cast<uint64_t>(static_cast<unsigned __int128>(rest) * (records[i] - 1) /
                                         rest_total);
    }
    return kept;
}

bool bovRecordCount(const std::string &path, uint64_t &records, std::string &message) {
    records = 0;
    FILE *in = pointfiles::openInputFile(path.c_str(), "rb");
    if (!in) {
        // Saved at once, because building the message may change errno.
        const int error = errno;
        message = "Cannot open the BOV file " + path + ": " + openFailureReason(path, error);
        return false;
    }
    uint64_t size = 0;
    const bool sized = pointfiles::fileSize(in, size);
    fclose(in);
    if (!sized) {
        message = "Cannot size the BOV file " + path;
        return false;
    }
    // The division drops an incomplete record at the end: 40 bytes count as 2 records.
    records = size / sizeof(pointfiles::BovPoint);
    return true;
}

bool writeThinnedCloud(const std::string &path, uint64_t records, uint64_t kept, FILE *out,
                       ThinnedCloud &cloud) {
    cloud = ThinnedCloud();
    cloud.records = records;
    FILE *in = pointfiles::openInputFile(path.c_str(), "rb");
    if (!in) {
        const int error = errno;
        cloud.message = "Cannot open the BOV file " + path + ": " + openFailureReason(path, error);
        return false;
    }
    std::vector<pointfiles::BovPoint> buffer(kChunkRecords);
    std::string text;
    text.reserve(kChunkRecords * 16);
    uint64_t first = 0, next = 0; // the chunk's first record; the next pick, counted in picks
    bool written = true;
    for (;;) {
        const size_t got = fread(buffer.data(), sizeof buffer[0], kChunkRecords, in);
        if (!pointfiles::kHostIsLittleEndian)
            pointfiles::swapBovRecords(buffer.data(), got);
        text.clear();
        for (; next < kept; ++next) {
            // Picks rise with `next`, so the file never has to be read backwards: 3 of 10 records
            // are 1, 5 and 8. A pick beyond this chunk leaves the loop without advancing `next`
            // and is tried again on the following chunk, so `index` is never below `first`.
            const uint64_t index = keptRecord(next, records, kept);
            if (index >= first + got)
                break;
            const pointfiles::BovPoint &p = buffer[index - first];
            // A pick passed over is not replaced by a neighbour, so cloud.kept can end below
            // `kept`.
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
                continue;
            appendBase64Point(text, p.x, p.y, p.z);
            ++cloud.kept;
        }
        if (fwrite(text.data(), 1, text.size(), out) != text.size()) {
            written = false;
            break;
        }
        first += got;
        // A short read means the end of the file or an error, which ferror tells apart below. Once
        // the last pick is done, the rest of the file is not read.
        if (got < kChunkRecords || next >= kept)
            break;
    }
    cloud.read = !ferror(in);
    if (!cloud.read) {
        const int error = errno;
        cloud.message = "Cannot read the BOV file " + path +
                        " to its end: " + std::strerror(error) + " (after " +
                        std::to_string(first) + " records)";
    } else if (!written) {
        cloud.message = "cannot write the thinned copy of " + path;
    }
    fclose(in);
    return cloud.read && written;
}

} // namespace report
