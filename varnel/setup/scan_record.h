// varnel/setup/scan_record.h: one scan of the scan database in memory.
// A record header: standard library only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace varnel {

struct Vec3 {
    double x, y, z;
};

// The result of registering one ordered pair of scans, seen from the slot's
// owner. A pair never registered has no slot; a default slot (numpts 0)
// reads the same.
struct PairResult {
    double dX, dY, dZ; // translation correction; the partner's slot holds it negated
    double rotation;   // yaw correction for the slot's owner, radians
    double rms;        // best RMS reached for the pair
    uint32_t numpts;   // points behind that RMS; 0: never registered
    // The plane solver's information (inverse covariance) of the owner's yaw,
    // the partner's yaw, dZ, dX and dY, in that order: the upper triangle row
    // by row (00 01 02 03 04 11 12 13 14 22 23 24 33 34 44). dX, dY and dZ
    // are the owner's shift less the partner's. All 0 from the documented
    // solver; the dX and dY rows are 0 unless ADJUSTXY is 1.
    double information[15] = {};
    // Why the solver refused the pair (PairRejection); 0: not refused. A
    // refused pair never adjusts a scan, whatever its count and RMS.
    uint8_t rejection = 0;
};

// Why a pair result is kept out of the adjustment by its own solver.
enum PairRejection : uint8_t {
    kPairAccepted = 0,
    kPairNotConverged = 1, // MAXPASSES reached before the stop rule was met
    kPairOverlapLost = 2,  // the share of points with a partner collapsed
    kPairUncertain = 3,    // standard errors not finite, or too large
    kPairNotCaptured = 4,  // no start pose brought the scans together
};
constexpr uint8_t kPairRejectionCount = 5;

// Entries of the 5 x 5 information matrix: index of (row, column) in the upper triangle.
constexpr int informationEntry(int r, int c) {
    return r <= c ? r * 5 - r * (r - 1) / 2 + (c - r) : c * 5 - c * (c - 1) / 2 + (r - c);
}

// One registered partner of a scan: the partner's index in the scan table
// and the pair's result seen from the owner.
struct PairSlot {
    uint32_t partner;
    PairResult result;
};

struct ScanRecord {
    Vec3 position;           // working position, relative to the global offset
    Vec3 adjustedPosition;   // position with the adjusted height; what is written out
    double Roll, Pitch, Yaw; // radians; Yaw is replaced by the adjusted yaw
    double loadedYaw;        // Yaw as loaded, radians
    double GX, GY, GZ;       // GPS position in full survey coordinates
    double GH;               // antenna height above the scanner origin
    double SDGX, SDGY, SDGZ; // GPS standard deviations
    int32_t GPSCORR;         // placement switch; 0 once placed
    int32_t PID;             // scan id used in names and reports
    int32_t BSID;            // second id used in names
    std::string LID;         // third id used in names, kept whole
    std::string bovFileName; // the scan's BOV point file
    // The scan's registered pairs, ascending by partner; empty at load. Only
    // pairs within the GPS window get a slot, so memory grows with the pairs.
    std::vector<PairSlot> pairResults;
};

// The slot of `scan` for `partner`, or nullptr when the pair was never
// registered. Logarithmic in the scan's pairs.
inline const PairResult *findPairResult(const ScanRecord &scan, uint32_t partner) {
    const auto it =
        std::lower_bound(scan.pairResults.begin(), scan.pairResults.end(), partner,
                         [](const PairSlot &slot, uint32_t p) { return slot.partner < p; });
    return it != scan.pairResults.end() && it->partner == partner ? &it->result : nullptr;
}

// The slot of `scan` for `partner`, made (default, numpts 0) where there is
// none; the slots stay ascending by partner. Appending in partner order costs
// nothing more than the slot.
inline PairResult &pairResultSlot(ScanRecord &scan, uint32_t partner) {
    std::vector<PairSlot> &slots = scan.pairResults;
    if (slots.empty() || slots.back().partner < partner) {
        slots.push_back(PairSlot{partner, PairResult{}});
        return slots.back().result;
    }
    const auto it =
        std::lower_bound(slots.begin(), slots.end(), partner,
                         [](const PairSlot &slot, uint32_t p) { return slot.partner < p; });
    if (it != slots.end() && it->partner == partner)
        return it->result;
    return slots.insert(it, PairSlot{partner, PairResult{}})->result;
}

} // namespace varnel
