// pointfiles/e57.h: reading E57 files (ASTM E2807), the exchange format in
// which scanner programs deliver a project of several scans, each with its
// pose. The file is a run of 1024-byte pages, each 1020 bytes of payload and
// the CRC-32C of them (stored most significant byte first); offsets are
// physical (counting the checksums) or logical (payload only). The 48-byte
// header opens the first page; the XML section describes the scans; each
// scan's points are a compressedVector section of data packets, one
// bytestream per prototype field, packed by the bitPackCodec.
//
// openE57 checks everything it can before any point is taken: every page's
// checksum, the header and the XML, each scan's prototype and codecs, and a
// walk over each scan's packet headers that proves its bytestreams hold its
// record count. Memory never follows a word of the file: the XML is bounded
// by the file's size, packets by 64 KiB, and the bytes a reader keeps while
// its bytestreams catch up with one another by kE57MaxBufferedBytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pointfiles {

constexpr uint64_t kE57PageSize = 1024;
constexpr uint64_t kE57PagePayload = 1020;
constexpr size_t kE57HeaderSize = 48;

// Bytes one bytestream may hold ahead of the others before a file is refused.
constexpr size_t kE57MaxBufferedBytes = 16u << 20;

// The XML section is read whole; no real project's comes near this.
constexpr uint64_t kE57MaxXmlBytes = 256u << 20;

// CRC-32C (Castagnoli) of `size` bytes, continuing from `crc` (0 to start).
uint32_t crc32c(const void *data, size_t size, uint32_t crc = 0);

// Physical offset of a logical one, and back (nullopt-free: a physical offset
// that falls on a checksum gives false).
uint64_t e57PhysicalOffset(uint64_t logical);
bool e57LogicalOffset(uint64_t physical, uint64_t &logical);

struct E57FileHeader {
    uint32_t versionMajor = 0, versionMinor = 0;
    uint64_t physicalLength = 0;
    uint64_t xmlPhysicalOffset = 0;
    uint64_t xmlLogicalLength = 0;
    uint64_t pageSize = 0;
};

// How one prototype field is stored.
enum class E57Encoding { Integer, ScaledInteger, Float, Double };

// What the converters take a field for; Other is read and dropped.
enum class E57Role {
    CartesianX,
    CartesianY,
    CartesianZ,
    SphericalRange,
    SphericalAzimuth,
    SphericalElevation,
    CartesianInvalidState,
    SphericalInvalidState,
    Intensity,
    ColorRed,
    ColorGreen,
    ColorBlue,
    Other
};

struct E57Field {
    std::string name;
    E57Role role = E57Role::Other;
    E57Encoding encoding = E57Encoding::Double;
    int64_t minimum = 0, maximum = 0; // the stored integers' range (Integer, ScaledInteger)
    double scale = 1, offset = 0;     // ScaledInteger: value = raw * scale + offset
    unsigned bits = 64;               // bits of one value in its bytestream (0 to 64)
};

// A scan's pose: a unit quaternion and a translation; a point of the scan's
// own frame p goes to R p + t in the file's frame.
struct E57Pose {
    double w = 1, x = 0, y = 0, z = 0;
    double tx = 0, ty = 0, tz = 0;
};

// The 3 x 3 rotation of `pose`, row by row.
void e57RotationMatrix(const E57Pose &pose, double r[3][3]);

// Roll, pitch and yaw in degrees with R = Rz(yaw) Ry(pitch) Rx(roll).
void e57RollPitchYaw(const E57Pose &pose, double angles[3]);

struct E57Scan {
    std::string name; // "" when the scan has none
    std::string guid;
    E57Pose pose;
    uint64_t records = 0;
    uint64_t sectionLogical = 0;    // where its compressedVector section starts
    uint64_t sectionEndLogical = 0; // and ends
    uint64_t dataLogical = 0;       // its first data packet
    std::vector<E57Field> fields;   // in bytestream order
    bool spherical = false;         // no cartesian coordinates: range, azimuth, elevation
    bool hasIntensity = false, hasColour = false;
};

// An open E57 file: its stream, its length and what openE57 found in it.
struct E57File {
    FILE *in = nullptr;
    uint64_t length = 0;
    E57FileHeader header;
    std::string coordinateMetadata; // the CRS as the file states it, or ""
    std::vector<E57Scan> scans;
    // The block of pages last read, checked.
    uint64_t blockFirstPage = UINT64_MAX;
    size_t blockPages = 0;
    std::vector<uint8_t> block;
};

// Checks and reads the E57 file `in` (left open; positioned anywhere).
// Returns false with `fault` saying what is wrong ("page 3 fails its
// CRC-32C checksum", "scan 2's section lies beyond the end of the file",
// ...) when the file cannot be converted whole.
bool openE57(FILE *in, E57File &file, std::string &fault);

// Reads `size` logical bytes at `logical`, checking each page's checksum.
bool readE57Logical(E57File &file, uint64_t logical, size_t size, uint8_t *out, std::string &fault);

// One point as a scan's record gives it, in the scan's own frame.
struct E57Point {
    double xyz[3];
    float intensity; // 0 where the scan has none
    uint16_t rgb[3]; // 0 where the scan has none
};

// Decodes one scan's records in order.
struct E57PointReader {
    E57File *file = nullptr;
    const E57Scan *scan = nullptr;
    uint64_t next = 0;    // logical offset of the next packet
    uint64_t decoded = 0; // records decoded so far
    uint64_t invalid = 0; // of them, left out by an invalid state or a coordinate not finite
    struct Stream {
        std::vector<uint8_t> bytes;
        uint64_t bitPos = 0; // the next value's first bit in `bytes`
    };
    std::vector<Stream> streams;
    std::vector<uint8_t> packet;
};

void startE57Points(E57File &file, size_t scan, E57PointReader &reader);

// Appends the next valid points to `out` (cleared first; a batch of at most a
// packet's records). Returns false on a fault; `done` once every record is
// decoded.
bool nextE57Points(E57PointReader &reader, std::vector<E57Point> &out, bool &done,
                   std::string &fault);

} // namespace pointfiles
