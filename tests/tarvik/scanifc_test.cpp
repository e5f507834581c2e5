// The stand-in scan-interface library, called the way the converter calls it.
#include "tarvik/scanifc/scanifc.h"

#include <array>
#include <string>
#include <vector>

#include "tests/e2e/tarvik_run.h"
#include "tests/support/run_program.h"

using namespace pointfiles;

#ifdef TARVIK_SCANIFC_STANDIN

static std::string lastError() {
    char buffer[512];
    uint32_t length = 99;
    scanifc_get_last_error(buffer, sizeof buffer, &length);
    EXPECT_EQ(length, strlen(buffer));
    return buffer;
}

struct StandIn : ScratchTest {
    // A failed open is reported here without ending the test and may leave the handle null, so
    // callers assert on it before they read.
    scanifc_stream_handle open(const std::string &bytes) {
        const std::string path = (dir / "s.rxp").string();
        spit(path, bytes);
        scanifc_stream_handle h = nullptr;
        EXPECT_EQ(scanifc_point3dstream_open(path.c_str(), 0, &h), 0) << lastError();
        return h;
    }
};

TEST_F(StandIn, OpenFailsForAnythingButAStream) {
    fs::create_directory(dir / "folder.rxp");
    spit(dir / "other.rxp", "VENDORRXP and more");
    // Six bytes cannot hold the eight-letter mark; a file cut this short gets the same reason as
    // one with other content.
    spit(dir / "short.rxp", "SCANST");
    const struct {
        std::string name, reason;
    } cases[] = {
        {"missing.rxp", "cannot open it: No such file or directory"},
        {"folder.rxp", "cannot read it: Is a directory"},
        {"other.rxp", "it does not begin with SCANSTRM"},
        {"short.rxp", "it does not begin with SCANSTRM"},
    };
    for (const auto &c : cases) {
        const std::string path = (dir / c.name).string();
        // Starts as a non-null value, the variable's own address, so the null check below proves
        // that a failed open clears the handle.
        scanifc_stream_handle h = reinterpret_cast<scanifc_stream_handle>(&h);
        EXPECT_NE(scanifc_point3dstream_open(path.c_str(), 0, &h), 0) << c.name;
        EXPECT_EQ(h, nullptr) << c.name;
        EXPECT_EQ(lastError(),
                  path + " is not a SCANSTRM point stream (" + c.reason +
                      "); real scanner files need the vendor's scan-interface library");
    }
}

TEST_F(StandIn, DeliversWholePointsUpToTheNumberWanted) {
    scanifc_stream_handle h = open(scanStreamBytes(
        {{1.5f, -2.25f, 3.0f}, {0.1f, 0.2f, 0.3f}, {4, 5, 6}, {7, 8, 9}, {1e30f, -0.0f, 1e-30f}}));
    ASSERT_NE(h, nullptr);
    // Both side outputs are accepted with a result of 0, yet neither file may exist at the end.
    EXPECT_EQ(
        scanifc_point3dstream_add_demultiplexer(h, (dir / "hk.txt").c_str(), 0, "status protocol"),
        0);
    EXPECT_EQ(scanifc_point3dstream_add_wave(h, (dir / "wave.wfm").c_str(), 1), 0);
    std::vector<Xyz> points;
    std::vector<uint32_t> deliveries;
    for (;;) {
        // Room for the two points asked for: three floats, 16 bytes and 8 bytes for each.
        float xyz[2 * 3];
        unsigned char second[2 * 16], third[2 * 8];
        memset(second, 0xAB, sizeof second);
        memset(third, 0xAB, sizeof third);
        uint32_t got = 99, further = 99;
        ASSERT_EQ(scanifc_point3dstream_read(h, 2, xyz, second, third, &got, &further), 0);
        deliveries.push_back(got);
        // A successful read of zero points marks the end of the stream; a failure would have
        // stopped the test at the assertion above.
        if (got == 0)
            break;
        for (uint32_t i = 0; i < got; ++i)
            points.push_back({xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]});
        // Looks at the last byte of the last point delivered: index 31 when `got` is 2, 15 when it
        // is 1. The buffer was filled with 0xAB, so a zero there was written by the read.
        EXPECT_EQ(second[got * 16 - 1], 0) << "the stand-in fills what it delivers";
        EXPECT_EQ(third[got * 8 - 1], 0);
    }
    EXPECT_EQ(scanifc_point3dstream_close(h), 0);
    // Five points taken two at a time come as 2, 2 and 1, then the 0 that ends the loop.
    EXPECT_EQ(deliveries, (std::vector<uint32_t>{2, 2, 1, 0}));
    const std::vector<Xyz> expected{
        {1.5f, -2.25f, 3.0f}, {0.1f, 0.2f, 0.3f}, {4, 5, 6}, {7, 8, 9}, {1e30f, -0.0f, 1e-30f}};
    ASSERT_EQ(points.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(sameFloat(points[i][k], expected[i][k])) << i << "," << k;
    EXPECT_FALSE(fs::exists(dir / "hk.txt")) << "the stand-in writes no side files";
    EXPECT_FALSE(fs::exists(dir / "wave.wfm"));
}

TEST_F(StandIn, AStreamWithoutPointsEndsAtOnce) {
    scanifc_stream_handle h = open("SCANSTRM");
    ASSERT_NE(h, nullptr);
    float xyz[3];
    uint32_t got = 99, further = 99;
    // The second and third buffers may be null when the caller wants only coordinates.
    EXPECT_EQ(scanifc_point3dstream_read(h, 1, xyz, nullptr, nullptr, &got, &further), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(scanifc_point3dstream_close(h), 0);
}

// The whole points before a cut one are delivered; the read after them fails
// and so does every later one.
TEST_F(StandIn, AReadThatMeetsTheEndInsideAPointDeliversTheWholePointsThenFails) {
    std::string bytes = scanStreamBytes({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    bytes += std::string(5, '\x01');
    scanifc_stream_handle h = open(bytes);
    ASSERT_NE(h, nullptr);
    float xyz[2 * 3];
    uint32_t got = 99, further = 99;
    ASSERT_EQ(scanifc_point3dstream_read(h, 2, xyz, nullptr, nullptr, &got, &further), 0);
    EXPECT_EQ(got, 2u);
    got = 99;
    ASSERT_EQ(scanifc_point3dstream_read(h, 2, xyz, nullptr, nullptr, &got, &further), 0)
        << "one whole point and 5 bytes are left";
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(xyz[0], 7);
    // Tries twice, because the failure must last: a second read may not look like a normal end of
    // stream.
    for (int i = 0; i < 2; ++i) {
        got = 99;
        EXPECT_NE(scanifc_point3dstream_read(h, 2, xyz, nullptr, nullptr, &got, &further), 0);
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(lastError(), (dir / "s.rxp").string() + " ends inside a point");
    }
    EXPECT_EQ(scanifc_point3dstream_close(h), 0);
}

TEST(StandInError, IsCutToTheCallersBuffer) {
    scanifc_stream_handle h = nullptr;
    ASSERT_NE(scanifc_point3dstream_open("/no/such/folder/s.rxp", 0, &h), 0);
    char buffer[12];
    memset(buffer, 'Z', sizeof buffer);
    uint32_t length = 0;
    // The size passed is 10 although the buffer has 12 bytes. Nine characters and the terminator
    // fit, so the length is 9, that of the cut text, and `buffer[10]` keeps its 'Z'.
    scanifc_get_last_error(buffer, 10, &length);
    EXPECT_EQ(length, 9u);
    EXPECT_EQ(std::string(buffer), "/no/such/");
    EXPECT_EQ(buffer[10], 'Z') << "nothing past the size given";
}

#endif // TARVIK_SCANIFC_STANDIN
