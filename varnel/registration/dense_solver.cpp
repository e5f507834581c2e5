#include "varnel/registration/dense_solver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include <Eigen/Dense>
#include <nanoflann.hpp>

#include "varnel/geometry/pose.h"
#include "varnel/registration/correspondence.h"
#include "varnel/setup/chunks.h"

namespace varnel {

namespace {

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
constexpr int kInnerRounds = 3;

// The kept points of one scan in its own frame, three floats each, in an
// order that depends only on the points (never on the file's order), with
// the k-d tree over them and each point's plane normal (NaN when the
// neighbourhood is not planar).
struct CloudSource {
    const float *xyz = nullptr;
    size_t n = 0;
    size_t kdtree_get_point_count() const { return n; }
    float kdtree_get_pt(uint32_t i, size_t d) const { return xyz[3 * size_t{i} + d]; }
    template <class Box> bool kdtree_get_bbox(Box &) const { return false; }
};

using Tree = nanoflann::KDTreeSingleIndexAdaptor<
    nanoflann::L2_Simple_Adaptor<float, CloudSource, float, uint32_t>, CloudSource, 3, uint32_t>;

struct DenseCloud {
    std::vector<float> xyz;
    std::vector<float> normal;
    CloudSource source;
    std::unique_ptr<Tree> tree;
    size_t size() const { return xyz.size() / 3; }
};

// The nearest point within a squared radius.
struct NearestWithin {
    float best;
    uint32_t index = kNone;
    explicit NearestWithin(float radius2) : best(radius2) {}
    bool addPoint(float d, uint32_t i) {
        if (d < best) {
            best = d;
            index = i;
        }
        return true;
    }
    float worstDist() const { return best; }
    bool full() const { return index != kNone; }
};

uint32_t nearestWithin(const DenseCloud &c, const float q[3], float radius2, float &d2) {
    NearestWithin result(radius2);
    c.tree->findNeighbors(result, q, nanoflann::SearchParams(32, 0, false));
    d2 = result.best;
    return result.index;
}

// Spreads the low 21 bits of v three bits apart.
uint64_t spreadBits(uint64_t v) {
    v &= 0x1fffff;
    v = (v | v << 32) & 0x1f00000000ffffULL;
    v = (v | v << 16) & 0x1f0000ff0000ffULL;
    v = (v | v << 8) & 0x100f00f00f00f00fULL;
    v = (v | v << 4) & 0x10c30c30c30c30c3ULL;
    v = (v | v << 2) & 0x1249249249249249ULL;
    return v;
}

// A 64-bit mix of the bits of v.
uint64_t mixBits(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

// A number drawn from a point's coordinates alone (a 64-bit mix of their
// bits): which point of a cell is kept depends on nothing else.
uint64_t coordinateDraw(const BovPoint &p) {
    uint32_t bits[3];
    std::memcpy(&bits[0], &p.x, 4);
    std::memcpy(&bits[1], &p.y, 4);
    std::memcpy(&bits[2], &p.z, 4);
    uint64_t h = 0x9e3779b97f4a7c15ULL;
    for (uint32_t b : bits)
        h = mixBits(h ^ b);
    return h;
}

// Cells coarser by this many halvings are tried when the voxel is chosen.
constexpr int kVoxelLevels = 12;

// The points a scan keeps: every distinct point while they are at most
// kDenseAutoPoints, else one per voxel (drawn by its coordinates) of the
// smallest edge kDenseAutoCell × 2^L that keeps at most that many; with
// `voxel` of kDenseAutoCell or more, one per voxel of that edge whatever the
// count; with a smaller one above 0, every distinct point whatever the count. Points that are not
// finite, or whose z as placed by `pose` lies outside [zmin, zmax], are left out. The points kept
// are ordered along a Morton curve of their cells, so that neighbours in space are neighbours in
// memory: the choice and the order depend on the points alone.
void keepPoints(const std::vector<BovPoint> &raw, double voxel, const PoseMatrix &pose, double zmin,
                double zmax, uint32_t threads, std::vector<float> &xyz) {
    struct Keyed {
        uint64_t cell;
        uint32_t i;
    };
    // An edge below kDenseAutoCell keeps every distinct point.
    if (voxel > 0 && voxel < kDenseAutoCell)
        voxel = -1;
    const double edge = voxel > 0 ? voxel : kDenseAutoCell;
    const auto index = [&](float v) -> int64_t {
        const double c = std::floor(v / edge);
        return static_cast<int64_t>(std::max(-1048576.0, std::min(1048575.0, c)));
    };
    std::vector<Keyed> keys(raw.size());
    std::vector<uint8_t> keep(raw.size(), 0);
    forEachChunk(threads, raw.size(), [&](size_t, size_t first, size_t end) {
        for (size_t i = first; i < end; ++i) {
            const BovPoint &p = raw[i];
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
                continue;
            const double z =
                pose.m[2][1] * p.y + pose.m[2][0] * p.x + pose.m[2][2] * p.z + pose.m[2][3];
            if (!(z >= zmin && z <= zmax))
                continue;
            keys[i] = Keyed{spreadBits(static_cast<uint64_t>(index(p.x) + 1048576)) |
                                spreadBits(static_cast<uint64_t>(index(p.y) + 1048576)) << 1 |
                                spreadBits(static_cast<uint64_t>(index(p.z) + 1048576)) << 2,
                            static_cast<uint32_t>(i)};
            keep[i] = 1;
        }
    });
    size_t n = 0;
    for (size_t i = 0; i < raw.size(); ++i)
        if (keep[i])
            keys[n++] = keys[i];
    keys.resize(n);
    keep = std::vector<uint8_t>();
    const auto sameAs = [&](const Keyed &p, const Keyed &q) {
        const BovPoint &a = raw[p.i], &b = raw[q.i];
        return a.x == b.x && a.y == b.y && a.z == b.z;
    };
    const auto less = [&](const Keyed &p, const Keyed &q) {
        if (p.cell != q.cell)
            return p.cell < q.cell;
        const BovPoint &a = raw[p.i], &b = raw[q.i];
        if (a.x != b.x)
            return a.x < b.x;
        if (a.y != b.y)
            return a.y < b.y;
        return a.z < b.z;
    };
    // Sorted in parts side by side, then merged: the order is total (points
    // that compare equal are the same point), so the result does not depend
    // on the parts.
    const size_t parts = std::max<size_t>(1, std::min<size_t>(threads, keys.size() / 65536 + 1));
    std::vector<size_t> bounds(parts + 1);
    for (size_t p = 0; p <= parts; ++p)
        bounds[p] = keys.size() * p / parts;
    const auto at = [&](size_t k) { return keys.begin() + static_cast<std::ptrdiff_t>(k); };
    {
        std::vector<std::thread> team;
        for (size_t p = 1; p < parts; ++p)
            team.emplace_back([&, p] { std::sort(at(bounds[p]), at(bounds[p + 1]), less); });
        std::sort(at(bounds[0]), at(bounds[1]), less);
        for (std::thread &t : team)
            t.join();
    }
    for (size_t width = 1; width < parts; width *= 2) {
        std::vector<std::thread> team;
        for (size_t p = 0; p + width < parts; p += 2 * width) {
            const size_t first = bounds[p], middle = bounds[p + width],
                         last = bounds[std::min(parts, p + 2 * width)];
            team.emplace_back([&, first, middle, last] {
                std::inplace_merge(at(first), at(middle), at(last), less);
            });
        }
        for (std::thread &t : team)
            t.join();
    }
    // The level of cells to keep one point of: -1 keeps every distinct point.
    int level = voxel > 0 ? 0 : -1;
    double keepShare = 1; // of the cells of the level, drawn by their index
    if (voxel == 0 && keys.size() > kDenseAutoPoints) {
        // Distinct points (slot 0) and occupied cells of every level, counted chunk by chunk.
        std::vector<std::array<size_t, kVoxelLevels + 1>> counts(chunkCount(keys.size()));
        forEachChunk(threads, keys.size(), [&](size_t c, size_t first, size_t end) {
            std::array<size_t, kVoxelLevels + 1> &count = counts[c];
            count.fill(0);
            for (size_t k = first; k < end; ++k) {
                count[0] += k == 0 || !sameAs(keys[k - 1], keys[k]) ? 1 : 0;
                for (int L = 0; L < kVoxelLevels; ++L)
                    count[static_cast<size_t>(L) + 1] +=
                        k == 0 || (keys[k - 1].cell >> (3 * L)) != (keys[k].cell >> (3 * L)) ? 1
                                                                                             : 0;
            }
        });
        size_t distinct = 0, cells[kVoxelLevels] = {};
        for (const auto &count : counts) {
            distinct += count[0];
            for (int L = 0; L < kVoxelLevels; ++L)
                cells[L] += count[static_cast<size_t>(L) + 1];
        }
        if (distinct > kDenseAutoPoints) {
            level = kVoxelLevels - 1;
            for (int L = kVoxelLevels - 1; L >= 0; --L)
                if (cells[L] <= kDenseAutoPoints)
                    level = L;
            // The cells of the level below, a share of them drawn by their
            // index: about kDenseAutoPoints points where the coarser level
            // would keep as few as an eighth of them.
            if (level > 0) {
                --level;
                keepShare =
                    static_cast<double>(kDenseAutoPoints) / static_cast<double>(cells[level]);
            }
        }
    }
    xyz.clear();
    if (level < 0) {
        xyz.reserve(3 * keys.size());
        for (size_t k = 0; k < keys.size(); ++k) {
            if (k > 0 && sameAs(keys[k - 1], keys[k]))
                continue;
            const BovPoint &r = raw[keys[k].i];
            xyz.insert(xyz.end(), {r.x, r.y, r.z});
        }
        return;
    }
    // One point per cell of the level, drawn by a hash of its coordinates:
    // the point nearest the cell's centre would lay the points kept out on
    // the cells' lattice, and two scans' lattices, turned against each
    // other, pull the yaw toward their own frames.
    for (size_t k = 0; k < keys.size();) {
        const uint64_t prefix = keys[k].cell >> (3 * level);
        size_t best = k;
        uint64_t bestDraw = 0;
        for (size_t m = k; m < keys.size() && (keys[m].cell >> (3 * level)) == prefix; ++m) {
            const uint64_t draw = coordinateDraw(raw[keys[m].i]);
            if (m == k || draw < bestDraw || (draw == bestDraw && less(keys[m], keys[best]))) {
                best = m;
                bestDraw = draw;
            }
            k = m + 1;
        }
        if (keepShare < 1 && static_cast<double>(mixBits(bestDraw) >> 11) * 0x1p-53 >= keepShare)
            continue;
        const BovPoint &r = raw[keys[best].i];
        xyz.insert(xyz.end(), {r.x, r.y, r.z});
    }
}

// The plane normal at every point of `c` from its kDenseNeighbours nearest
// points (itself among them), turned toward the scanner (its frame's
// origin); NaN when fewer than 5 points or not planar.
void fitNormals(DenseCloud &c, uint32_t threads) {
    const size_t n = c.size();
    c.normal.assign(3 * n, std::numeric_limits<float>::quiet_NaN());
    forEachChunk(threads, n, [&](size_t, size_t first, size_t end) {
        uint32_t at[kDenseNeighbours];
        float d2[kDenseNeighbours];
        for (size_t i = first; i < end; ++i) {
            const float *p = &c.xyz[3 * i];
            nanoflann::KNNResultSet<float, uint32_t, uint32_t> result(kDenseNeighbours);
            result.init(at, d2);
            c.tree->findNeighbors(result, p, nanoflann::SearchParams(32, 0, false));
            const uint32_t held = result.size();
            if (held < 5)
                continue;
            Eigen::Vector3d centroid = Eigen::Vector3d::Zero();
            for (uint32_t k = 0; k < held; ++k)
                centroid += Eigen::Vector3d(c.xyz[3 * size_t{at[k]}], c.xyz[3 * size_t{at[k]} + 1],
                                            c.xyz[3 * size_t{at[k]} + 2]);
            centroid /= static_cast<double>(held);
            Eigen::Matrix3d covariance = Eigen::Matrix3d::Zero();
            for (uint32_t k = 0; k < held; ++k) {
                const Eigen::Vector3d d =
                    Eigen::Vector3d(c.xyz[3 * size_t{at[k]}], c.xyz[3 * size_t{at[k]} + 1],
                                    c.xyz[3 * size_t{at[k]} + 2]) -
                    centroid;
                covariance += d * d.transpose();
            }
            Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eigen;
            eigen.computeDirect(covariance);
            const Eigen::Vector3d spread = eigen.eigenvalues(); // ascending
            if (!(spread[1] > 0 && spread[0] <= kDensePlanarity * spread[1]))
                continue;
            Eigen::Vector3d normal = eigen.eigenvectors().col(0);
            if (normal.dot(Eigen::Vector3d(p[0], p[1], p[2])) > 0)
                normal = -normal;
            for (int d = 0; d < 3; ++d)
                c.normal[3 * i + static_cast<size_t>(d)] = static_cast<float>(normal[d]);
        }
    });
}

void buildCloud(DenseCloud &c, const std::vector<BovPoint> &raw, const Settings &settings,
                const PoseMatrix &placed, uint32_t threads) {
    keepPoints(raw, settings.VOXELSIZE, placed, settings.ZMIN, settings.ZMAX, threads, c.xyz);
    c.source.xyz = c.xyz.data();
    c.source.n = c.size();
    c.tree = std::make_unique<Tree>(3, c.source, nanoflann::KDTreeSingleIndexAdaptorParams(16));
    fitNormals(c, threads);
}

// A rigid motion: rotation (row-major) and translation.
struct Motion {
    double R[3][3];
    double t[3];
};

Motion motionOf(const PoseMatrix &p) {
    Motion m;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            m.R[r][c] = p.m[r][c];
        m.t[r] = p.m[r][3];
    }
    return m;
}

// inverse(to) · from: takes points of `from`'s frame into `to`'s.
Motion relativeMotion(const Motion &to, const Motion &from) {
    Motion m;
    double d[3];
    for (int r = 0; r < 3; ++r)
        d[r] = from.t[r] - to.t[r];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            m.R[r][c] =
                to.R[0][r] * from.R[0][c] + to.R[1][r] * from.R[1][c] + to.R[2][r] * from.R[2][c];
        m.t[r] = to.R[0][r] * d[0] + to.R[1][r] * d[1] + to.R[2][r] * d[2];
    }
    return m;
}

inline void apply(const Motion &m, const float p[3], double out[3]) {
    for (int r = 0; r < 3; ++r)
        out[r] = m.R[r][0] * p[0] + m.R[r][1] * p[1] + m.R[r][2] * p[2] + m.t[r];
}

inline void rotate(const Motion &m, const float v[3], double out[3]) {
    for (int r = 0; r < 3; ++r)
        out[r] = m.R[r][0] * v[0] + m.R[r][1] * v[1] + m.R[r][2] * v[2];
}

// The poses of both scans for the corrections `x` (DenseUnknown order).
struct PairFrames {
    Motion A, B;
    double centreA[2], centreB[2];
};

PairFrames framesOf(const ScanRecord &a, const ScanRecord &b, const double x[5]) {
    PairFrames f;
    f.A = motionOf(buildPoseMatrix(a.Roll, a.Pitch, a.Yaw + x[kYawA], 1.0, a.position.x,
                                   a.position.y, a.position.z));
    f.B = motionOf(
        buildPoseMatrix(b.Roll, b.Pitch, b.Yaw + x[kYawB], 1.0, b.adjustedPosition.x - x[kShiftX],
                        b.adjustedPosition.y - x[kShiftY], b.adjustedPosition.z - x[kShiftZ]));
    f.centreA[0] = f.A.t[0];
    f.centreA[1] = f.A.t[1];
    f.centreB[0] = f.B.t[0];
    f.centreB[1] = f.B.t[1];
    return f;
}

// One direction of the correspondences: every point of `from` with its
// partner in `to` (kNone: none within the window, or no plane there).
struct Direction {
    const DenseCloud *from, *to;
    bool fromA; // from is scan A
    std::vector<uint32_t> partner;
};

// Finds every point's partner at the poses `f` within `window`; returns how
// many have one.
size_t findPartners(Direction &d, const PairFrames &f, double window, uint32_t threads) {
    const size_t n = d.from->size();
    d.partner.assign(n, kNone);
    const Motion into = d.fromA ? relativeMotion(f.B, f.A) : relativeMotion(f.A, f.B);
    const float radius2 = static_cast<float>(window * window);
    std::vector<size_t> found(chunkCount(n), 0);
    forEachChunk(threads, n, [&](size_t c, size_t first, size_t end) {
        for (size_t i = first; i < end; ++i) {
            double q[3];
            apply(into, &d.from->xyz[3 * i], q);
            const float qf[3] = {static_cast<float>(q[0]), static_cast<float>(q[1]),
                                 static_cast<float>(q[2])};
            float d2;
            const uint32_t j = nearestWithin(*d.to, qf, radius2, d2);
            if (j == kNone || std::isnan(d.to->normal[3 * size_t{j}]))
                continue;
            d.partner[i] = j;
            ++found[c];
        }
    });
    size_t total = 0;
    for (size_t c : found)
        total += c;
    return total;
}

// The residual of point i of the direction at the poses `f`, and its
// derivatives by the five unknowns.
inline double residualRow(const Direction &d, const PairFrames &f, size_t i, double J[5]) {
    const uint32_t j = d.partner[i];
    const Motion &mFrom = d.fromA ? f.A : f.B;
    const Motion &mTo = d.fromA ? f.B : f.A;
    double p[3], q[3], n[3];
    apply(mFrom, &d.from->xyz[3 * i], p);
    apply(mTo, &d.to->xyz[3 * size_t{j}], q);
    rotate(mTo, &d.to->normal[3 * size_t{j}], n);
    const double r = n[0] * (p[0] - q[0]) + n[1] * (p[1] - q[1]) + n[2] * (p[2] - q[2]);
    // Turning a scan about its position moves the point by z × (p − centre).
    const double leverA = -n[0] * (p[1] - f.centreA[1]) + n[1] * (p[0] - f.centreA[0]);
    const double leverB = -n[0] * (p[1] - f.centreB[1]) + n[1] * (p[0] - f.centreB[0]);
    // From A the residual grows with A's turn and falls with B's; lowering B
    // by dZ (moving it back by dX, dY) moves B's plane away along -n.
    const double s = d.fromA ? 1.0 : -1.0;
    J[kYawA] = s * leverA;
    J[kYawB] = -s * leverB;
    J[kShiftZ] = s * n[2];
    J[kShiftX] = s * n[0];
    J[kShiftY] = s * n[1];
    return r;
}

double biweight(double r, double c) {
    if (!(std::fabs(r) < c))
        return 0;
    const double u = r / c;
    return (1 - u * u) * (1 - u * u);
}

// The median absolute residual of every correspondence of both directions.
// The median absolute residual of the correspondences of both directions,
// taken over every kMedianStride-th point (a deterministic sample).
constexpr size_t kMedianStride = 8;

double medianAbsolute(const Direction *dirs, const PairFrames &f, uint32_t threads,
                      std::vector<float> &scratch) {
    size_t total = 0;
    for (int k = 0; k < 2; ++k)
        total += (dirs[k].partner.size() + kMedianStride - 1) / kMedianStride;
    scratch.assign(total, std::numeric_limits<float>::infinity());
    size_t offset = 0, counted = 0;
    for (int k = 0; k < 2; ++k) {
        const Direction &d = dirs[k];
        const size_t sampled = (d.partner.size() + kMedianStride - 1) / kMedianStride;
        forEachChunk(threads, sampled, [&](size_t, size_t first, size_t end) {
            double J[5];
            for (size_t s = first; s < end; ++s) {
                const size_t i = s * kMedianStride;
                if (d.partner[i] != kNone)
                    scratch[offset + s] = static_cast<float>(std::fabs(residualRow(d, f, i, J)));
            }
        });
        for (size_t s = 0; s < sampled; ++s)
            counted += d.partner[s * kMedianStride] != kNone ? 1 : 0;
        offset += sampled;
    }
    // the points without a partner stand at the end as infinities
    if (counted == 0)
        return 0;
    std::nth_element(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(counted / 2),
                     scratch.end());
    return scratch[counted / 2];
}

// The signed distances of every correspondence of both directions at the
// poses `f`: their histogram, median absolute value and 1.4826 × their
// median absolute deviation. `scratch` is reused for the distances.
PairFit measureFit(const Direction *dirs, const PairFrames &f, uint32_t threads,
                   std::vector<float> &scratch) {
    PairFit fit;
    size_t total = 0;
    for (int k = 0; k < 2; ++k)
        total += dirs[k].partner.size();
    scratch.assign(total, std::numeric_limits<float>::quiet_NaN());
    size_t offset = 0;
    for (int k = 0; k < 2; ++k) {
        const Direction &d = dirs[k];
        forEachChunk(threads, d.partner.size(), [&](size_t, size_t first, size_t end) {
            double J[5];
            for (size_t i = first; i < end; ++i)
                if (d.partner[i] != kNone)
                    scratch[offset + i] = static_cast<float>(residualRow(d, f, i, J));
        });
        offset += d.partner.size();
    }
    // the points without a partner (NaN) leave; the order of the rest does not matter
    scratch.erase(
        std::remove_if(scratch.begin(), scratch.end(), [](float r) { return std::isnan(r); }),
        scratch.end());
    fit.count = scratch.size();
    if (scratch.empty())
        return fit;
    for (float r : scratch) {
        const double at = std::floor((r - kFitLow) / kFitWidth);
        if (at < 0)
            ++fit.under;
        else if (at >= kFitBins)
            ++fit.over;
        else
            ++fit.bins[static_cast<int>(at)];
    }
    // The median of `v` (the mean of the two middle values of an even count); reorders `v`.
    const auto middle = [](std::vector<float> &v) {
        const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
        std::nth_element(v.begin(), mid, v.end());
        double m = *mid;
        if (v.size() % 2 == 0)
            m = 0.5 * (m + *std::max_element(v.begin(), mid));
        return m;
    };
    const double median = middle(scratch);
    std::vector<float> deviation(scratch.size());
    for (size_t i = 0; i < scratch.size(); ++i) {
        deviation[i] = static_cast<float>(std::fabs(scratch[i] - median));
        scratch[i] = std::fabs(scratch[i]);
    }
    fit.medianAbsolute = middle(scratch);
    fit.robustSd = 1.4826 * middle(deviation);
    return fit;
}

// The weighted normal equations of both directions at the poses `f`, the
// biweight at cut-off `cutoff`, summed chunk by chunk in order.
struct Normals {
    double N[5][5] = {};
    double g[5] = {};
    double weights = 0, weightedSquares = 0;
    double squares = 0;  // unweighted squares of the accepted residuals
    size_t accepted = 0; // residuals with a weight
    double levers = 0;   // squared horizontal distances of accepted points from their scan
};

Normals normalEquations(const Direction *dirs, const PairFrames &f, double cutoff,
                        uint32_t threads) {
    Normals total;
    for (int k = 0; k < 2; ++k) {
        const Direction &d = dirs[k];
        std::vector<Normals> parts(chunkCount(d.partner.size()));
        forEachChunk(threads, d.partner.size(), [&](size_t c, size_t first, size_t end) {
            Normals &s = parts[c];
            double J[5];
            const double *centre = d.fromA ? f.centreA : f.centreB;
            for (size_t i = first; i < end; ++i) {
                if (d.partner[i] == kNone)
                    continue;
                const double r = residualRow(d, f, i, J);
                const double w = biweight(r, cutoff);
                if (!(w > 0))
                    continue;
                for (int u = 0; u < 5; ++u) {
                    for (int v = u; v < 5; ++v)
                        s.N[u][v] += w * J[u] * J[v];
                    s.g[u] += w * J[u] * r;
                }
                s.weights += w;
                s.weightedSquares += w * r * r;
                s.squares += r * r;
                ++s.accepted;
                double p[3];
                apply(d.fromA ? f.A : f.B, &d.from->xyz[3 * i], p);
                s.levers += (p[0] - centre[0]) * (p[0] - centre[0]) +
                            (p[1] - centre[1]) * (p[1] - centre[1]);
            }
        });
        for (const Normals &s : parts) {
            for (int u = 0; u < 5; ++u) {
                for (int v = u; v < 5; ++v)
                    total.N[u][v] += s.N[u][v];
                total.g[u] += s.g[u];
            }
            total.weights += s.weights;
            total.weightedSquares += s.weightedSquares;
            total.squares += s.squares;
            total.accepted += s.accepted;
            total.levers += s.levers;
        }
    }
    for (int u = 0; u < 5; ++u)
        for (int v = 0; v < u; ++v)
            total.N[u][v] = total.N[v][u];
    return total;
}

// Chooses the unknowns the pair observes among `allowed`, one by one, each
// time the one with the largest information left once the chosen ones are
// solved for (a Cholesky factorisation pivoted on the diagonal); an unknown
// whose remaining information is below kDenseHeldShare of the first one's
// is held.
void keepObserved(const Eigen::Matrix<double, 5, 5> &scaled, const bool allowed[5], bool kept[5]) {
    Eigen::Matrix<double, 5, 5> rest = scaled;
    double first = 0;
    for (int d = 0; d < 5; ++d)
        kept[d] = false;
    for (int round = 0; round < 5; ++round) {
        int best = -1;
        for (int d = 0; d < 5; ++d)
            if (allowed[d] && !kept[d] && (best < 0 || rest(d, d) > rest(best, best)))
                best = d;
        if (best < 0)
            break;
        const double pivot = rest(best, best);
        if (round == 0)
            first = pivot;
        if (!(pivot > 0) || !(pivot > kDenseHeldShare * first))
            break;
        kept[best] = true;
        const Eigen::Matrix<double, 5, 1> column = rest.col(best);
        rest -= column * column.transpose() / pivot;
    }
}

// The solve of one round: the step of the kept unknowns, the covariance of
// the kept unknowns (scaled back), which were kept.
struct RoundSolve {
    double step[5] = {};
    double sigma[5] = {};
    bool kept[5] = {};
    bool ok = false;
};

RoundSolve solveRound(const Normals &ne, const bool allowed[5], double lever) {
    RoundSolve out;
    if (!(ne.weights > 0) || ne.accepted == 0)
        return out;
    // Yaws become displacements at the points' typical lever, so that the
    // five unknowns compare in lengths and "not observed" means the same for each.
    Eigen::Matrix<double, 5, 1> toLength = Eigen::Matrix<double, 5, 1>::Ones();
    toLength[kYawA] = toLength[kYawB] = lever > 0 ? 1 / lever : 0;
    Eigen::Matrix<double, 5, 5> N;
    Eigen::Matrix<double, 5, 1> g;
    for (int u = 0; u < 5; ++u) {
        g[u] = ne.g[u];
        for (int v = 0; v < 5; ++v)
            N(u, v) = ne.N[u][v];
    }
    const Eigen::Matrix<double, 5, 5> scaled = toLength.asDiagonal() * N * toLength.asDiagonal();
    const Eigen::Matrix<double, 5, 1> gs = toLength.asDiagonal() * g;
    keepObserved(scaled, allowed, out.kept);
    Eigen::Matrix<double, 5, 5> block = Eigen::Matrix<double, 5, 5>::Identity();
    Eigen::Matrix<double, 5, 1> rhs = Eigen::Matrix<double, 5, 1>::Zero();
    bool any = false;
    for (int r = 0; r < 5; ++r) {
        any = any || out.kept[r];
        rhs[r] = out.kept[r] ? gs[r] : 0;
        for (int c = 0; c < 5; ++c)
            if (out.kept[r] && out.kept[c])
                block(r, c) = scaled(r, c);
    }
    if (!any)
        return out;
    const Eigen::LDLT<Eigen::Matrix<double, 5, 5>> ldlt(block);
    const Eigen::Matrix<double, 5, 1> step = toLength.asDiagonal() * (-ldlt.solve(rhs));
    const double variance = std::max(ne.weightedSquares / ne.weights, 1e-24);
    const Eigen::Matrix<double, 5, 5> inverse = ldlt.solve(Eigen::Matrix<double, 5, 5>::Identity());
    for (int u = 0; u < 5; ++u) {
        out.step[u] = out.kept[u] ? step[u] : 0;
        out.sigma[u] =
            out.kept[u] ? toLength[u] * std::sqrt(std::max(0.0, inverse(u, u) * variance)) : 0;
    }
    out.ok = true;
    return out;
}

// The coarse search: both yaws and the height over wide windows, scored on
// up to kCoarsePoints points of A by how closely they meet B.
struct CoarseSearch {
    const DenseCloud *A, *B;     // B: a thinned copy of the pair's B
    std::vector<uint32_t> picks; // points of A tried
    const ScanRecord *a, *b;
    uint32_t threads;
};

double coarseScore(const CoarseSearch &s, const double x[5], double tolerance) {
    const PairFrames f = framesOf(*s.a, *s.b, x);
    const Motion into = relativeMotion(f.B, f.A);
    const float radius2 = static_cast<float>(tolerance * tolerance);
    double score = 0;
    for (uint32_t i : s.picks) {
        double q[3];
        apply(into, &s.A->xyz[3 * size_t{i}], q);
        const float qf[3] = {static_cast<float>(q[0]), static_cast<float>(q[1]),
                             static_cast<float>(q[2])};
        float d2;
        if (nearestWithin(*s.B, qf, radius2, d2) != kNone)
            score += 1.0 - d2 / radius2;
    }
    return score;
}

// Tries every candidate of `candidates` (five unknowns each) and returns the
// first best one.
const double *bestCandidate(const CoarseSearch &s, const std::vector<double> &candidates,
                            double tolerance) {
    const size_t n = candidates.size() / 5;
    std::vector<double> scores(n, 0);
    std::vector<std::thread> team;
    const uint32_t threads = std::max<uint32_t>(1, std::min<uint32_t>(s.threads, 64));
    for (uint32_t t = 0; t < threads; ++t)
        team.emplace_back([&, t] {
            for (size_t c = t; c < n; c += threads)
                scores[c] = coarseScore(s, &candidates[5 * c], tolerance);
        });
    for (std::thread &t : team)
        t.join();
    size_t best = 0;
    for (size_t c = 1; c < n; ++c)
        if (scores[c] > scores[best])
            best = c;
    return &candidates[5 * best];
}

void coarseStart(const Settings &settings, const DenseCloud &A, const DenseCloud &fullB,
                 const ScanRecord &a, const ScanRecord &b, uint32_t threads, double x[5]) {
    const size_t n = A.size();
    if (n == 0 || fullB.size() == 0)
        return;
    // B thinned evenly to at most kCoarseTargets points, with a tree of its own.
    DenseCloud B;
    const size_t every = std::max<size_t>(1, fullB.size() / kCoarseTargets);
    for (size_t i = 0; i < fullB.size(); i += every)
        B.xyz.insert(B.xyz.end(), {fullB.xyz[3 * i], fullB.xyz[3 * i + 1], fullB.xyz[3 * i + 2]});
    B.source.xyz = B.xyz.data();
    B.source.n = B.size();
    B.tree = std::make_unique<Tree>(3, B.source, nanoflann::KDTreeSingleIndexAdaptorParams(16));
    CoarseSearch s{&A, &B, {}, &a, &b, threads};
    const size_t stride = std::max<size_t>(1, n / kCoarsePoints);
    for (size_t i = 0; i < n; i += stride)
        s.picks.push_back(static_cast<uint32_t>(i));
    const double scale = settings.MAXDISTINITIAL > 0 ? settings.MAXDISTINITIAL : 0.5;
    const double heightWindow = 0.8 * scale;
    std::vector<double> c;
    const auto add = [&](double yawA, double yawB, double z) {
        c.insert(c.end(), {yawA, yawB, z, 0.0, 0.0});
    };
    const auto take = [&](double tolerance) {
        const double *best = bestCandidate(s, c, tolerance);
        for (int u = 0; u < 3; ++u)
            x[u] = best[u];
        c.clear();
    };
    // The height first, at the yaws as placed: level ground meets itself at
    // the right height even while the yaws are a few degrees off.
    for (int k = -20; k <= 20; ++k)
        add(0, 0, heightWindow * k / 20);
    take(0.2 * scale);
    // Both yaws in whole degrees, then the height again, then both yaws in quarters.
    const double degree = 0.017453292519943295;
    for (int i = -6; i <= 6; ++i)
        for (int k = -6; k <= 6; ++k)
            add(i * degree, k * degree, x[kShiftZ]);
    take(0.6 * scale);
    const double z = x[kShiftZ];
    for (int k = -10; k <= 10; ++k)
        add(x[kYawA], x[kYawB], z + heightWindow * k / 40);
    take(0.2 * scale);
    const double yawA = x[kYawA], yawB = x[kYawB];
    for (int i = -4; i <= 4; ++i)
        for (int k = -4; k <= 4; ++k)
            add(yawA + 0.25 * i * degree, yawB + 0.25 * k * degree, x[kShiftZ]);
    take(0.2 * scale);
    // And in twentieths, the height with them, on a tolerance near the final window.
    const double yawA2 = x[kYawA], yawB2 = x[kYawB], z2 = x[kShiftZ];
    for (int i = -3; i <= 3; ++i)
        for (int k = -3; k <= 3; ++k)
            for (int h = -1; h <= 1; ++h)
                add(yawA2 + 0.05 * i * degree, yawB2 + 0.05 * k * degree,
                    z2 + h * heightWindow / 80);
    take(0.1 * scale);
}

} // namespace

double denseWindow(const Settings &settings, int32_t pass) {
    const double initial = settings.MAXDISTINITIAL, final = settings.MAXDISTFINAL;
    if (!(initial > final) || !(final > 0) || pass >= kDenseNarrowingPasses)
        return final;
    const double share = 1.0 - static_cast<double>(pass) / kDenseNarrowingPasses;
    return final * std::pow(initial / final, share);
}

DensePairResult solvePairDense(const Settings &settings, PairWorkspace &ws, const ScanRecord &a,
                               const ScanRecord &b, uint32_t threads,
                               const std::function<void(double, int32_t)> &onPass) {
    DensePairResult out;
    threads = std::max<uint32_t>(1, threads);
    // The moved points are not needed: the clouds are kept in their own frames.
    ws.pointsA = std::vector<GridPoint>();
    ws.pointsB = std::vector<GridPoint>();
    DenseCloud A, B;
    const double none[5] = {};
    const PairFrames placed = framesOf(a, b, none);
    const auto asPose = [](const Motion &m) {
        PoseMatrix p{};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                p.m[r][c] = m.R[r][c];
            p.m[r][3] = m.t[r];
        }
        p.m[3][3] = 1;
        return p;
    };
    // Both clouds side by side, each on its share of the threads.
    {
        const uint32_t forA = std::max<uint32_t>(1, threads / 2);
        const uint32_t forB = std::max<uint32_t>(1, threads - forA);
        const auto cloudA = [&] {
            buildCloud(A, ws.rawA, settings, asPose(placed.A), forA);
            ws.rawA = std::vector<BovPoint>();
        };
        const auto cloudB = [&] {
            buildCloud(B, ws.rawB, settings, asPose(placed.B), forB);
            ws.rawB = std::vector<BovPoint>();
        };
        if (threads > 1) {
            std::thread other(cloudB);
            cloudA();
            other.join();
        } else {
            cloudA();
            cloudB();
        }
    }
    out.points = static_cast<int32_t>(std::min<size_t>(A.size() + B.size(), INT32_MAX));
    if (A.size() == 0 || B.size() == 0) { // nothing left in the z band, or no finite point
        out.rejection = kPairOverlapLost;
        return out;
    }

    Direction dirs[2] = {{&A, &B, true, {}}, {&B, &A, false, {}}};
    const double points = static_cast<double>(A.size() + B.size());
    double x[5] = {};
    {
        const double window = denseWindow(settings, 0);
        out.shareStart = static_cast<double>(findPartners(dirs[0], placed, window, threads) +
                                             findPartners(dirs[1], placed, window, threads)) /
                         points;
        std::vector<float> distances;
        out.placedFit = measureFit(dirs, placed, threads, distances);
    }
    coarseStart(settings, A, B, a, b, threads, x);
    for (int u = 0; u < 5; ++u)
        out.startPose[u] = x[u];

    bool allowed[5] = {true, true, true, settings.ADJUSTXY == 1, settings.ADJUSTXY == 1};
    // Alone, a pair sees only how the scans lie to each other: with the
    // shift free, A's yaw is held and the survey adjustment splits the turn.
    if (settings.ADJUSTXY == 1)
        allowed[kYawA] = false;
    std::vector<float> scratch;
    for (int32_t pass = 0; pass < settings.MAXITER; ++pass) {
        const double window = denseWindow(settings, pass);
        const double floor = settings.MAXDISTFINAL > 0 ? 1e-3 * settings.MAXDISTFINAL : 1e-6;
        double start[5];
        std::copy(x, x + 5, start);
        PairFrames f = framesOf(a, b, x);
        findPartners(dirs[0], f, window, threads);
        findPartners(dirs[1], f, window, threads);
        Normals ne;
        RoundSolve solve;
        // Iteratively reweighted by Tukey's biweight on what the previous
        // round left of each residual: the first round's cut-off is the
        // window, each later one narrows toward the residuals' own spread
        // (at most tenfold a round), so that a misfit the step removes (the
        // misalignment, which grows with range) is no reason to distrust a
        // point.
        double cutoff = window;
        for (int round = 0; round < kInnerRounds; ++round) {
            ne = normalEquations(dirs, f, cutoff, threads);
            const double lever =
                ne.accepted > 0 ? std::sqrt(ne.levers / static_cast<double>(ne.accepted)) : 0;
            out.lever = lever;
            solve = solveRound(ne, allowed, lever);
            if (!solve.ok)
                break;
            for (int u = 0; u < 5; ++u)
                x[u] += solve.step[u];
            f = framesOf(a, b, x);
            const double mad = medianAbsolute(dirs, f, threads, scratch);
            cutoff = std::min(window, std::max({4.685 * 1.4826 * mad, floor, cutoff / 10}));
        }
        // What the pass leaves: its accepted residuals and their information.
        ne = normalEquations(dirs, f, cutoff, threads);
        out.passes = pass + 1;
        out.count = static_cast<int32_t>(std::min<size_t>(ne.accepted, INT32_MAX));
        out.rms =
            ne.accepted > 0 ? std::sqrt(ne.squares / static_cast<double>(ne.accepted)) : kNoResult;
        const double variance =
            ne.weights > 0 ? std::max(ne.weightedSquares / ne.weights, 1e-24) : 1;
        // The information the adjustment weighs the pair by takes the spread
        // of the residuals as at least kDenseSpreadShare of MAXDISTFINAL: the
        // points' errors are not independent, and a scene without noise
        // would otherwise outweigh every GPS prior by twelve orders.
        const double spreadFloor = kDenseSpreadShare * settings.MAXDISTFINAL;
        const double spread = std::max(variance, spreadFloor * spreadFloor);
        for (int u = 0; u < 5; ++u)
            for (int v = u; v < 5; ++v)
                out.information[informationEntry(u, v)] =
                    (allowed[u] || u == kYawA) && (allowed[v] || v == kYawA) ? ne.N[u][v] / spread
                                                                             : 0;
        out.held = 0;
        double measured[5]; // the standard errors of this data, for the stop rule
        for (int u = 0; u < 5; ++u) {
            out.lastStep[u] = x[u] - start[u];
            measured[u] = solve.ok ? solve.sigma[u] : 0;
            out.sigma[u] = measured[u] * std::sqrt(spread / variance);
            if (!solve.kept[u] && allowed[u])
                out.held = static_cast<uint8_t>(out.held | (1u << u));
        }
        onPass(out.rms, out.count);
        const bool onFinalWindow = window == settings.MAXDISTFINAL;
        bool small = true;
        for (int u = 0; u < 5; ++u) {
            const double limit =
                u <= kYawB ? settings.alphaRadians : settings.alphaRadians * out.lever;
            small = small && (std::fabs(out.lastStep[u]) < limit ||
                              std::fabs(out.lastStep[u]) < kDenseStepOfSigma * measured[u]);
        }
        if (onFinalWindow && small) {
            out.converged = true;
            break;
        }
    }
    for (int u = 0; u < 5; ++u)
        out.pose[u] = x[u];
    // Held unknowns carry no information.
    for (int u = 0; u < 5; ++u)
        if (out.held & (1u << u))
            for (int v = 0; v < 5; ++v)
                out.information[informationEntry(u, v)] = 0;
    {
        const PairFrames f = framesOf(a, b, x);
        const double window = denseWindow(settings, 0);
        out.shareEnd = static_cast<double>(findPartners(dirs[0], f, window, threads) +
                                           findPartners(dirs[1], f, window, threads)) /
                       points;
        out.registeredFit = measureFit(dirs, f, threads, scratch);
    }
    // Acceptance: converged, the overlap kept, standard errors finite and small.
    bool certain = true;
    for (int u = 0; u < 5; ++u) {
        const double length = u <= kYawB ? out.sigma[u] * out.lever : out.sigma[u];
        certain =
            certain && std::isfinite(length) && length < kDenseSigmaShare * settings.MAXDISTFINAL;
    }
    if (!out.converged)
        out.rejection = kPairNotConverged;
    else if (!(out.shareEnd >= kDenseShareKept * out.shareStart) || !(out.shareEnd > 0))
        out.rejection = kPairOverlapLost;
    else if (!certain)
        out.rejection = kPairUncertain;
    return out;
}

void densePairSlots(const DensePairResult &r, PairResult &slotOfA, PairResult &slotOfB) {
    const uint32_t count = r.count > 0 ? static_cast<uint32_t>(r.count) : 0;
    slotOfA =
        PairResult{r.pose[kShiftX], r.pose[kShiftY], r.pose[kShiftZ], r.pose[kYawA], r.rms, count};
    slotOfB = PairResult{
        -r.pose[kShiftX], -r.pose[kShiftY], -r.pose[kShiftZ], r.pose[kYawB], r.rms, count};
    // Seen from B the yaws swap and the shifts change sign.
    const int order[5] = {kYawB, kYawA, kShiftZ, kShiftX, kShiftY};
    const double sign[5] = {1, 1, -1, -1, -1};
    for (int u = 0; u < 5; ++u)
        for (int v = u; v < 5; ++v) {
            slotOfA.information[informationEntry(u, v)] = r.information[informationEntry(u, v)];
            slotOfB.information[informationEntry(u, v)] =
                sign[u] * sign[v] * r.information[informationEntry(order[u], order[v])];
        }
    slotOfA.rejection = slotOfB.rejection = r.rejection;
}

} // namespace varnel
