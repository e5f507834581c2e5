// The E57 reader against files of our writer: every feature read back point
// for point, and every kind of damage refused with its reason before a point
// is taken.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pointfiles/e57.h"
#include "pointfiles/e57_write.h"

using namespace pointfiles;

namespace {

// What openE57 and the point reader make of `bytes`.
struct Read {
    // Also turns false when a later point batch fails, so true means that every scan was read to
    // its end.
    bool opened = false;
    std::string fault;
    E57File file;
    std::vector<std::vector<E57Point>> points; // per scan
};

// Opens the bytes as a file and drains each scan batch by batch. The first failure ends the
// reading and leaves its reason in `fault`.
Read readAll(const std::string &bytes) {
    Read r;
    // fmemopen may refuse a size of zero, so /dev/null plays the empty file. The cast drops const
    // only to fit the signature; a stream opened with "rb" does not write to the bytes.
    FILE *in = bytes.empty() ? fopen("/dev/null", "rb")
                             : fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "rb");
    r.opened = openE57(in, r.file, r.fault);
    for (size_t s = 0; r.opened && s < r.file.scans.size(); ++s) {
        E57PointReader reader;
        startE57Points(r.file, s, reader);
        // Added before the first batch, so points[s] belongs to scans[s] even if the scan yields
        // no points, and a failure after opening still leaves an entry.
        r.points.emplace_back();
        bool done = false;
        std::vector<E57Point> batch;
        while (!done) {
            if (!nextE57Points(reader, batch, done, r.fault)) {
                r.opened = false;
                break;
            }
            // The batch is appended before `done` is tested again, so points delivered together
            // with the end are kept.
            r.points.back().insert(r.points.back().end(), batch.begin(), batch.end());
        }
    }
    fclose(in);
    return r;
}

// `n` points on a slanted spiral, spread over `span` metres.
std::vector<double> spiral(size_t n, double span) {
    std::vector<double> xyz;
    for (size_t i = 0; i < n; ++i) {
        // t runs from 0 to just below 1. With a span of 30, x and y stay within 30 either side of
        // zero and z climbs from -1.5 towards 1.5, so both signs occur.
        const double t = static_cast<double>(i) / static_cast<double>(n);
        xyz.push_back(span * t * cos(40 * t));
        xyz.push_back(span * t * sin(40 * t));
        xyz.push_back(span * 0.1 * t - 1.5);
    }
    return xyz;
}

// The payload of a file's pages, and a file of pages with fresh checksums
// from a payload: what a damage that keeps the checksums right is made with.
std::string payloadOf(const std::string &file) {
    std::string payload;
    // Takes the first 1020 bytes of each 1024-byte page and drops the checksum; a last page that
    // is cut short is left out.
    for (size_t at = 0; at + kE57PageSize <= file.size(); at += kE57PageSize)
        payload.append(file, at, kE57PagePayload);
    return payload;
}
std::string pagesOf(const std::string &payload) {
    std::string file;
    // The payload must be a whole number of page payloads, as payloadOf gives it: the checksum is
    // taken over a full 1020 bytes even for the last page.
    for (size_t at = 0; at < payload.size(); at += kE57PagePayload) {
        file.append(payload, at, kE57PagePayload);
        const uint32_t crc = crc32c(payload.data() + at, kE57PagePayload);
        // The checksum is stored high byte first, unlike the little-endian numbers that putLe64
        // writes.
        for (int s = 24; s >= 0; s -= 8)
            file.push_back(static_cast<char>((crc >> s) & 0xFF));
    }
    return file;
}
void putLe64(std::string &s, size_t at, uint64_t v) {
    // Overwrites eight bytes in place, low byte first, so nothing behind them moves. The string
    // must already reach to at + 8.
    for (int i = 0; i < 8; ++i)
        s[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}
// Replaces the first `from` in the payload with `to` of the same length.
std::string edited(const std::string &file, const std::string &from, const std::string &to) {
    // Searching the payload finds text that runs across a page's checksum too. The equal length
    // keeps every offset and length in the file true, so the edit is the only damage.
    std::string payload = payloadOf(file);
    const size_t at = payload.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    EXPECT_EQ(from.size(), to.size());
    if (at != std::string::npos)
        payload.replace(at, from.size(), to);
    return pagesOf(payload);
}

// A scale of 0 has the coordinates stored as floating point; any other scale used here stores them
// as integer multiples of it. Intensity, colour and states stay as E57WriteScan sets them.
E57WriteScan scanOf(std::vector<double> xyz, double scale = 0) {
    E57WriteScan s;
    s.name = "scan";
    s.guid = "{guid}";
    s.xyz = std::move(xyz);
    s.scale = scale;
    return s;
}

} // namespace

TEST(E57Checksum, Crc32cOfTheStandardCheckString) {
    EXPECT_EQ(crc32c("123456789", 9), 0xE3069283u);
    EXPECT_EQ(crc32c("", 0), 0u);
    // Continuing gives the checksum of the whole.
    EXPECT_EQ(crc32c("56789", 5, crc32c("1234", 4)), 0xE3069283u);
}

TEST(E57Offsets, LogicalAndPhysicalSkipTheChecksums) {
    EXPECT_EQ(e57PhysicalOffset(0), 0u);
    // 1019 is the last payload byte of page 0, and 1020 is the first of page 1, behind four
    // checksum bytes. 2041 is 2 * 1020 + 1, hence 2 * 1024 + 1 = 2049.
    EXPECT_EQ(e57PhysicalOffset(1019), 1019u);
    EXPECT_EQ(e57PhysicalOffset(1020), 1024u);
    EXPECT_EQ(e57PhysicalOffset(2041), 2049u);
    uint64_t logical = 0;
    EXPECT_TRUE(e57LogicalOffset(2049, logical));
    EXPECT_EQ(logical, 2041u);
    EXPECT_FALSE(e57LogicalOffset(1021, logical)); // on a checksum
}

TEST(E57Pose, RollPitchYawOfAQuaternionAndItsRotation) {
    // 30 degrees about z, then the same composed with a tilt.
    E57Pose yaw{cos(M_PI / 12), 0, 0, sin(M_PI / 12), 0, 0, 0};
    double a[3];
    // The quaternion is given as w, x, y, z and holds half angles: M_PI / 12 is 15 degrees, for a
    // turn of 30.
    e57RollPitchYaw(yaw, a);
    EXPECT_NEAR(a[0], 0, 1e-9);
    EXPECT_NEAR(a[1], 0, 1e-9);
    EXPECT_NEAR(a[2], 30, 1e-9);
    // roll 2, pitch -3, yaw 100 in degrees: q = qz qy qx.
    const double r = 2 * M_PI / 360, p = -3 * M_PI / 360, y = 100 * M_PI / 360;
    // r, p and y are already half angles in radians, since degrees are multiplied by M_PI / 360
    // and not by M_PI / 180.
    const E57Pose tilted{cos(r) * cos(p) * cos(y) + sin(r) * sin(p) * sin(y),
                         sin(r) * cos(p) * cos(y) - cos(r) * sin(p) * sin(y),
                         cos(r) * sin(p) * cos(y) + sin(r) * cos(p) * sin(y),
                         cos(r) * cos(p) * sin(y) - sin(r) * sin(p) * cos(y),
                         0,
                         0,
                         0};
    e57RollPitchYaw(tilted, a);
    EXPECT_NEAR(a[0], 2, 1e-9);
    EXPECT_NEAR(a[1], -3, 1e-9);
    EXPECT_NEAR(a[2], 100, 1e-9);
}

// Each feature of the writer, read back: the points as written, to the
// precision the file stores them in.
TEST(E57Read, EveryFeatureReadsBackAsWritten) {
    struct Case {
        const char *what;
        E57WriteScan scan;
        // The largest error allowed in any one coordinate; 0 asks for exact equality.
        double tolerance;
    };
    std::vector<Case> cases;
    cases.push_back({"doubles", scanOf(spiral(5, 20)), 0});
    // 9000 points of three doubles are 216000 bytes, more than 200 pages of payload.
    cases.push_back({"doubles over many packets and pages", scanOf(spiral(9000, 50)), 0});
    {
        E57WriteScan s = scanOf(spiral(5000, 30));
        s.singlePrecision = true;
        // Near 30 a float is off by at most about 1e-6, which the tolerance covers.
        cases.push_back({"single-precision floats", s, 3e-6});
    }
    // Millimetres over 60 m (16 bits), tenths of a millimetre (20 bits), a
    // metre grid over 3 m (2 bits): widths that are no whole bytes, values
    // that run across packets.
    cases.push_back({"scaled integers of 16 bits", scanOf(spiral(30000, 30), 0.001), 5.000001e-4});
    // Rounding to the nearest step errs by up to half the scale, here 5e-5; the small excess
    // allows for the double arithmetic.
    cases.push_back({"scaled integers of 20 bits", scanOf(spiral(20000, 30), 0.0001), 5.000001e-5});
    cases.push_back({"scaled integers of 2 bits", scanOf({0, 1, 2, 3, 2, 1, 1, 1, 1}, 1), 0});
    {
        E57WriteScan s = scanOf(spiral(300, 10));
        s.intensity.assign(300, 0.25f);
        // Three colour values for each of the 300 points.
        s.rgb.assign(900, 200);
        cases.push_back({"intensity and colour", s, 0});
    }
    for (const Case &c : cases) {
        const Read r = readAll(e57FileBytes({c.scan}, "{file}", ""));
        ASSERT_TRUE(r.opened) << c.what << ": " << r.fault;
        ASSERT_EQ(r.points.size(), 1u) << c.what;
        const std::vector<E57Point> &got = r.points[0];
        ASSERT_EQ(got.size(), c.scan.xyz.size() / 3) << c.what;
        double worst = 0;
        // Points are compared by index, so a change of order shows as an error too.
        for (size_t i = 0; i < got.size(); ++i)
            for (int a = 0; a < 3; ++a)
                worst = std::max(worst, std::fabs(got[i].xyz[a] - c.scan.xyz[3 * i + a]));
        EXPECT_LE(worst, c.tolerance) << c.what;
        if (!c.scan.intensity.empty()) {
            EXPECT_EQ(got.back().intensity, 0.25f);
            EXPECT_EQ(got.back().rgb[1], 200);
            EXPECT_TRUE(r.file.scans[0].hasIntensity && r.file.scans[0].hasColour);
        }
    }
}

TEST(E57Read, SphericalCoordinatesAndInvalidStates) {
    // Each triple is range, azimuth and elevation in radians: 10, M_PI / 2, 0 lies on the y axis
    // at (0, 10, 0), and 4, 0, M_PI / 2 on the z axis at (0, 0, 4).
    E57WriteScan s = scanOf({10, 0, 0, 10, M_PI / 2, 0, 4, 0, M_PI / 2, 5, 1, 1});
    s.spherical = true;
    const Read sph = readAll(e57FileBytes({s}, "{file}", ""));
    ASSERT_TRUE(sph.opened) << sph.fault;
    ASSERT_EQ(sph.points[0].size(), 4u);
    const double want[3][3] = {{10, 0, 0}, {0, 10, 0}, {0, 0, 4}};
    // The fourth point is only counted. The tolerance is needed because the cosine of M_PI / 2 is
    // not exactly zero in a double.
    for (int i = 0; i < 3; ++i)
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(sph.points[0][i].xyz[a], want[i][a], 1e-12) << i << " " << a;
    // The states 1 (direction only) and 2 (no point) are left out, in both kinds.
    for (bool spherical : {false, true}) {
        E57WriteScan v = scanOf(spiral(6, 5));
        v.spherical = spherical;
        // Three of the six states are 0, so three points remain. The spiral's numbers serve as
        // ranges and angles in the spherical pass, where only the count matters.
        v.invalidState = {0, 1, 0, 2, 2, 0};
        const Read r = readAll(e57FileBytes({v}, "{file}", ""));
        ASSERT_TRUE(r.opened) << r.fault;
        EXPECT_EQ(r.points[0].size(), 3u) << spherical;
        EXPECT_EQ(r.file.scans[0].spherical, spherical);
    }
}

TEST(E57Read, ScansKeepTheirPosesNamesAndTheFileItsCrs) {
    // The scans differ in length and encoding, so mixing them up would show in the counts below.
    E57WriteScan a = scanOf(spiral(10, 5)), b = scanOf(spiral(20, 5), 0.001);
    a.name = "Station 1";
    b.name = "Station 2";
    b.pose = E57Pose{cos(0.3), 0, 0, sin(0.3), 480000.5, 5000000.25, 101};
    const Read r = readAll(e57FileBytes({a, b}, "{file}", "PROJCS[\"test\"]"));
    ASSERT_TRUE(r.opened) << r.fault;
    ASSERT_EQ(r.file.scans.size(), 2u);
    EXPECT_EQ(r.file.scans[0].name, "Station 1");
    EXPECT_EQ(r.file.scans[1].name, "Station 2");
    // 480000.5 is exact in binary and must come back equal; the rotation may differ in its last
    // digits.
    EXPECT_EQ(r.file.scans[1].pose.tx, 480000.5);
    EXPECT_NEAR(r.file.scans[1].pose.z, sin(0.3), 1e-15);
    EXPECT_EQ(r.file.coordinateMetadata, "PROJCS[\"test\"]");
    EXPECT_EQ(r.points[0].size(), 10u);
    EXPECT_EQ(r.points[1].size(), 20u);
}

TEST(E57Write, TheSameScansGiveTheSameBytes) {
    E57WriteScan a = scanOf(spiral(100, 5), 0.001);
    // The identifier follows from the text alone, with no clock or random part, or equal scans
    // could not give equal bytes.
    a.guid = e57GuidOf("survey.csv/1");
    EXPECT_EQ(e57FileBytes({a}, e57GuidOf("x"), "WKT"), e57FileBytes({a}, e57GuidOf("x"), "WKT"));
    EXPECT_EQ(e57GuidOf("a"), e57GuidOf("a"));
    EXPECT_NE(e57GuidOf("a"), e57GuidOf("b"));
    // 32 hexadecimal digits, 4 hyphens and 2 braces.
    EXPECT_EQ(e57GuidOf("a").size(), 38u);
}

// Every kind of damage is refused by openE57, before a point is taken, with
// what is wrong.
TEST(E57Read, DamagedFilesAreRefusedWithTheirReason) {
    const E57WriteScan scan = scanOf(spiral(100000, 20), 0.001);
    const std::string good = e57FileBytes({scan}, "{file}", "");
    // The undamaged file must open, or the refusals below would prove nothing.
    ASSERT_TRUE(readAll(good).opened);
    std::string flipped = good;
    // Byte 3000 lies in the payload of page 2, counted from 0, and the page's checksum is left as
    // it was.
    flipped[3000] ^= 0x10;
    std::string wrongLength = payloadOf(good);
    // The header holds the file's length at byte 16 and the place of the XML at byte 24. This
    // length is one page too many.
    putLe64(wrongLength, 16, good.size() + 1024);
    std::string xmlBeyond = payloadOf(good);
    putLe64(xmlBeyond, 24, good.size() + 2048);
    std::string sectionBeyond = payloadOf(good);
    // The points section starts right behind the 48-byte header and holds its length 8 bytes in.
    // On the first page payload and file offsets are the same.
    putLe64(sectionBeyond, 48 + 8, good.size() * 2);
    // The first data packet's bytestream count (the section header is 32 bytes).
    std::string streams = payloadOf(good);
    streams[48 + 32 + 4] = 2;
    std::string badPacket = payloadOf(good);
    // A packet's first byte is its type.
    badPacket[48 + 32] = 7;
    // Rows made with pagesOf or edited carry fresh checksums, so they get past the page check and
    // meet the one they are meant for. Replacements are padded where needed: type="String" takes
    // seven spaces to match type="ScaledInteger".
    const struct {
        const char *what;
        std::string bytes;
        const char *fault;
    } cases[] = {
        {"no byte", "", "it is empty (0 bytes)"},
        {"half a page", good.substr(0, 512), "is not a whole number of 1024-byte pages"},
        {"a flipped bit", flipped, "page 2 (bytes 2048 to 3071) fails its CRC-32C checksum"},
        {"a page short", good.substr(0, good.size() - 1024), "its header gives a length of"},
        {"another signature", edited(good, "ASTM-E57", "ASTM-E58"),
         "it does not start with ASTM-E57"},
        {"a header that lies about the length", pagesOf(wrongLength),
         "its header gives a length of"},
        {"the XML beyond the file", pagesOf(xmlBeyond), "lies beyond the end of the file"},
        {"XML that does not parse", edited(good, "</e57Root>", "</e57Rxot>"),
         "its XML section cannot be read"},
        {"no e57Root", edited(good, "<e57Root", "<e57Rxot"), "its XML section cannot be read"},
        {"a section beyond the file", pagesOf(sectionBeyond),
         "scan 1: its points section's length"},
        {"a prototype its packets do not match", pagesOf(streams),
         "scan 1: its data packets carry 2 bytestreams where its prototype has 3 fields"},
        {"a packet of no known type", pagesOf(badPacket),
         "scan 1: it holds a packet of unknown type 7"},
        {"a record count larger than the data",
         edited(good, "recordCount=\"100000\"", "recordCount=\"999999\""),
         "scan 1: its recordCount says 999999 records where its data holds 100000"},
        {"a field the codec does not pack",
         edited(good, "type=\"ScaledInteger\"", "type=\"String\"       "),
         "its field cartesianX is of type \"String\""},
        {"no coordinates", edited(good, "<cartesianX ", "<cartesianQ "),
         "its prototype has neither cartesianX, Y and Z"},
    };
    for (const auto &c : cases) {
        const Read r = readAll(c.bytes);
        EXPECT_FALSE(r.opened) << c.what;
        EXPECT_NE(r.fault.find(c.fault), std::string::npos) << c.what << ": " << r.fault;
        // readAll adds an entry as soon as it starts on a scan, so an empty list shows that
        // openE57 itself refused the file.
        EXPECT_TRUE(r.points.empty()) << c.what;
    }
}
