#include "varnel/registration/dense/cloud.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <Eigen/Dense>

#include "varnel/registration/dense/dense_solver.h"
#include "varnel/setup/chunks.h"

namespace varnel::dense {

namespace {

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

} // namespace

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

uint32_t nearestWithin(const DenseCloud &c, const float q[3], float radius2, float &d2) {
    NearestWithin result(radius2);
    c.tree->findNeighbors(result, q, nanoflann::SearchParams(32, 0, false));
    d2 = result.best;
    return result.index;
}

void buildTree(DenseCloud &c, uint32_t) {
    c.source.xyz = c.xyz.data();
    c.source.n = c.size();
    c.tree = std::make_unique<Tree>(3, c.source, nanoflann::KDTreeSingleIndexAdaptorParams(16));
}

namespace {

// A kept point: the Morton key of its cell and its record.
struct Keyed {
    uint64_t cell;
    uint32_t i;
};

// Sorts `keys` by cell, records of one cell in the order they came: a radix
// sort, a byte of the cell at a time from the lowest, skipping the bytes no
// two keys differ in. Each pass counts the bytes chunk by chunk and moves
// every chunk's keys to the places that the counts of the chunks before it
// leave, so that the order is that of one thread for any number.
void sortByCell(std::vector<Keyed> &keys, uint32_t threads) {
    const size_t n = keys.size();
    if (n < 2)
        return;
    const size_t chunks = chunkCount(n);
    std::vector<uint64_t> varying(chunks, 0);
    forEachChunk(threads, n, [&](size_t c, size_t first, size_t end) {
        for (size_t k = first; k < end; ++k)
            varying[c] |= keys[k].cell ^ keys[0].cell;
    });
    uint64_t differ = 0;
    for (uint64_t v : varying)
        differ |= v;
    std::vector<Keyed> moved(n);
    std::vector<uint32_t> place(chunks * 256);
    for (int shift = 0; shift < 64; shift += 8) {
        if (((differ >> shift) & 0xff) == 0)
            continue;
        forEachChunk(threads, n, [&](size_t c, size_t first, size_t end) {
            uint32_t *count = &place[c * 256];
            std::fill(count, count + 256, 0u);
            for (size_t k = first; k < end; ++k)
                ++count[(keys[k].cell >> shift) & 0xff];
        });
        uint32_t at = 0;
        for (size_t d = 0; d < 256; ++d)
            for (size_t c = 0; c < chunks; ++c) {
                const uint32_t count = place[c * 256 + d];
                place[c * 256 + d] = at;
                at += count;
            }
        forEachChunk(threads, n, [&](size_t c, size_t first, size_t end) {
            uint32_t *to = &place[c * 256];
            for (size_t k = first; k < end; ++k)
                moved[to[(keys[k].cell >> shift) & 0xff]++] = keys[k];
        });
        keys.swap(moved);
    }
}

} // namespace

// The points a scan keeps: with `voxel` 0, every distinct point while the
// scan has at most kDenseAutoPoints (finite, in the z band), else each point
// with the probability kDenseAutoPoints / count, drawn from a hash of its
// coordinates; with `voxel` of kDenseAutoCell or more, one per voxel of that
// edge (drawn by its coordinates) whatever the count; with a smaller one
// above 0, every distinct point whatever the count. Points that are not
// finite, or whose z as placed by `pose` lies outside [zmin, zmax], are left
// out. The points kept are ordered along a Morton curve of their cells, so
// that neighbours in space are neighbours in memory: the choice and the
// order depend on the points alone. Every pass over the records works in
// fixed chunks; the kept records are gathered in chunk order.
void keepPoints(const std::vector<BovPoint> &raw, double voxel, const PoseMatrix &pose, double zmin,
                double zmax, uint32_t threads, std::vector<float> &xyz, DenseStageClock *clock) {
    DenseStageTimer timer(clock ? &clock->keep : nullptr);
    // An edge below kDenseAutoCell keeps every distinct point.
    if (voxel > 0 && voxel < kDenseAutoCell)
        voxel = -1;
    const double edge = voxel > 0 ? voxel : kDenseAutoCell;
    const auto index = [&](float v) -> int64_t {
        const double c = std::floor(v / edge);
        return static_cast<int64_t>(std::max(-1048576.0, std::min(1048575.0, c)));
    };
    const size_t chunks = chunkCount(raw.size());
    // Per record: 0 when left out, else 1 + the top kDrawBits of its draw
    // (when the default may thin), so that the draw is decided without
    // another pass over the records.
    constexpr int kDrawBits = 15;
    const bool mayThin = voxel == 0 && raw.size() > kDenseAutoPoints;
    std::vector<uint16_t> keep(raw.size(), 0);
    std::vector<size_t> kept(chunks, 0);
    forEachChunk(threads, raw.size(), [&](size_t c, size_t first, size_t end) {
        for (size_t i = first; i < end; ++i) {
            const BovPoint &p = raw[i];
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
                continue;
            const double z =
                pose.m[2][1] * p.y + pose.m[2][0] * p.x + pose.m[2][2] * p.z + pose.m[2][3];
            if (!(z >= zmin && z <= zmax))
                continue;
            keep[i] =
                static_cast<uint16_t>(1 + (mayThin ? coordinateDraw(p) >> (64 - kDrawBits) : 0));
            ++kept[c];
        }
    });
    size_t candidates = 0;
    for (size_t count : kept)
        candidates += count;
    // The default's share of a large scan: each point drawn by its own
    // coordinates, so that the points kept are as spread as the scan's own
    // (a lattice of voxels, turned with its scan, would pull the yaws) and
    // which are kept depends neither on the order of the records nor on
    // where the other scan's points lie.
    const double share =
        voxel == 0 && candidates > kDenseAutoPoints
            ? static_cast<double>(kDenseAutoPoints) / static_cast<double>(candidates)
            : 1.0;
    // A point stays when the 53 bits of its draw, as a fraction, fall below
    // the share: when they are below `below`. Its top bits decide but for
    // the few whose top bits are those of `below`.
    const uint64_t below = static_cast<uint64_t>(std::ceil(share * 0x1p53));
    const uint64_t belowTop = below >> (53 - kDrawBits);
    if (share < 1)
        forEachChunk(threads, raw.size(), [&](size_t c, size_t first, size_t end) {
            for (size_t i = first; i < end; ++i) {
                if (keep[i] == 0)
                    continue;
                const uint64_t top = keep[i] - 1u;
                if (top < belowTop || (top == belowTop && (coordinateDraw(raw[i]) >> 11) < below))
                    continue;
                keep[i] = 0;
                --kept[c];
            }
        });
    size_t n = 0;
    for (size_t &count : kept) { // each chunk's first place
        const size_t here = count;
        count = n;
        n += here;
    }
    std::vector<Keyed> keys(n);
    forEachChunk(threads, raw.size(), [&](size_t c, size_t first, size_t end) {
        size_t to = kept[c];
        for (size_t i = first; i < end; ++i)
            if (keep[i]) {
                const BovPoint &p = raw[i];
                keys[to++] =
                    Keyed{spreadBits(static_cast<uint64_t>(index(p.x) + 1048576)) |
                              spreadBits(static_cast<uint64_t>(index(p.y) + 1048576)) << 1 |
                              spreadBits(static_cast<uint64_t>(index(p.z) + 1048576)) << 2,
                          static_cast<uint32_t>(i)};
            }
    });
    keep = std::vector<uint16_t>();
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
    // By cell, then the points of a cell by their coordinates: the order is
    // total (points that compare equal are the same point), so it does not
    // depend on the order the records came in. Each chunk orders the cells
    // that begin in it: where the first begins is found for every chunk
    // before any is ordered.
    timer.lap(clock ? &clock->order : nullptr);
    sortByCell(keys, threads);
    const auto at = [&](size_t k) { return keys.begin() + static_cast<std::ptrdiff_t>(k); };
    std::vector<size_t> begins(chunkCount(keys.size()) + 1, keys.size());
    forEachChunk(threads, keys.size(), [&](size_t c, size_t first, size_t end) {
        for (size_t k = first; k < end; ++k)
            if (k == 0 || keys[k - 1].cell != keys[k].cell) {
                begins[c] = k;
                break;
            }
    });
    for (size_t c = begins.size() - 1; c-- > 0;) // a chunk no cell begins in takes none
        begins[c] = std::min(begins[c], begins[c + 1]);
    forEachChunk(threads, keys.size(), [&](size_t c, size_t, size_t) {
        for (size_t k = begins[c]; k < begins[c + 1];) {
            size_t m = k + 1;
            while (m < begins[c + 1] && keys[m].cell == keys[k].cell)
                ++m;
            if (m - k > 1)
                std::sort(at(k), at(m), less);
            k = m;
        }
    });
    xyz.clear();
    if (voxel <= 0) { // every distinct point left
        std::vector<size_t> from(chunkCount(keys.size()), 0);
        forEachChunk(threads, keys.size(), [&](size_t c, size_t first, size_t end) {
            for (size_t k = first; k < end; ++k)
                from[c] += k == 0 || !sameAs(keys[k - 1], keys[k]) ? 1 : 0;
        });
        size_t distinct = 0;
        for (size_t &count : from) {
            const size_t here = count;
            count = distinct;
            distinct += here;
        }
        xyz.resize(3 * distinct);
        forEachChunk(threads, keys.size(), [&](size_t c, size_t first, size_t end) {
            size_t to = 3 * from[c];
            for (size_t k = first; k < end; ++k) {
                if (k > 0 && sameAs(keys[k - 1], keys[k]))
                    continue;
                const BovPoint &r = raw[keys[k].i];
                xyz[to++] = r.x;
                xyz[to++] = r.y;
                xyz[to++] = r.z;
            }
        });
        return;
    }
    // One point per voxel, drawn by a hash of its coordinates: the point
    // nearest the voxel's centre would lay the points kept out on the
    // voxels' lattice, and two scans' lattices, turned against each other,
    // pull the yaw toward their own frames.
    for (size_t k = 0; k < keys.size();) {
        const uint64_t cell = keys[k].cell;
        size_t best = k;
        uint64_t bestDraw = 0;
        for (size_t m = k; m < keys.size() && keys[m].cell == cell; ++m) {
            const uint64_t draw = coordinateDraw(raw[keys[m].i]);
            if (m == k || draw < bestDraw || (draw == bestDraw && less(keys[m], keys[best]))) {
                best = m;
                bestDraw = draw;
            }
            k = m + 1;
        }
        const BovPoint &r = raw[keys[best].i];
        xyz.insert(xyz.end(), {r.x, r.y, r.z});
    }
}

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
    buildTree(c, threads);
    fitNormals(c, threads);
}

} // namespace varnel::dense
