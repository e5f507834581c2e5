/*
 * Checks that points stored as floats are moved by a pose matrix into GridPoints held in double.
 * transformPoints carries the source slot over as the cube, while transformIntoGrid replaces it
 * with the cube index found in a grid for the moved position. Both write to a separate output
 * array that the caller must size for the point count.
 */
#include "varnel/geometry/transform.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace pointfiles;
using namespace varnel;

namespace {

const BovPoint kRecords[] = {
    {1.5f, 2.5f, 3.5f, 42}, {0.1f, -7.25f, 1e6f, 0xffffffffu}, {-3.0f, 0.0f, 2.75f, 0}};

TEST(TransformPoints, IdentityWidensAndCarriesTheSlot) {
    const PoseMatrix identity = buildPoseMatrix(0, 0, 0, 1, 0, 0, 0);
    GridPoint out[3];
    transformPoints(kRecords, identity, 3, out);
    for (int i = 0; i < 3; ++i) {
        // The expected value is the widened float, not the decimal literal: 0.1f becomes about
        // 0.10000000149.
        EXPECT_EQ(out[i].x, static_cast<double>(kRecords[i].x));
        EXPECT_EQ(out[i].y, static_cast<double>(kRecords[i].y));
        EXPECT_EQ(out[i].z, static_cast<double>(kRecords[i].z));
        EXPECT_EQ(out[i].cube, kRecords[i].slot);
    }
}

TEST(TransformPoints, MovesByRotationThenTranslationInOrder) {
    const PoseMatrix yaw90 = buildPoseMatrix(0, 0, M_PI / 2, 1, 100, 200, 300);
    GridPoint out[3];
    transformPoints(kRecords, yaw90, 3, out);
    // Yaw of 90 degrees turns x onto y: (x, y, z) goes to (-y, x, z).
    for (int i = 0; i < 3; ++i) {
        const double x = kRecords[i].x, y = kRecords[i].y, z = kRecords[i].z;
        EXPECT_NEAR(out[i].x, 100 - y, 1e-9);
        EXPECT_NEAR(out[i].y, 200 + x, 1e-9);
        EXPECT_NEAR(out[i].z, 300 + z, 1e-9);
    }
}

TEST(TransformIntoGrid, GivesEveryPointItsCube) {
    const double sizes[3] = {1, 1, 1};
    const CloudSummary box{0, 0.2, 9.7, 0.5, 4.2, 1.3, 2.9};
    const CubeGrid grid = buildCubeGrid(nullptr, 0, box, sizes, -1e10, 1e10);
    // Slot 7 differs from both expected indexes, 53 and 100, so a slot carried over by mistake
    // would show.
    const BovPoint raw[] = {{3.5f, 2.5f, 1.5f, 7}, {10.0f, 2.0f, 1.0f, 7}, {-2.0f, 0, 0, 7}};
    // Shift by +1 in z: (3.5, 2.5, 2.5) is cube 53, (10, 2, 2) lies outside.
    const PoseMatrix up = buildPoseMatrix(0, 0, 0, 1, 0, 0, 1);
    GridPoint out[3];
    transformIntoGrid(raw, up, 3, grid, out);
    EXPECT_EQ(out[0].cube, 53u);
    EXPECT_EQ(out[0].z, 2.5);
    EXPECT_EQ(out[1].cube, 100u);
    EXPECT_EQ(out[2].cube, 100u);
    EXPECT_EQ(raw[0].slot, 7u) << "the source is not changed";
}

} // namespace
