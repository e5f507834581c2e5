/*
 * Reads an E57 file in two stages: openE57 checks it whole and lists its scans, then
 * startE57Points and repeated nextE57Points calls decode one scan batch by batch. The file is cut
 * into pages that each end in a checksum, so positions come in two kinds: physical ones count
 * every byte, logical ones skip the checksums. Data reads go through readE57Logical, which keeps
 * one checked block of pages in E57File and joins the payloads. The XML gives each scan's pose,
 * prototype and section; walkPackets then proves that the packets hold the promised records, which
 * the decoder relies on. On failure a function returns false and words the reason in `fault`.
 */
#include "pointfiles/e57.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>

namespace pointfiles {

// --- CRC-32C ---

namespace {

// Tables that let crc32cTables take eight bytes per step. t[0][i] is the checksum step for the
// single byte i, and t[s][i] is the same byte followed by s zero bytes, so the eight lookups of a
// step can be combined with XOR.
struct CrcTables {
    uint32_t t[8][256];
    CrcTables() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
            t[0][i] = c;
        }
        // Each table is built from the one before it, so t[0] has to be complete first.
        for (uint32_t i = 0; i < 256; ++i)
            for (int s = 1; s < 8; ++s)
                t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
};

// Works on the raw register: the inversions before and after belong to crc32c. The tables are
// built once, at the first call.
uint32_t crc32cTables(const uint8_t *p, size_t n, uint32_t c) {
    static const CrcTables tables;
    const auto &t = tables.t;
    while (n >= 8) {
        uint32_t lo, hi;
        memcpy(&lo, p, 4);
        memcpy(&hi, p + 4, 4);
        lo ^= c; // little-endian hosts: the file's order
        // The first byte of the eight has seven more behind it, so it uses t[7]; the last has none
        // and uses t[0].
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
            t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    while (n-- > 0)
        c = (c >> 8) ^ t[0][(c ^ *p++) & 0xFF];
    return c;
}

#if defined(__x86_64__) && !defined(__clang_analyzer__)
// The target attribute enables the instruction for this function alone, so the rest of the program
// still runs on processors without it. Callers must test for sse4.2 first. It takes and returns
// the same raw register as crc32cTables.
__attribute__((target("sse4.2"))) uint32_t crc32cHardware(const uint8_t *p, size_t n, uint32_t c) {
    uint64_t c64 = c;
    while (n >= 8) {
        uint64_t v;
        memcpy(&v, p, 8);
        c64 = __builtin_ia32_crc32di(c64, v);
        p += 8;
        n -= 8;
    }
    c = static_cast<uint32_t>(c64);
    while (n-- > 0)
        c = __builtin_ia32_crc32qi(c, *p++);
    return c;
}
#endif

} // namespace

// The register is inverted on the way in and again on the way out, so passing an earlier result as
// `crc` undoes its last inversion and continues that checksum over the next piece.
uint32_t crc32c(const void *data, size_t size, uint32_t crc) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    crc = ~crc;
#if defined(__x86_64__) && !defined(__clang_analyzer__)
    static const bool hardware = __builtin_cpu_supports("sse4.2");
    if (hardware)
        return ~crc32cHardware(p, size, crc);
#endif
    return ~crc32cTables(p, size, crc);
}

// Logical 2000 lies in page 1 (2000 / 1020) at byte 980, which gives physical 1024 + 980 = 2004.
uint64_t e57PhysicalOffset(uint64_t logical) {
    return logical / kE57PagePayload * kE57PageSize + logical % kE57PagePayload;
}

// The inverse of e57PhysicalOffset: 2004 gives back 2000. A position on a page's checksum, such as
// 1022, has no logical counterpart and is refused, leaving `logical` untouched.
bool e57LogicalOffset(uint64_t physical, uint64_t &logical) {
    if (physical % kE57PageSize >= kE57PagePayload)
        return false;
    logical = physical / kE57PageSize * kE57PagePayload + physical % kE57PageSize;
    return true;
}

// Expects a unit quaternion, since the formula does not divide by the norm; readScan normalises
// each pose it reads. The result multiplies column vectors.
void e57RotationMatrix(const E57Pose &q, double r[3][3]) {
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    r[0][0] = 1 - 2 * (y * y + z * z);
    r[0][1] = 2 * (x * y - w * z);
    r[0][2] = 2 * (x * z + w * y);
    r[1][0] = 2 * (x * y + w * z);
    r[1][1] = 1 - 2 * (x * x + z * z);
    r[1][2] = 2 * (y * z - w * x);
    r[2][0] = 2 * (x * z - w * y);
    r[2][1] = 2 * (y * z + w * x);
    r[2][2] = 1 - 2 * (x * x + y * y);
}

// Takes the angles, in degrees, from the matrix as a rotation about x, then y, then z. A
// quaternion with w = z = 0.7071 gives r[0][0] = 0 and r[1][0] = 1, hence a yaw of 90.
void e57RollPitchYaw(const E57Pose &pose, double angles[3]) {
    double r[3][3];
    e57RotationMatrix(pose, r);
    const double degrees = 180.0 / M_PI;
    // Rounding can push the entry slightly past 1 or -1, where asin would give NaN.
    const double s = std::max(-1.0, std::min(1.0, -r[2][0]));
    angles[0] = atan2(r[2][1], r[2][2]) * degrees;
    angles[1] = asin(s) * degrees;
    angles[2] = atan2(r[1][0], r[0][0]) * degrees;
}

// --- Pages ---

namespace {

constexpr size_t kBlockPages = 64; // pages read at a time

uint64_t readLe64(const uint8_t *p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}
uint32_t readLe32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t readLe16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

std::string number(uint64_t v) { return std::to_string(v); }

// Reads and checks the block of pages holding page `page`.
bool loadBlock(E57File &file, uint64_t page, std::string &fault) {
    const uint64_t pages = file.length / kE57PageSize;
    if (page >= pages) {
        fault = "it ends inside a section (byte " + number(page * kE57PageSize) + ")";
        return false;
    }
    // Blocks start at multiples of 64 pages, and the last may be shorter: in a file of 100 pages,
    // page 70 loads pages 64 to 99.
    const uint64_t first = page / kBlockPages * kBlockPages;
    const size_t count = static_cast<size_t>(std::min<uint64_t>(kBlockPages, pages - first));
    file.block.resize(count * kE57PageSize);
    if (fseeko(file.in, static_cast<off_t>(first * kE57PageSize), SEEK_SET) != 0 ||
        fread(file.block.data(), kE57PageSize, count, file.in) != count) {
        // The buffer may be half overwritten, so no page may be served from it. Every page number
        // is below UINT64_MAX, which makes the next readE57Logical load again.
        file.blockFirstPage = UINT64_MAX;
        fault = "it could not be read to its end";
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        const uint8_t *p = file.block.data() + i * kE57PageSize;
        // The checksum is stored high byte first, unlike the little-endian fields elsewhere in the
        // format.
        const uint32_t stored = static_cast<uint32_t>(p[1020]) << 24 |
                                static_cast<uint32_t>(p[1021]) << 16 |
                                static_cast<uint32_t>(p[1022]) << 8 | p[1023];
        if (crc32c(p, kE57PagePayload) != stored) {
            file.blockFirstPage = UINT64_MAX;
            fault = "page " + number(first + i) + " (bytes " + number((first + i) * kE57PageSize) +
                    " to " + number((first + i + 1) * kE57PageSize - 1) +
                    ") fails its CRC-32C checksum";
            return false;
        }
    }
    // Set only after each page of the block has passed, so readE57Logical copies from checked
    // pages alone.
    file.blockFirstPage = first;
    file.blockPages = count;
    return true;
}

} // namespace

// Copies page by page, leaving out the checksums: 50 bytes from logical 1000 are 20 from the end
// of page 0 and 30 from the start of page 1. On failure `out` may already hold the first part.
bool readE57Logical(E57File &file, uint64_t logical, size_t size, uint8_t *out,
                    std::string &fault) {
    while (size > 0) {
        const uint64_t page = logical / kE57PagePayload;
        const size_t within = static_cast<size_t>(logical % kE57PagePayload);
        if (page < file.blockFirstPage || page >= file.blockFirstPage + file.blockPages)
            if (!loadBlock(file, page, fault))
                return false;
        const size_t n = std::min(size, static_cast<size_t>(kE57PagePayload) - within);
        memcpy(out, file.block.data() + (page - file.blockFirstPage) * kE57PageSize + within, n);
        out += n;
        size -= n;
        logical += n;
    }
    return true;
}

// --- XML ---

namespace {

// Blank text counts as 0, so an element or attribute with no content is accepted. Anything but
// spaces around one decimal number is refused, and `v` then keeps its value.
bool parseInteger(const char *text, int64_t &v) {
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r')
        ++text;
    if (*text == '\0') {
        v = 0;
        return true;
    }
    // strtoll reports overflow through errno but never clears it, so an older error would look
    // like one here.
    errno = 0;
    char *end;
    const long long parsed = strtoll(text, &end, 10);
    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')
        ++end;
    if (errno != 0 || *end != '\0' || end == text)
        return false;
    v = parsed;
    return true;
}

bool parseUnsigned(const char *text, uint64_t &v) {
    // strtoull accepts a minus sign and wraps the value, so "-1" would become a huge offset.
    // Asking for a digit first stops that, and also refuses an empty or missing attribute, which
    // parseInteger would read as 0.
    if (*text < '0' || *text > '9')
        return false;
    errno = 0;
    char *end;
    const unsigned long long parsed = strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0')
        return false;
    v = parsed;
    return true;
}

// Lets infinities and NaN through, because strtod reads them as numbers; callers that need a
// finite value test for it themselves.
bool parseReal(const char *text, double &v) {
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r')
        ++text;
    if (*text == '\0') {
        v = 0;
        return true;
    }
    char *end;
    const double parsed = strtod(text, &end);
    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')
        ++end;
    if (*end != '\0' || end == text)
        return false;
    v = parsed;
    return true;
}

// The value of a numeric element (Integer, ScaledInteger or Float); a
// missing element gives `fallback`.
bool elementNumber(const pugi::xml_node &node, double fallback, double &v) {
    if (!node) {
        v = fallback;
        return true;
    }
    // A missing attribute reads as an empty string in pugixml, so an element without a type falls
    // through to the final refusal.
    const std::string type = node.attribute("type").value();
    if (type == "Float")
        return parseReal(node.text().get(), v);
    int64_t raw;
    if (type == "Integer" || type == "ScaledInteger") {
        if (!parseInteger(node.text().get(), raw))
            return false;
        double scale = 1, offset = 0;
        if (type == "ScaledInteger" &&
            ((node.attribute("scale") && !parseReal(node.attribute("scale").value(), scale)) ||
             (node.attribute("offset") && !parseReal(node.attribute("offset").value(), offset))))
            return false;
        // A raw 1500 with scale 0.001 and offset 10 gives 11.5.
        v = static_cast<double>(raw) * scale + offset;
        return true;
    }
    return false;
}

// Unknown names become Other instead of an error. Such a field still takes its place in the
// prototype, because bytestreams are matched to fields by position.
E57Role roleOf(const std::string &name) {
    static const struct {
        const char *name;
        E57Role role;
    } roles[] = {
        {"cartesianX", E57Role::CartesianX},
        {"cartesianY", E57Role::CartesianY},
        {"cartesianZ", E57Role::CartesianZ},
        {"sphericalRange", E57Role::SphericalRange},
        {"sphericalAzimuth", E57Role::SphericalAzimuth},
        {"sphericalElevation", E57Role::SphericalElevation},
        {"cartesianInvalidState", E57Role::CartesianInvalidState},
        {"sphericalInvalidState", E57Role::SphericalInvalidState},
        {"intensity", E57Role::Intensity},
        {"colorRed", E57Role::ColorRed},
        {"colorGreen", E57Role::ColorGreen},
        {"colorBlue", E57Role::ColorBlue},
    };
    for (const auto &r : roles)
        if (name == r.name)
            return r.role;
    return E57Role::Other;
}

// Reads one prototype field; `fault` names what is wrong with it.
bool readField(const pugi::xml_node &node, E57Field &field, std::string &fault) {
    field.name = node.name();
    field.role = roleOf(field.name);
    const std::string type = node.attribute("type").value();
    const auto attribute = [&](const char *name, int64_t fallback, int64_t &v) {
        const pugi::xml_attribute a = node.attribute(name);
        if (!a) {
            v = fallback;
            return true;
        }
        return parseInteger(a.value(), v);
    };
    if (type == "Float") {
        // Any precision other than "single", a missing one included, means 64-bit values.
        field.encoding = strcmp(node.attribute("precision").value(), "single") == 0
                             ? E57Encoding::Float
                             : E57Encoding::Double;
        field.bits = field.encoding == E57Encoding::Float ? 32 : 64;
        return true;
    }
    if (type != "Integer" && type != "ScaledInteger") {
        fault = "its field " + field.name + " is of type \"" + type +
                "\", which the bitPackCodec does not pack";
        return false;
    }
    field.encoding = type == "Integer" ? E57Encoding::Integer : E57Encoding::ScaledInteger;
    // Without limits a field spans the whole int64_t range and takes 64 bits per value.
    if (!attribute("minimum", INT64_MIN, field.minimum) ||
        !attribute("maximum", INT64_MAX, field.maximum) || field.minimum > field.maximum) {
        fault = "its field " + field.name + " has no valid minimum and maximum";
        return false;
    }
    if (field.encoding == E57Encoding::ScaledInteger) {
        const pugi::xml_attribute scale = node.attribute("scale"),
                                  offset = node.attribute("offset");
        // A scale of 0 would turn every value into the offset, and a scale or offset that is not
        // finite would spoil every coordinate.
        if ((scale && !parseReal(scale.value(), field.scale)) ||
            (offset && !parseReal(offset.value(), field.offset)) || !std::isfinite(field.scale) ||
            field.scale == 0 || !std::isfinite(field.offset)) {
            fault = "its field " + field.name + " has no valid scale and offset";
            return false;
        }
    }
    // Values are stored as their distance from the minimum, in just enough bits for the largest:
    // -5 to 10 spans 15 and takes 4 bits. The subtraction is unsigned because the full span
    // overflows int64_t. A span of 0 takes no bits, and has its own case because __builtin_clzll
    // is undefined for 0.
    const uint64_t range =
        static_cast<uint64_t>(field.maximum) - static_cast<uint64_t>(field.minimum);
    field.bits = range == 0 ? 0 : 64 - static_cast<unsigned>(__builtin_clzll(range));
    return true;
}

// The scan's own section: its header, and that it lies within the file.
bool readSection(E57File &file, E57Scan &scan, uint64_t physical, std::string &fault) {
    uint64_t logical;
    const uint64_t fileLogical = file.length / kE57PageSize * kE57PagePayload;
    if (!e57LogicalOffset(physical, logical) || logical + 32 > fileLogical) {
        fault =
            "its points section (byte " + number(physical) + ") lies beyond the end of the file";
        return false;
    }
    uint8_t h[32];
    if (!readE57Logical(file, logical, sizeof h, h, fault))
        return false;
    const uint64_t length = readLe64(h + 8);
    const uint64_t dataPhysical = readLe64(h + 16);
    if (h[0] != 1) {
        fault = "its points section (byte " + number(physical) + ") is no compressedVector section";
        return false;
    }
    // Compared with the room left rather than by adding to `logical`, since a length read from the
    // file could make the sum wrap round.
    if (length < 32 || length > fileLogical - logical) {
        fault =
            "its points section's length " + number(length) + " goes beyond the end of the file";
        return false;
    }
    scan.sectionLogical = logical;
    scan.sectionEndLogical = logical + length;
    uint64_t data = 0;
    // A scan without records needs no data packet, so its data offset is not checked and
    // dataLogical stays 0.
    if (scan.records > 0 && (!e57LogicalOffset(dataPhysical, data) || data < logical + 32 ||
                             data >= scan.sectionEndLogical)) {
        fault =
            "its first data packet (byte " + number(dataPhysical) + ") lies outside its section";
        return false;
    }
    scan.dataLogical = data;
    return true;
}

// One packet at `at` of the section ending at `end`, read whole into `packet`.
// Returns its type (0 index, 1 data, 2 empty) in `type`.
bool readPacket(E57File &file, uint64_t at, uint64_t end, std::vector<uint8_t> &packet, int &type,
                std::string &fault) {
    uint8_t h[4];
    if (at + 4 > end) {
        fault = "its points section ends inside a packet";
        return false;
    }
    if (!readE57Logical(file, at, 4, h, fault))
        return false;
    // The packet stores its length minus one, so the 16-bit field reaches 65536.
    const size_t length = static_cast<size_t>(readLe16(h + 2)) + 1;
    type = h[0];
    // The four header bytes are already read; a shorter length would make `length - 4` below wrap
    // round.
    if (type > 2 || length < 4 || at + length > end) {
        fault = type > 2 ? "it holds a packet of unknown type " + number(type)
                         : "a packet runs past the end of its section";
        return false;
    }
    // The vector is reused from packet to packet and takes exactly this packet's size, which
    // walkPackets and nextE57Points add to their position to find the next one.
    packet.resize(length);
    memcpy(packet.data(), h, 4);
    return readE57Logical(file, at + 4, length - 4, packet.data() + 4, fault);
}

// A data packet's bytestream lengths, checked against the packet and the
// prototype. `count` 0: a packet that carries nothing.
bool dataPacketStreams(const std::vector<uint8_t> &packet, size_t fields, size_t &count,
                       size_t &headerBytes, std::string &fault) {
    if (packet.size() < 6) {
        fault = "a data packet is too short for its header";
        return false;
    }
    count = readLe16(packet.data() + 4);
    // Six fixed bytes, then a 16-bit length per bytestream: three streams make a header of 12
    // bytes, and the streams follow in prototype order.
    headerBytes = 6 + 2 * count;
    if (count != 0 && count != fields) {
        fault = "its data packets carry " + number(count) +
                " bytestreams where its prototype has " + number(fields) + " fields";
        return false;
    }
    size_t total = headerBytes;
    // The total starts at the header's size, so when the table of lengths itself does not fit in
    // the packet the loop reads none of it and the test below refuses the packet.
    for (size_t i = 0; i < count && total <= packet.size(); ++i)
        total += readLe16(packet.data() + 6 + 2 * i);
    if (total > packet.size()) {
        fault = "a data packet's bytestreams run past the packet's end";
        return false;
    }
    return true;
}

// Records that `bits` of each stream hold whole; UINT64_MAX when no field takes a bit.
uint64_t wholeRecords(const E57Scan &scan, const std::vector<uint64_t> &bits) {
    // The scarcest stream decides: 96 bits of a 32-bit field and 40 bits of a 10-bit field hold
    // min(3, 4) = 3 records. Fields of no bits set no limit.
    uint64_t whole = UINT64_MAX;
    for (size_t i = 0; i < scan.fields.size(); ++i)
        if (scan.fields[i].bits > 0)
            whole = std::min(whole, bits[i] / scan.fields[i].bits);
    return whole;
}

// Walks the scan's packets as a reader would, proving that its bytestreams
// hold its records and never run further apart than kE57MaxBufferedBytes.
bool walkPackets(E57File &file, const E57Scan &scan, std::string &fault) {
    if (scan.records == 0)
        return true;
    // Asked with empty streams, wholeRecords gives UINT64_MAX only when no field takes a bit. Any
    // recordCount would then pass the loop below without a byte of data behind it.
    if (wholeRecords(scan, std::vector<uint64_t>(scan.fields.size(), 0)) == UINT64_MAX) {
        fault = "its prototype stores no bit of a record, so nothing bounds its recordCount " +
                number(scan.records);
        return false;
    }
    std::vector<uint64_t> bits(scan.fields.size(), 0);
    std::vector<uint8_t> packet;
    uint64_t at = scan.dataLogical;
    // Stops at the packet that completes the last record; what follows in the section is not read.
    // Each packet is at least 4 bytes long, so the walk moves forward and ends.
    while (wholeRecords(scan, bits) < scan.records) {
        int type;
        if (at >= scan.sectionEndLogical) {
            fault = "its recordCount says " + number(scan.records) +
                    " records where its data holds " + number(wholeRecords(scan, bits));
            return false;
        }
        if (!readPacket(file, at, scan.sectionEndLogical, packet, type, fault))
            return false;
        at += packet.size();
        // Index and empty packets carry no records and are stepped over, as in nextE57Points.
        if (type != 1)
            continue;
        size_t count, header;
        if (!dataPacketStreams(packet, scan.fields.size(), count, header, fault))
            return false;
        for (size_t i = 0; i < count; ++i)
            bits[i] += 8 * static_cast<uint64_t>(readLe16(packet.data() + 6 + 2 * i));
        // Capped at the record count, so that surplus bits after the last record count as running
        // ahead. What a stream holds beyond the whole records is what nextE57Points must keep in
        // memory while it waits for the slower streams, hence the limit.
        const uint64_t whole = std::min(wholeRecords(scan, bits), scan.records);
        for (size_t i = 0; i < scan.fields.size(); ++i)
            if ((bits[i] - whole * scan.fields[i].bits) / 8 > kE57MaxBufferedBytes) {
                fault = "its bytestream " + scan.fields[i].name + " runs more than " +
                        number(kE57MaxBufferedBytes) + " bytes ahead of the others";
                return false;
            }
    }
    return true;
}

bool readScan(E57File &file, const pugi::xml_node &node, E57Scan &scan, std::string &fault) {
    scan.name = node.child("name").text().get();
    scan.guid = node.child("guid").text().get();
    const pugi::xml_node pose = node.child("pose");
    if (pose) {
        const pugi::xml_node r = pose.child("rotation"), t = pose.child("translation");
        E57Pose &p = scan.pose;
        // With no rotation element w falls back to 1, the identity. When the element is there but
        // lacks w, w is 0 like the other parts.
        if (!elementNumber(r.child("w"), r ? 0 : 1, p.w) || !elementNumber(r.child("x"), 0, p.x) ||
            !elementNumber(r.child("y"), 0, p.y) || !elementNumber(r.child("z"), 0, p.z) ||
            !elementNumber(t.child("x"), 0, p.tx) || !elementNumber(t.child("y"), 0, p.ty) ||
            !elementNumber(t.child("z"), 0, p.tz)) {
            fault = "its pose holds a value that is not a number";
            return false;
        }
        const double norm = sqrt(p.w * p.w + p.x * p.x + p.y * p.y + p.z * p.z);
        // Written as a negated comparison so that a NaN norm fails too. A norm near 0 has no
        // direction to normalise.
        if (!(norm > 1e-9) || !std::isfinite(norm) || !std::isfinite(p.tx) ||
            !std::isfinite(p.ty) || !std::isfinite(p.tz)) {
            fault = "its pose is no rotation quaternion and translation";
            return false;
        }
        p.w /= norm;
        p.x /= norm;
        p.y /= norm;
        p.z /= norm;
    }
    const pugi::xml_node points = node.child("points");
    if (!points || strcmp(points.attribute("type").value(), "CompressedVector") != 0) {
        fault = "it has no points";
        return false;
    }
    uint64_t physical;
    if (!parseUnsigned(points.attribute("fileOffset").value(), physical) ||
        !parseUnsigned(points.attribute("recordCount").value(), scan.records)) {
        fault = "its points have no fileOffset and recordCount";
        return false;
    }
    // The order of these elements is the order of the bytestreams in a data packet, so fields must
    // be kept as they come, those without a known role included.
    for (const pugi::xml_node &child : points.child("prototype").children()) {
        if (child.type() != pugi::node_element)
            continue;
        E57Field field;
        if (!readField(child, field, fault))
            return false;
        scan.fields.push_back(field);
    }
    for (const pugi::xml_node &codec : points.child("codecs").children()) {
        if (codec.type() != pugi::node_element)
            continue;
        // An empty or missing codecs list passes and is read as bit-packed.
        if (!codec.child("bitPackCodec")) {
            fault = "its points name a codec other than the bitPackCodec";
            return false;
        }
    }
    // One slot per role: the twelve that roleOf names, and Other. A new role needs more room here
    // and in `at` of nextE57Points.
    bool has[13] = {};
    for (const E57Field &f : scan.fields)
        has[static_cast<int>(f.role)] = true;
    const auto all = [&](E57Role a, E57Role b, E57Role c) {
        return has[static_cast<int>(a)] && has[static_cast<int>(b)] && has[static_cast<int>(c)];
    };
    // Cartesian coordinates win when a prototype has both kinds; the spherical ones are then
    // decoded but not used for the point.
    if (!all(E57Role::CartesianX, E57Role::CartesianY, E57Role::CartesianZ)) {
        if (!all(E57Role::SphericalRange, E57Role::SphericalAzimuth, E57Role::SphericalElevation)) {
            fault = "its prototype has neither cartesianX, Y and Z nor sphericalRange, Azimuth and "
                    "Elevation";
            return false;
        }
        scan.spherical = true;
    }
    scan.hasIntensity = has[static_cast<int>(E57Role::Intensity)];
    scan.hasColour = all(E57Role::ColorRed, E57Role::ColorGreen, E57Role::ColorBlue);
    // A packet counts its bytestreams in 16 bits.
    if (scan.fields.size() > 65535) {
        fault = "its prototype has more fields than a packet can carry";
        return false;
    }
    // The order matters: readSection sets the section bounds and the data start that walkPackets
    // runs on.
    return readSection(file, scan, physical, fault) && walkPackets(file, scan, fault);
}

} // namespace

bool openE57(FILE *in, E57File &file, std::string &fault) {
    // Clears what an earlier file left behind. The stream is kept in `file` for later page reads
    // and is not closed here, so it must stay open as long as points are read.
    file = E57File{};
    file.in = in;
    if (fseeko(in, 0, SEEK_END) != 0) {
        fault = "it cannot be sized";
        return false;
    }
    const off_t size = ftello(in);
    file.length = size < 0 ? 0 : static_cast<uint64_t>(size);
    if (file.length == 0) {
        fault = "it is empty (0 bytes)";
        return false;
    }
    if (file.length % kE57PageSize != 0) {
        fault = "its length " + number(file.length) + " is not a whole number of 1024-byte pages";
        return false;
    }
    // Every page once, before anything is taken from any of them.
    for (uint64_t page = 0; page < file.length / kE57PageSize; page += kBlockPages)
        if (!loadBlock(file, page, fault))
            return false;
    uint8_t h[kE57HeaderSize];
    if (!readE57Logical(file, 0, sizeof h, h, fault))
        return false;
    E57FileHeader &header = file.header;
    header.versionMajor = readLe32(h + 8);
    header.versionMinor = readLe32(h + 12);
    header.physicalLength = readLe64(h + 16);
    header.xmlPhysicalOffset = readLe64(h + 24);
    header.xmlLogicalLength = readLe64(h + 32);
    header.pageSize = readLe64(h + 40);
    if (memcmp(h, "ASTM-E57", 8) != 0) {
        fault = "it does not start with ASTM-E57";
        return false;
    }
    if (header.versionMajor != 1) {
        fault = "it is of format version " + number(header.versionMajor) + "." +
                number(header.versionMinor) + ", not 1";
        return false;
    }
    if (header.pageSize != kE57PageSize) {
        fault = "its page size is " + number(header.pageSize) + ", not 1024";
        return false;
    }
    if (header.physicalLength != file.length) {
        fault = "its header gives a length of " + number(header.physicalLength) +
                " bytes where the file has " + number(file.length);
        return false;
    }
    uint64_t xml;
    const uint64_t fileLogical = file.length / kE57PageSize * kE57PagePayload;
    // The offset is tested first, so the subtraction cannot go below 0. The length is then
    // compared with what remains, which avoids a sum that could wrap round.
    if (!e57LogicalOffset(header.xmlPhysicalOffset, xml) || xml > fileLogical ||
        header.xmlLogicalLength > fileLogical - xml) {
        fault = "its XML section (byte " + number(header.xmlPhysicalOffset) + ", " +
                number(header.xmlLogicalLength) + " bytes) lies beyond the end of the file";
        return false;
    }
    // Checked before the buffer is allocated, since the length comes from the file.
    if (header.xmlLogicalLength > kE57MaxXmlBytes) {
        fault = "its XML section of " + number(header.xmlLogicalLength) + " bytes is too large";
        return false;
    }
    std::vector<uint8_t> text(static_cast<size_t>(header.xmlLogicalLength));
    if (!readE57Logical(file, xml, text.size(), text.data(), fault))
        return false;
    pugi::xml_document doc;
    // load_buffer works on its own copy, so `text` is left as it was.
    const pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
    if (!parsed) {
        fault = std::string("its XML section cannot be read (") + parsed.description() +
                " at byte " + number(static_cast<uint64_t>(parsed.offset)) + ")";
        return false;
    }
    const pugi::xml_node root = doc.child("e57Root");
    if (!root) {
        fault = "its XML section has no e57Root";
        return false;
    }
    file.coordinateMetadata = root.child("coordinateMetadata").text().get();
    // Counts elements only, starting from 1, so a fault names the scan by its place in data3D.
    size_t index = 0;
    for (const pugi::xml_node &node : root.child("data3D").children()) {
        if (node.type() != pugi::node_element)
            continue;
        ++index;
        E57Scan scan;
        std::string why;
        // One bad scan refuses the whole file, though the scans before it stay in file.scans.
        if (!readScan(file, node, scan, why)) {
            fault = "scan " + number(index) + ": " + why;
            return false;
        }
        file.scans.push_back(std::move(scan));
    }
    return true;
}

// --- Points ---

void startE57Points(E57File &file, size_t scan, E57PointReader &reader) {
    // `scan` must be a valid index into file.scans. The reader keeps pointers to the file and to
    // that scan, so both must stay where they are until reading ends.
    reader = E57PointReader{};
    reader.file = &file;
    reader.scan = &file.scans[scan];
    reader.next = reader.scan->dataLogical;
    reader.streams.resize(reader.scan->fields.size());
}

namespace {

// Bytes kept after a stream's data so that any value is read with one
// unaligned load and one more byte.
constexpr size_t kStreamSlack = 16;

// A stream that has received nothing has no slack either; the test keeps the subtraction from
// wrapping round.
size_t streamBytes(const E57PointReader::Stream &s) {
    return s.bytes.size() < kStreamSlack ? 0 : s.bytes.size() - kStreamSlack;
}

// Values are packed from the lowest bit up. Position 13 with width 5 loads from byte 1, drops 5
// bits and keeps the next 5. The load may reach beyond the value, which the slack allows for.
inline uint64_t takeBits(const uint8_t *bytes, uint64_t pos, unsigned width) {
    const uint8_t *p = bytes + (pos >> 3);
    const unsigned shift = static_cast<unsigned>(pos & 7);
    uint64_t lo;
    memcpy(&lo, p, 8);
    uint64_t v = lo >> shift;
    // After a shift of 7 the load holds only 57 bits, so a 64-bit value takes its top 7 from the
    // ninth byte.
    if (shift + width > 64)
        v |= static_cast<uint64_t>(p[8]) << (64 - shift);
    // Shifting by 64 is undefined, so the full width skips the mask.
    return width == 64 ? v : v & ((uint64_t{1} << width) - 1);
}

// Decodes `n` values of `field` from `s` into `out`.
void decodeField(const E57Field &field, E57PointReader::Stream &s, size_t n, double *out) {
    // Does no bounds check: the caller must have made sure that the stream holds `n` more values.
    // bitPos moves past them, ready for the next batch.
    const uint8_t *b = s.bytes.data();
    switch (field.encoding) {
    case E57Encoding::Float:
        for (size_t i = 0; i < n; ++i, s.bitPos += 32) {
            const uint32_t raw = static_cast<uint32_t>(takeBits(b, s.bitPos, 32));
            float f;
            memcpy(&f, &raw, 4);
            out[i] = f;
        }
        break;
    case E57Encoding::Double:
        for (size_t i = 0; i < n; ++i, s.bitPos += 64) {
            const uint64_t raw = takeBits(b, s.bitPos, 64);
            memcpy(&out[i], &raw, 8);
        }
        break;
    case E57Encoding::Integer:
    case E57Encoding::ScaledInteger: {
        const double scale = field.encoding == E57Encoding::Integer ? 1.0 : field.scale;
        const double offset = field.encoding == E57Encoding::Integer ? 0.0 : field.offset;
        for (size_t i = 0; i < n; ++i, s.bitPos += field.bits) {
            // A field of no bits is constant and gives its minimum each time, without touching the
            // stream.
            const uint64_t raw = field.bits == 0 ? 0 : takeBits(b, s.bitPos, field.bits);
            // Added as unsigned numbers, because the distance from a very low minimum may not fit
            // in int64_t: -5 plus a raw 15 gives 10.
            const int64_t value = static_cast<int64_t>(static_cast<uint64_t>(field.minimum) + raw);
            out[i] = static_cast<double>(value) * scale + offset;
        }
        break;
    }
    }
}

// Appends a packet's bytestreams, dropping the bytes already decoded.
void appendStreams(E57PointReader &r, const std::vector<uint8_t> &packet, size_t count) {
    // The packet must have passed dataPacketStreams, since the lengths are used here unchecked.
    size_t at = 6 + 2 * count;
    for (size_t i = 0; i < count; ++i) {
        const size_t length = readLe16(packet.data() + 6 + 2 * i);
        E57PointReader::Stream &s = r.streams[i];
        size_t have = streamBytes(s);
        // Only whole bytes are dropped: at bit position 21 two bytes go and the position becomes
        // 5, inside the byte now first.
        const size_t used = static_cast<size_t>(s.bitPos >> 3);
        if (used > 0) {
            memmove(s.bytes.data(), s.bytes.data() + used, have - used);
            have -= used;
            s.bitPos &= 7;
        }
        // `have` leaves out the old slack, so the new bytes overwrite it and join the data
        // directly; fresh zeros then follow them.
        s.bytes.resize(have + length + kStreamSlack);
        memcpy(s.bytes.data() + have, packet.data() + at, length);
        memset(s.bytes.data() + have + length, 0, kStreamSlack);
        at += length;
    }
}

} // namespace

// Decodes one batch per call; call it until `done`, which is already true with the last batch.
// `out` can be empty while `done` is false, when every record of a batch was dropped. Points stay
// in the scan's own frame: the pose is not applied here.
bool nextE57Points(E57PointReader &r, std::vector<E57Point> &out, bool &done, std::string &fault) {
    out.clear();
    const E57Scan &scan = *r.scan;
    done = r.decoded >= scan.records;
    if (done)
        return true;
    const size_t fields = scan.fields.size();
    uint64_t ready = 0;
    // Reads packets until every stream holds at least one whole record. Streams may advance
    // unevenly, so a packet can arrive without completing one.
    for (;;) {
        ready = UINT64_MAX;
        for (size_t i = 0; i < fields; ++i)
            if (scan.fields[i].bits > 0)
                ready = std::min(ready, (8 * static_cast<uint64_t>(streamBytes(r.streams[i])) -
                                         r.streams[i].bitPos) /
                                            scan.fields[i].bits);
        // Bits left over after the last record are never decoded as another one.
        ready = std::min(ready, scan.records - r.decoded);
        if (ready > 0)
            break;
        int type;
        if (r.next >= scan.sectionEndLogical) {
            fault = "its points section ends before its last record";
            return false;
        }
        if (!readPacket(*r.file, r.next, scan.sectionEndLogical, r.packet, type, fault))
            return false;
        r.next += r.packet.size();
        size_t count, header;
        if (type == 1) {
            if (!dataPacketStreams(r.packet, fields, count, header, fault))
                return false;
            appendStreams(r, r.packet, count);
        }
    }
    // A batch of at most a million values, however many fields the prototype has.
    const uint64_t most = std::max<uint64_t>(1, (uint64_t{1} << 20) / std::max<size_t>(1, fields));
    // With 4 fields the limit is 65536 records; with 32 it is 1048576 / 32 = 32768. Records beyond
    // it stay in the streams for the next call.
    const size_t n =
        static_cast<size_t>(std::min<uint64_t>(ready, std::min<uint64_t>(most, 65536)));
    // Stored field by field: the values of field i start at i * n. Fields that no point uses are
    // decoded too, which keeps their streams in step with the others.
    std::vector<double> columns(n * fields);
    for (size_t i = 0; i < fields; ++i)
        decodeField(scan.fields[i], r.streams[i], n, columns.data() + i * n);
    int at[13];
    for (int &a : at)
        a = -1;
    // When several fields share a role, the first one counts.
    for (size_t i = 0; i < fields; ++i)
        if (at[static_cast<int>(scan.fields[i].role)] < 0)
            at[static_cast<int>(scan.fields[i].role)] = static_cast<int>(i);
    const auto column = [&](E57Role role) {
        const int i = at[static_cast<int>(role)];
        return i < 0 ? nullptr : columns.data() + static_cast<size_t>(i) * n;
    };
    const double *a = column(scan.spherical ? E57Role::SphericalRange : E57Role::CartesianX);
    const double *b = column(scan.spherical ? E57Role::SphericalAzimuth : E57Role::CartesianY);
    const double *c = column(scan.spherical ? E57Role::SphericalElevation : E57Role::CartesianZ);
    const double *state =
        column(scan.spherical ? E57Role::SphericalInvalidState : E57Role::CartesianInvalidState);
    const double *intensity = column(E57Role::Intensity);
    const double *red = column(E57Role::ColorRed), *green = column(E57Role::ColorGreen),
                 *blue = column(E57Role::ColorBlue);
    // A missing channel gives 0. The order of the arguments matters: std::min returns its first
    // for a NaN, so the cast never meets a value outside 0 to 65535.
    const auto colour = [](const double *v, size_t i) {
        return v ? static_cast<uint16_t>(std::max(0.0, std::min(65535.0, v[i]))) : uint16_t{0};
    };
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        E57Point p;
        // Any state other than 0 drops the whole record, which is counted in `invalid` and leaves
        // no gap in `out`.
        if (state && state[i] != 0) {
            ++r.invalid;
            continue;
        }
        if (scan.spherical) {
            // Elevation is measured from the xy plane and azimuth from the x axis, both in
            // radians: range 2 at elevation pi / 2 lies at z = 2 on the z axis.
            const double ce = cos(c[i]);
            p.xyz[0] = a[i] * ce * cos(b[i]);
            p.xyz[1] = a[i] * ce * sin(b[i]);
            p.xyz[2] = a[i] * sin(c[i]);
        } else {
            p.xyz[0] = a[i];
            p.xyz[1] = b[i];
            p.xyz[2] = c[i];
        }
        // Float fields can hold NaN or infinity even where no state field marks the record.
        if (!std::isfinite(p.xyz[0]) || !std::isfinite(p.xyz[1]) || !std::isfinite(p.xyz[2])) {
            ++r.invalid;
            continue;
        }
        p.intensity = intensity ? static_cast<float>(intensity[i]) : 0.0f;
        p.rgb[0] = colour(red, i);
        p.rgb[1] = colour(green, i);
        p.rgb[2] = colour(blue, i);
        out.push_back(p);
    }
    // Counts the dropped records as well, because recordCount does; counting only the points in
    // `out` would make the reader look for records that do not exist.
    r.decoded += n;
    done = r.decoded >= scan.records;
    return true;
}

} // namespace pointfiles
