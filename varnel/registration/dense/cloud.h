// varnel/registration/dense/cloud.h: cloud preparation for the dense solver.
// A scan's kept points in its own frame (every point, or a thinned set that
// depends on the points alone), ordered along a Morton curve, with the k-d
// tree over them and each point's plane normal (NaN where the neighbourhood
// is not planar). Nothing here depends on the number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <nanoflann.hpp>

#include "varnel/geometry/pair.h"
#include "varnel/geometry/pose.h"
#include "varnel/registration/dense/stage_clock.h"
#include "varnel/setup/settings.h"

namespace varnel::dense {

// No partner, no point.
constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

// The points of a cloud as nanoflann reads them.
struct CloudSource {
    const float *xyz = nullptr;
    size_t n = 0;
    size_t kdtree_get_point_count() const { return n; }
    float kdtree_get_pt(uint32_t i, size_t d) const { return xyz[3 * size_t{i} + d]; }
    template <class Box> bool kdtree_get_bbox(Box &) const { return false; }
};

using Tree = nanoflann::KDTreeSingleIndexAdaptor<
    nanoflann::L2_Simple_Adaptor<float, CloudSource, float, uint32_t>, CloudSource, 3, uint32_t>;

// The kept points of one scan, three floats each, their normals and the tree
// (its lower nodes held by treeNodes, one pool for each part built alone).
struct DenseCloud {
    std::vector<float> xyz;
    std::vector<float> normal;
    CloudSource source;
    std::vector<nanoflann::PooledAllocator> treeNodes;
    std::unique_ptr<Tree> tree;
    size_t size() const { return xyz.size() / 3; }
};

// The nearest point of `c` to `q` within the squared radius `radius2`, its
// squared distance in d2; kNone when there is none.
uint32_t nearestWithin(const DenseCloud &c, const float q[3], float radius2, float &d2);

// A number drawn from a point's coordinates alone (a 64-bit mix of their
// bits): which points a large scan keeps, and which point of a voxel, depends
// on nothing else. A point of a scan thinned to the share s stays when its
// top 53 bits, as a fraction of 2^53, fall below s.
uint64_t coordinateDraw(const BovPoint &p);

// The points a scan keeps (see buildCloud): `voxel` is VOXELSIZE, `pose`
// places the raw points for the z band [zmin, zmax]. With a clock, the
// choice adds to its keep stage, the ordering to its order stage.
void keepPoints(const std::vector<BovPoint> &raw, double voxel, const PoseMatrix &pose, double zmin,
                double zmax, uint32_t threads, std::vector<float> &xyz,
                DenseStageClock *clock = nullptr);

// The tree over the points c.xyz holds now, on up to `threads` threads:
// node for node and index for index the tree nanoflann's own build makes.
void buildTree(DenseCloud &c, uint32_t threads);

// The plane normal at every point of `c` from its kDenseNeighbours nearest
// points (itself among them), turned toward the scanner (its frame's
// origin); NaN when fewer than 5 points or not planar.
void fitNormals(DenseCloud &c, uint32_t threads);

// Fills `c` from a scan's raw points: the points kept under the settings'
// VOXELSIZE and z band (as placed by `placed`), the tree and the normals.
void buildCloud(DenseCloud &c, const std::vector<BovPoint> &raw, const Settings &settings,
                const PoseMatrix &placed, uint32_t threads);

} // namespace varnel::dense
