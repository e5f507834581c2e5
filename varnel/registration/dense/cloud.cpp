#include "varnel/registration/dense/cloud.h"

#include <algorithm>
#include <array>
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

namespace {

using TreeNode = Tree::Node;
using TreeBox = Tree::BoundingBox;

// The points and the tree's permutable index of them while it is built.
struct TreeBuild {
    const float *xyz;
    uint32_t *index;
    size_t leafMost; // the most points a leaf holds
    float at(size_t k, int d) const { return xyz[3 * size_t{index[k]} + static_cast<size_t>(d)]; }
};

// The least and greatest coordinate d of index[first .. first + count).
void coordinateRange(const TreeBuild &b, size_t first, size_t count, int d, float &low,
                     float &high) {
    low = high = b.at(first, d);
    for (size_t k = 1; k < count; ++k) {
        const float v = b.at(first + k, d);
        if (v < low)
            low = v;
        if (v > high)
            high = v;
    }
}

// Moves the points of index[first .. first + count) whose coordinate d lies
// below `cut` (or at it, with `orEqual`) before the others as nanoflann's
// plane split does: from both ends inward, the next point out of place from
// the left trades places with the next one from the right. Returns how many
// lie below.
size_t splitAt(const TreeBuild &b, size_t first, size_t count, int d, float cut, bool orEqual) {
    const auto below = [&](size_t k) {
        const float v = b.at(first + k, d);
        return orEqual ? v <= cut : v < cut;
    };
    size_t left = 0, right = count - 1;
    for (;;) {
        while (left <= right && below(left))
            ++left;
        while (right && left <= right && !below(right))
            --right;
        if (left > right || !right)
            break;
        std::swap(b.index[first + left], b.index[first + right]);
        ++left;
        --right;
    }
    return left;
}

// The length of a box's longest side.
float longestSpan(const TreeBox &box) {
    float maxSpan = box[0].high - box[0].low;
    for (int d = 1; d < 3; ++d) {
        const float span = box[d].high - box[d].low;
        if (span > maxSpan)
            maxSpan = span;
    }
    return maxSpan;
}

// The longest side's coordinates of a box: those whose range the middle
// split needs (the first when no side has a length).
void sidesToMeasure(const TreeBox &box, bool wanted[3]) {
    const auto EPS = static_cast<float>(0.00001);
    const float maxSpan = longestSpan(box);
    for (int d = 0; d < 3; ++d)
        wanted[d] = box[d].high - box[d].low > (1 - EPS) * maxSpan;
    if (!wanted[0] && !wanted[1] && !wanted[2])
        wanted[0] = true;
}

// nanoflann's middle cut of a node of box `box` whose points' coordinates
// range over low .. high (where sidesToMeasure wants them): the coordinate
// of the widest spread among those of about the longest side, cut at the
// box's middle, moved inside the points' range.
void middleCut(const TreeBox &box, const float low[3], const float high[3], int &cutfeat,
               float &cutval) {
    const auto EPS = static_cast<float>(0.00001);
    const float maxSpan = longestSpan(box);
    float maxSpread = -1;
    cutfeat = 0;
    for (int d = 0; d < 3; ++d) {
        const float span = box[d].high - box[d].low;
        if (span > (1 - EPS) * maxSpan) {
            const float spread = high[d] - low[d];
            if (spread > maxSpread) {
                cutfeat = d;
                maxSpread = spread;
            }
        }
    }
    const float middle = (box[cutfeat].low + box[cutfeat].high) / 2;
    cutval = middle < low[cutfeat] ? low[cutfeat] : middle > high[cutfeat] ? high[cutfeat] : middle;
}

// Where a node's points go: below the cut on the left.
size_t splitPoint(size_t count, size_t lim1, size_t lim2) {
    return lim1 > count / 2 ? lim1 : lim2 < count / 2 ? lim2 : count / 2;
}

// nanoflann's middle split of index[first .. first + count) in `box`, on one
// thread: the points to the left of the cut first, their count in `idx`.
void middleSplit(const TreeBuild &b, size_t first, size_t count, const TreeBox &box, size_t &idx,
                 int &cutfeat, float &cutval) {
    bool wanted[3];
    sidesToMeasure(box, wanted);
    float low[3] = {}, high[3] = {};
    for (int d = 0; d < 3; ++d)
        if (wanted[d])
            coordinateRange(b, first, count, d, low[d], high[d]);
    middleCut(box, low, high, cutfeat, cutval);
    const size_t lim1 = splitAt(b, first, count, cutfeat, cutval, false);
    const size_t lim2 =
        lim1 + (lim1 < count ? splitAt(b, first + lim1, count - lim1, cutfeat, cutval, true) : 0);
    idx = splitPoint(count, lim1, lim2);
}

// nanoflann's division of index[left .. right) into `node` and the nodes
// below it, taken from `pool`; `box` comes in as the node's cell and leaves
// as the box of its points.
void divideInto(const TreeBuild &b, nanoflann::PooledAllocator &pool, TreeNode *node, size_t left,
                size_t right, TreeBox &box) {
    if (right - left <= b.leafMost) {
        node->child1 = node->child2 = nullptr;
        node->node_type.lr.left = left;
        node->node_type.lr.right = right;
        for (int d = 0; d < 3; ++d)
            box[d].low = box[d].high = b.at(left, d);
        for (size_t k = left + 1; k < right; ++k)
            for (int d = 0; d < 3; ++d) {
                box[d].low = std::min(box[d].low, b.at(k, d));
                box[d].high = std::max(box[d].high, b.at(k, d));
            }
        return;
    }
    size_t idx;
    int cutfeat;
    float cutval;
    middleSplit(b, left, right - left, box, idx, cutfeat, cutval);
    node->node_type.sub.divfeat = cutfeat;
    TreeBox leftBox(box), rightBox(box);
    leftBox[cutfeat].high = cutval;
    rightBox[cutfeat].low = cutval;
    node->child1 = pool.allocate<TreeNode>();
    divideInto(b, pool, node->child1, left, left + idx, leftBox);
    node->child2 = pool.allocate<TreeNode>();
    divideInto(b, pool, node->child2, left + idx, right, rightBox);
    node->node_type.sub.divlow = leftBox[cutfeat].high;
    node->node_type.sub.divhigh = rightBox[cutfeat].low;
    for (int d = 0; d < 3; ++d) {
        box[d].low = std::min(leftBox[d].low, rightBox[d].low);
        box[d].high = std::max(leftBox[d].high, rightBox[d].high);
    }
}

// The fixed chunks of several ranges of the index at once, one range's after
// the other's: work(range, chunk, first, end) for every chunk on up to
// `threads` threads, `chunk` numbering the chunks of all the ranges.
struct RangeChunks {
    std::vector<size_t> firstChunk; // of each range, and the count of all at the end
    explicit RangeChunks(const std::vector<size_t> &counts) : firstChunk(counts.size() + 1, 0) {
        for (size_t r = 0; r < counts.size(); ++r)
            firstChunk[r + 1] = firstChunk[r] + chunkCount(counts[r]);
    }
    size_t chunks() const { return firstChunk.back(); }
    template <class Work>
    void run(uint32_t threads, const std::vector<size_t> &counts, Work &&work) const {
        runTasks(threads, chunks(), [&](size_t t) {
            const size_t r = static_cast<size_t>(
                std::upper_bound(firstChunk.begin(), firstChunk.end(), t) - firstChunk.begin() - 1);
            const size_t from = (t - firstChunk[r]) * kChunkItems;
            work(r, t, from, std::min(from + kChunkItems, counts[r]));
        });
    }
};

// As splitAt for every range index[first[r] .. first[r] + count[r]) at once,
// chunk by chunk on up to `threads` threads: the k-th point out of place on
// the left (of the places of the points below) trades with the k-th out of
// place on the right, counted from the end -- the trades splitAt makes.
// Returns each range's count below.
std::vector<size_t> splitSideBySide(const TreeBuild &b, const std::vector<size_t> &first,
                                    const std::vector<size_t> &count, const std::vector<int> &d,
                                    const std::vector<float> &cut, bool orEqual, uint32_t threads,
                                    std::vector<size_t> *atCut = nullptr) {
    const size_t ranges = first.size();
    const RangeChunks chunks(count);
    const auto below = [&](size_t r, size_t k) {
        const float v = b.at(first[r] + k, d[r]);
        return orEqual ? v <= cut[r] : v < cut[r];
    };
    // The points below in each chunk (and, when asked, those at the cut).
    std::vector<size_t> belowIn(chunks.chunks(), 0), equalIn(chunks.chunks(), 0);
    chunks.run(threads, count, [&](size_t r, size_t t, size_t from, size_t end) {
        for (size_t k = from; k < end; ++k) {
            const float v = b.at(first[r] + k, d[r]);
            belowIn[t] += (orEqual ? v <= cut[r] : v < cut[r]) ? 1 : 0;
            if (atCut)
                equalIn[t] += v == cut[r] ? 1 : 0;
        }
    });
    std::vector<size_t> lim(ranges, 0);
    if (atCut)
        atCut->assign(ranges, 0);
    for (size_t r = 0; r < ranges; ++r)
        for (size_t t = chunks.firstChunk[r]; t < chunks.firstChunk[r + 1]; ++t) {
            lim[r] += belowIn[t];
            if (atCut)
                (*atCut)[r] += equalIn[t];
        }
    // Out of place: above on the left of lim, below on its right; only the
    // chunk lim falls in is counted again.
    std::vector<size_t> outLeft(chunks.chunks(), 0), outRight(chunks.chunks(), 0);
    for (size_t r = 0; r < ranges; ++r)
        for (size_t t = chunks.firstChunk[r]; t < chunks.firstChunk[r + 1]; ++t) {
            const size_t from = (t - chunks.firstChunk[r]) * kChunkItems;
            const size_t end = std::min(from + kChunkItems, count[r]);
            if (end <= lim[r]) {
                outLeft[t] = end - from - belowIn[t];
            } else if (from >= lim[r]) {
                outRight[t] = belowIn[t];
            } else {
                for (size_t k = from; k < end; ++k)
                    (k < lim[r] ? outLeft[t] : outRight[t]) += below(r, k) == (k < lim[r]) ? 0 : 1;
            }
        }
    // Each chunk's first rank, on the left counted from its range's start,
    // on the right from its end; the partners of a range from `partnerAt`.
    std::vector<size_t> partnerAt(ranges + 1, 0);
    for (size_t r = 0; r < ranges; ++r) {
        size_t out = 0;
        for (size_t t = chunks.firstChunk[r]; t < chunks.firstChunk[r + 1]; ++t) {
            const size_t here = outLeft[t];
            outLeft[t] = out;
            out += here;
        }
        size_t fromEnd = 0;
        for (size_t t = chunks.firstChunk[r + 1]; t-- > chunks.firstChunk[r];) {
            const size_t here = outRight[t];
            outRight[t] = fromEnd;
            fromEnd += here;
        }
        partnerAt[r + 1] = partnerAt[r] + out;
    }
    if (partnerAt.back() == 0) // every point in place
        return lim;
    std::vector<uint32_t> partner(partnerAt.back());
    chunks.run(threads, count, [&](size_t r, size_t t, size_t from, size_t end) {
        size_t rank = partnerAt[r] + outRight[t];
        for (size_t k = end; k-- > std::max(from, lim[r]);)
            if (below(r, k))
                partner[rank++] = static_cast<uint32_t>(k);
    });
    chunks.run(threads, count, [&](size_t r, size_t t, size_t from, size_t end) {
        size_t rank = partnerAt[r] + outLeft[t];
        for (size_t k = from; k < std::min(end, lim[r]); ++k)
            if (!below(r, k))
                std::swap(b.index[first[r] + k], b.index[first[r] + partner[rank++]]);
    });
    return lim;
}

// A node of the tree's top, split with every thread; `part` >= 0 when the
// part below it is built by one thread alone (the part's number).
struct TopNode {
    TreeNode *node;
    size_t left, right;
    TreeBox box;
    int cutfeat = 0;
    size_t child[2] = {};
    long part = -1;
};

} // namespace

// The top of the tree, where a node holds many points, is split a level at
// a time (the chunks of the level's largest nodes handed to every thread
// at once, its other nodes one to a thread); below it each part is built by
// one thread, in a pool of its own.
// The splits are nanoflann's, the same however they are shared.
void buildTree(DenseCloud &c, uint32_t threads) {
    constexpr size_t kLeafMost = 16;
    c.source.xyz = c.xyz.data();
    c.source.n = c.size();
    c.tree.reset();
    c.treeNodes.clear();
    c.tree = std::make_unique<Tree>(
        3, c.source,
        nanoflann::KDTreeSingleIndexAdaptorParams(
            kLeafMost, nanoflann::KDTreeSingleIndexAdaptorFlags::SkipInitialBuildIndex));
    Tree &t = *c.tree;
    const size_t n = c.size();
    t.m_size = t.m_size_at_index_build = n;
    t.vAcc.resize(n);
    if (n == 0)
        return;
    forEachChunk(threads, n, [&](size_t, size_t first, size_t end) {
        for (size_t i = first; i < end; ++i)
            t.vAcc[i] = static_cast<uint32_t>(i);
    });
    const TreeBuild b{c.xyz.data(), t.vAcc.data(), kLeafMost};
    const auto rangesOf = [&](const std::vector<size_t> &first, const std::vector<size_t> &count,
                              const std::vector<std::array<bool, 3>> &wanted,
                              std::vector<std::array<float, 6>> &out) {
        const RangeChunks chunks(count);
        std::vector<std::array<float, 6>> of(chunks.chunks());
        chunks.run(threads, count, [&](size_t r, size_t k, size_t from, size_t end) {
            for (int d = 0; d < 3; ++d)
                if (wanted[r][d])
                    coordinateRange(b, first[r] + from, end - from, d, of[k][2 * d],
                                    of[k][2 * d + 1]);
        });
        out.assign(first.size(), {});
        for (size_t r = 0; r < first.size(); ++r)
            for (size_t k = chunks.firstChunk[r]; k < chunks.firstChunk[r + 1]; ++k)
                for (int d = 0; d < 6; ++d)
                    out[r][d] = k == chunks.firstChunk[r] ? of[k][d]
                                : d % 2 == 0              ? std::min(out[r][d], of[k][d])
                                                          : std::max(out[r][d], of[k][d]);
    };
    {
        std::vector<std::array<float, 6>> root;
        rangesOf({0}, {n}, {{true, true, true}}, root);
        for (int d = 0; d < 3; ++d) {
            t.root_bbox[d].low = root[0][2 * d];
            t.root_bbox[d].high = root[0][2 * d + 1];
        }
    }
    // A part built by one thread holds at most partMost points; a node above
    // it is split first, by one thread while it holds at most chunkedLeast,
    // else chunk by chunk on every thread.
    const size_t partMost = std::max<size_t>(4 * kChunkItems, n / 128);
    const size_t chunkedLeast = std::max<size_t>(16 * kChunkItems, n / 4);
    std::vector<TopNode> top;
    top.push_back(TopNode{t.pool.allocate<TreeNode>(), 0, n, t.root_bbox});
    long parts = 0;
    // Node k split after its first idx points, at cutval of coordinate cutfeat.
    const auto addChildren = [&](size_t k, size_t idx, int cutfeat, float cutval) {
        top[k].cutfeat = cutfeat;
        top[k].node->node_type.sub.divfeat = cutfeat;
        TreeBox leftBox(top[k].box), rightBox(top[k].box);
        leftBox[cutfeat].high = cutval;
        rightBox[cutfeat].low = cutval;
        const size_t left = top[k].left, right = top[k].right;
        top[k].child[0] = top.size();
        top.push_back(TopNode{t.pool.allocate<TreeNode>(), left, left + idx, leftBox});
        top[k].child[1] = top.size();
        top.push_back(TopNode{t.pool.allocate<TreeNode>(), left + idx, right, rightBox});
        top[k].node->child1 = top[top[k].child[0]].node;
        top[k].node->child2 = top[top[k].child[1]].node;
    };
    for (size_t begin = 0; begin < top.size();) { // a level: parents before their children
        const size_t end = top.size();
        // The nodes split chunk by chunk, and those split by one thread each.
        std::vector<size_t> level, first, count, alone;
        std::vector<std::array<bool, 3>> wanted;
        for (size_t k = begin; k < end; ++k) {
            const size_t points = top[k].right - top[k].left;
            if (threads <= 1 || points <= partMost) {
                top[k].part = parts++;
            } else if (points <= chunkedLeast) {
                alone.push_back(k);
            } else {
                level.push_back(k);
                first.push_back(top[k].left);
                count.push_back(points);
                wanted.emplace_back();
                sidesToMeasure(top[k].box, wanted.back().data());
            }
        }
        begin = end;
        std::vector<size_t> idx(alone.size());
        std::vector<int> cutfeat(alone.size() + level.size());
        std::vector<float> cutval(alone.size() + level.size());
        runTasks(threads, alone.size(), [&](size_t r) {
            const TopNode &at = top[alone[r]];
            middleSplit(b, at.left, at.right - at.left, at.box, idx[r], cutfeat[r], cutval[r]);
        });
        for (size_t r = 0; r < alone.size(); ++r)
            addChildren(alone[r], idx[r], cutfeat[r], cutval[r]);
        if (level.empty())
            continue;
        cutfeat.resize(level.size());
        cutval.resize(level.size());
        std::vector<std::array<float, 6>> ranges;
        rangesOf(first, count, wanted, ranges);
        for (size_t r = 0; r < level.size(); ++r) {
            const float low[3] = {ranges[r][0], ranges[r][2], ranges[r][4]};
            const float high[3] = {ranges[r][1], ranges[r][3], ranges[r][5]};
            middleCut(top[level[r]].box, low, high, cutfeat[r], cutval[r]);
        }
        std::vector<size_t> atCut;
        const std::vector<size_t> lim1 =
            splitSideBySide(b, first, count, cutfeat, cutval, false, threads, &atCut);
        // The points at the cut moved before those above it, in the nodes
        // that have any.
        std::vector<size_t> lim2 = lim1, which, rest, restCount;
        std::vector<int> restFeat;
        std::vector<float> restCut;
        for (size_t r = 0; r < level.size(); ++r)
            if (atCut[r] > 0) {
                which.push_back(r);
                rest.push_back(first[r] + lim1[r]);
                restCount.push_back(count[r] - lim1[r]);
                restFeat.push_back(cutfeat[r]);
                restCut.push_back(cutval[r]);
            }
        if (!which.empty()) {
            const std::vector<size_t> atOrBelow =
                splitSideBySide(b, rest, restCount, restFeat, restCut, true, threads);
            for (size_t w = 0; w < which.size(); ++w)
                lim2[which[w]] += atOrBelow[w];
        }
        for (size_t r = 0; r < level.size(); ++r)
            addChildren(level[r], splitPoint(count[r], lim1[r], lim2[r]), cutfeat[r], cutval[r]);
    }
    std::vector<size_t> partNodes;
    for (size_t k = 0; k < top.size(); ++k)
        if (top[k].part >= 0)
            partNodes.push_back(k);
    // The largest parts first, so that no thread starts a large one last.
    std::vector<size_t> bySize(partNodes.size());
    for (size_t p = 0; p < bySize.size(); ++p)
        bySize[p] = p;
    std::stable_sort(bySize.begin(), bySize.end(), [&](size_t p, size_t q) {
        return top[partNodes[p]].right - top[partNodes[p]].left >
               top[partNodes[q]].right - top[partNodes[q]].left;
    });
    c.treeNodes = std::vector<nanoflann::PooledAllocator>(partNodes.size());
    runTasks(threads, partNodes.size(), [&](size_t p) {
        TopNode &at = top[partNodes[bySize[p]]];
        divideInto(b, c.treeNodes[bySize[p]], at.node, at.left, at.right, at.box);
    });
    // The top's dividing values and boxes, children before their parents.
    for (size_t k = top.size(); k-- > 0;) {
        if (top[k].part >= 0)
            continue;
        const TreeBox &l = top[top[k].child[0]].box, &r = top[top[k].child[1]].box;
        top[k].node->node_type.sub.divlow = l[top[k].cutfeat].high;
        top[k].node->node_type.sub.divhigh = r[top[k].cutfeat].low;
        for (int d = 0; d < 3; ++d) {
            top[k].box[d].low = std::min(l[d].low, r[d].low);
            top[k].box[d].high = std::max(l[d].high, r[d].high);
        }
    }
    t.root_node = top[0].node;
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
