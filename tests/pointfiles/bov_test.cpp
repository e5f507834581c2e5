#include "pointfiles/bov.h"

#include "tests/support/run_program.h"

struct BovFile : ScratchTest {};

TEST_F(BovFile, FortyBytesGiveTwoRecords) {
    std::string bytes(40, '\0');
    const float one = 1.5f;
    memcpy(&bytes[16], &one, 4);
    spit(dir / "p.bov", bytes);
    std::vector<BovPoint> points;
    ASSERT_EQ(readBovFile((dir / "p.bov").c_str(), points), 2u);
    EXPECT_EQ(points[1].x, 1.5f);
}
