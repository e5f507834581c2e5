/*
 * Writes E57 files front to back, one scan at a time, through a seekable stdio stream. A scan
 * becomes a set of columns, each a finished bytestream, which appendSection slices into data
 * packets; appendPayload then cuts the result into checksummed pages. The XML tree grows in memory
 * alongside, because it records each section's offset, and goes out after the last section. The
 * file header can be filled only then, so page 0 is kept and written twice. Call startE57, then
 * addE57Scan for each scan, then finishE57; a failed write sticks in PageOut and shows in the
 * later results.
 */
#include "pointfiles/e57_write.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <pugixml.hpp>

namespace pointfiles {

namespace {

// A data packet is at most 64 KiB; this leaves room for its header.
constexpr size_t kPacketBudget = 65536 - 64;

// Appends the low `bytes` bytes of `v`, least significant first: 0x1234 in 2 bytes becomes 34 12.
// Higher bits are dropped, so the caller picks a width that holds the value.
void putLe(std::string &out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// Overwrites bytes already in `out`, for lengths known only once what follows them is built; the
// range must lie within the string.
void setLe(std::string &out, size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// One field as written: its prototype entry and its whole bytestream.
struct Column {
    std::string name;
    E57Encoding encoding;
    int64_t minimum = 0, maximum = 0;
    double scale = 1, offset = 0;
    unsigned bits = 64;
    std::string stream; // the whole bitstream, LSB first, padded to 8 bytes
};

// Packs `values` of `bits` each into a continuous little-endian bitstream.
std::string packBits(const std::vector<uint64_t> &values, unsigned bits) {
    std::string out;
    if (bits == 0)
        return out;
    // Whole 64-bit words, zeroed so that the OR below can build a byte piecemeal. Two 3-bit values
    // take (6 + 63) / 64 * 8 = 8 bytes, and 5 then 6 give a first byte of 5 | 6 << 3 = 53.
    out.assign((values.size() * bits + 63) / 64 * 8, '\0');
    uint64_t pos = 0;
    for (uint64_t v : values) {
        for (unsigned done = 0; done < bits;) {
            const size_t byte = static_cast<size_t>(pos >> 3);
            const unsigned shift = static_cast<unsigned>(pos & 7);
            // A step stops at the end of the output byte or of the value, so the shifted part fits
            // its byte. A 12-bit value starting at bit 6 goes out as 2, 8 and 2 bits.
            const unsigned take = std::min(8 - shift, bits - done);
            const uint64_t part = (v >> done) & ((1u << take) - 1);
            out[byte] = static_cast<char>(static_cast<uint8_t>(out[byte]) | part << shift);
            done += take;
            pos += take;
        }
    }
    return out;
}

// Bits needed for stored values of 0 to maximum - minimum: -5 to 10 gives a range of 15 and 4
// bits. A range of 0 is handled apart because __builtin_clzll is undefined for 0; such a column
// has no bits, and its value is its minimum.
unsigned bitsFor(int64_t minimum, int64_t maximum) {
    const uint64_t range = static_cast<uint64_t>(maximum) - static_cast<uint64_t>(minimum);
    return range == 0 ? 0 : 64 - static_cast<unsigned>(__builtin_clzll(range));
}

// The point count comes from xyz alone, so a non-empty invalidState or intensity must hold n
// entries and rgb 3n; they are indexed without a check. An empty one leaves its columns out.
std::vector<Column> columnsOf(const E57WriteScan &scan) {
    std::vector<Column> columns;
    const size_t n = scan.xyz.size() / 3;
    static const char *const cartesian[3] = {"cartesianX", "cartesianY", "cartesianZ"};
    static const char *const spherical[3] = {"sphericalRange", "sphericalAzimuth",
                                             "sphericalElevation"};
    for (int a = 0; a < 3; ++a) {
        Column c;
        c.name = scan.spherical ? spherical[a] : cartesian[a];
        if (scan.scale > 0) {
            c.encoding = E57Encoding::ScaledInteger;
            c.scale = scan.scale;
            // The offset stays 0, so raw is the coordinate over the scale, rounded to nearest:
            // 1.234 at a scale of 0.001 is 1234. The quotient must be finite and fit int64_t, or
            // llround's result is unspecified.
            std::vector<int64_t> raw(n);
            for (size_t i = 0; i < n; ++i)
                raw[i] = static_cast<int64_t>(std::llround(scan.xyz[3 * i + a] / scan.scale));
            // An empty scan has no element to dereference, hence the 0.
            c.minimum = n ? *std::min_element(raw.begin(), raw.end()) : 0;
            c.maximum = n ? *std::max_element(raw.begin(), raw.end()) : 0;
            c.bits = bitsFor(c.minimum, c.maximum);
            // Stored values are distances from the minimum: with a minimum of -5, a raw 3 is
            // stored as 8. Unsigned arithmetic gives the right difference even where a signed one
            // would overflow.
            std::vector<uint64_t> stored(n);
            for (size_t i = 0; i < n; ++i)
                stored[i] = static_cast<uint64_t>(raw[i]) - static_cast<uint64_t>(c.minimum);
            c.stream = packBits(stored, c.bits);
        } else if (scan.singlePrecision) {
            c.encoding = E57Encoding::Float;
            c.bits = 32;
            c.stream.resize(n * 4);
            for (size_t i = 0; i < n; ++i) {
                const float f = static_cast<float>(scan.xyz[3 * i + a]);
                memcpy(&c.stream[4 * i], &f, 4);
            }
        } else {
            c.encoding = E57Encoding::Double;
            c.stream.resize(n * 8);
            for (size_t i = 0; i < n; ++i)
                memcpy(&c.stream[8 * i], &scan.xyz[3 * i + a], 8);
        }
        columns.push_back(std::move(c));
    }
    if (!scan.invalidState.empty()) {
        Column c;
        c.name = scan.spherical ? "sphericalInvalidState" : "cartesianInvalidState";
        c.encoding = E57Encoding::Integer;
        c.minimum = 0;
        c.maximum = 2;
        c.bits = 2;
        // Two bits could carry a 3, which the declared maximum excludes, so larger states are
        // capped at 2.
        std::vector<uint64_t> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = std::min<uint8_t>(scan.invalidState[i], 2);
        c.stream = packBits(v, 2);
        columns.push_back(std::move(c));
    }
    if (!scan.intensity.empty()) {
        Column c;
        c.name = "intensity";
        c.encoding = E57Encoding::Float;
        c.bits = 32;
        c.stream.resize(n * 4);
        for (size_t i = 0; i < n; ++i)
            memcpy(&c.stream[4 * i], &scan.intensity[i], 4);
        columns.push_back(std::move(c));
    }
    if (!scan.rgb.empty()) {
        static const char *const colours[3] = {"colorRed", "colorGreen", "colorBlue"};
        for (int k = 0; k < 3; ++k) {
            Column c;
            c.name = colours[k];
            c.encoding = E57Encoding::Integer;
            c.minimum = 0;
            c.maximum = 255;
            c.bits = 8;
            // Clamped, not rescaled: 300 is stored as 255.
            std::vector<uint64_t> v(n);
            for (size_t i = 0; i < n; ++i)
                v[i] = std::min<uint16_t>(scan.rgb[3 * i + k], 255);
            c.stream = packBits(v, 8);
            columns.push_back(std::move(c));
        }
    }
    return columns;
}

// The byte where packet `j` of `k` records each starts in a column's
// stream: on an 8-byte boundary, so a reader of whole words finds whole words.
size_t chunkStart(const Column &c, uint64_t records) {
    // Dividing before multiplying drops the part word: 100 records of 12 bits are 1200 bits, or 18
    // whole words, so the next chunk starts at byte 144.
    return static_cast<size_t>(records * c.bits / 64 * 8);
}

// Appends the compressedVector section of `columns` (`n` records) to `buf`,
// which starts at logical offset `base` of the file; returns the section's
// physical offset.
uint64_t appendSection(std::string &buf, uint64_t base, const std::vector<Column> &columns,
                       uint64_t n) {
    // Alignment follows the logical offset in the file, not the position in `buf`. This padding
    // precedes the section and is not part of its length.
    while ((base + buf.size()) % 8 != 0)
        buf.push_back('\0');
    const size_t start = buf.size();
    putLe(buf, 1, 1);
    putLe(buf, 0, 7);
    putLe(buf, 0, 8);                                    // section length, set below
    putLe(buf, e57PhysicalOffset(base + start + 32), 8); // the first data packet follows
    putLe(buf, 0, 8);                                    // no index packet
    unsigned bitsPerRecord = 0;
    for (const Column &c : columns)
        bitsPerRecord += c.bits;
    // Sets aside 16 bytes per column, for its 2-byte length and the word rounding of its chunk.
    // Three double columns make 192 bits a record, so (65472 - 48) * 8 / 192 = 2726 records. The
    // inner max avoids a division by zero when all columns are constant; the outer one keeps the
    // loop advancing.
    const uint64_t perPacket = std::max<uint64_t>(1, (kPacketBudget - 16 * columns.size()) * 8 /
                                                         std::max(1u, bitsPerRecord));
    uint64_t done = 0;
    // Runs once even for an empty scan, so that the data offset in the section header still points
    // at a packet, one with no bytestreams.
    do {
        const uint64_t next = std::min(n, done + perPacket);
        const size_t at = buf.size();
        putLe(buf, 1, 1);
        putLe(buf, 0, 1);
        putLe(buf, 0, 2); // length less 1, set below
        putLe(buf, n == 0 ? 0 : columns.size(), 2);
        std::vector<std::pair<size_t, size_t>> chunks;
        for (size_t i = 0; n > 0 && i < columns.size(); ++i) {
            const Column &c = columns[i];
            // Neighbouring packets share the same cut, so chunks join without gap or overlap. With
            // 12-bit values and 100 records a packet, the first chunk holds 96 values and the
            // other 4 come with the next packet. The last packet takes the rest of the stream.
            const size_t from = chunkStart(c, done);
            const size_t to = next == n ? c.stream.size() : chunkStart(c, next);
            chunks.emplace_back(from, to);
            putLe(buf, to - from, 2);
        }
        for (size_t i = 0; i < chunks.size(); ++i)
            buf.append(columns[i].stream, chunks[i].first, chunks[i].second - chunks[i].first);
        while ((buf.size() - at) % 4 != 0)
            buf.push_back('\0');
        // Storing one less lets a length of 65536 fit 16 bits. The padding counts: an empty scan's
        // packet is 6 bytes, padded to 8, and stores 7.
        setLe(buf, at + 2, buf.size() - at - 1, 2);
        done = next;
    } while (done < n);
    // Counts the 32-byte section header and the packets in payload bytes, without page checksums.
    setLe(buf, start + 8, buf.size() - start, 8);
    return e57PhysicalOffset(base + start);
}

void numberChild(pugi::xml_node parent, const char *name, double v) {
    pugi::xml_node node = parent.append_child(name);
    node.append_attribute("type") = "Float";
    node.text().set(v);
}
void integerChild(pugi::xml_node parent, const char *name, int64_t v) {
    pugi::xml_node node = parent.append_child(name);
    node.append_attribute("type") = "Integer";
    node.text().set(static_cast<long long>(v));
}
// CDATA lets characters such as < and & stand unescaped. The value is passed as a C string, so it
// ends at its first NUL byte.
void stringChild(pugi::xml_node parent, const char *name, const std::string &v) {
    pugi::xml_node node = parent.append_child(name);
    node.append_attribute("type") = "String";
    node.append_child(pugi::node_cdata).set_value(v.c_str());
}

// pugixml delivers its output in pieces; they are gathered because finishE57 needs the length of
// the text for the header.
struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void *data, size_t size) override {
        text.append(static_cast<const char *>(data), size);
    }
};

} // namespace

// Equal content gives an equal identifier. Two 64-bit hashes run side by side, with different
// start values and an extra added constant in `b`, and all 128 bits are printed: `a` as 8, 4 and 4
// hex digits, `b` as 4 and 12.
std::string e57GuidOf(const std::string &content) {
    uint64_t a = 0xcbf29ce484222325ull, b = 0x84222325cbf29ce4ull;
    // Unsigned, because a negative char would be sign-extended into the upper bits and make the
    // result depend on the platform.
    for (unsigned char c : content) {
        a = (a ^ c) * 0x100000001b3ull;
        b = (b ^ c) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull;
    }
    char text[48];
    snprintf(text, sizeof text, "{%08x-%04x-%04x-%04x-%012llx}", static_cast<unsigned>(a >> 32),
             static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
             static_cast<unsigned>(b >> 48),
             static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
    return text;
}

namespace {

// The pages of the payload: checksums appended as each page fills.
struct PageOut {
    FILE *out = nullptr;
    uint64_t logical = 0;  // payload bytes handed in
    std::string pending;   // of the page being filled
    std::string firstPage; // page 0's payload, rewritten with the header at the end
    // Once false it stays false, and writePage then writes nothing more.
    bool ok = true;
};

// Writes at the stream's current position and leaves `logical` alone, which lets finishE57 reuse
// it for page 0. `payload` must hold a full 1020 bytes.
void writePage(PageOut &p, const char *payload) {
    const uint32_t crc = crc32c(payload, kE57PagePayload);
    const uint8_t sum[4] = {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                            static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
    p.ok = p.ok && fwrite(payload, 1, kE57PagePayload, p.out) == kE57PagePayload &&
           fwrite(sum, 1, 4, p.out) == 4;
}

// Keeps an unfilled rest in `pending`. With 1000 bytes pending, 50 more are taken as 20, which
// complete the page, and 30, which wait for the next.
void appendPayload(PageOut &p, const std::string &bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t take = std::min(bytes.size() - at, kE57PagePayload - p.pending.size());
        p.pending.append(bytes, at, take);
        at += take;
        p.logical += take;
        if (p.pending.size() == kE57PagePayload) {
            // `logical` equals one page's payload only when page 0 fills, so the copy is made
            // once.
            if (p.logical == kE57PagePayload)
                p.firstPage = p.pending;
            writePage(p, p.pending.data());
            p.pending.clear();
        }
    }
}

} // namespace

// The state between startE57 and finishE57. The nodes are handles into `doc` and live no longer
// than it does.
struct E57WriterXml {
    pugi::xml_document doc;
    pugi::xml_node root, guid, data3D;
    PageOut pages;
};

// Defined where E57WriterXml is complete, as a unique_ptr to it needs for deleting it.
E57Writer::E57Writer() = default;
E57Writer::~E57Writer() = default;

// `out` must be seekable and stand at offset 0, since finishE57 seeks back there. It stays the
// caller's to close.
void startE57(E57Writer &w, FILE *out, const std::string &wkt) {
    w.xml = std::make_unique<E57WriterXml>();
    E57WriterXml &x = *w.xml;
    x.pages.out = out;
    appendPayload(x.pages, std::string(kE57HeaderSize, '\0')); // filled in at the end
    x.root = x.doc.append_child("e57Root");
    x.root.append_attribute("type") = "Structure";
    x.root.append_attribute("xmlns") = "http://www.astm.org/COMMIT/E57/2010-e57-v1.0";
    stringChild(x.root, "formatName", "ASTM E57 3D Imaging Data File");
    // Created now to hold its place among the root's children; finishE57 adds the text.
    x.guid = x.root.append_child("guid");
    x.guid.append_attribute("type") = "String";
    integerChild(x.root, "versionMajor", 1);
    integerChild(x.root, "versionMinor", 0);
    if (!wkt.empty())
        stringChild(x.root, "coordinateMetadata", wkt);
    x.data3D = x.root.append_child("data3D");
    x.data3D.append_attribute("type") = "Vector";
    x.data3D.append_attribute("allowHeterogeneousChildren") = "1";
}

// The section is built whole in memory, because its lengths are patched in afterwards. True means
// that no write has failed so far; the last bytes may still wait in `pending`.
bool addE57Scan(E57Writer &w, const E57WriteScan &scan) {
    E57WriterXml &x = *w.xml;
    const std::vector<Column> columns = columnsOf(scan);
    std::string section;
    // The offsets inside the section assume it starts at the current `logical`, so nothing may be
    // appended to the pages before the section itself.
    const uint64_t physical = appendSection(section, x.pages.logical, columns, scan.xyz.size() / 3);
    appendPayload(x.pages, section);
    pugi::xml_node s = x.data3D.append_child("vectorChild");
    s.append_attribute("type") = "Structure";
    stringChild(s, "guid", scan.guid);
    if (!scan.name.empty())
        stringChild(s, "name", scan.name);
    pugi::xml_node pose = s.append_child("pose");
    pose.append_attribute("type") = "Structure";
    pugi::xml_node rotation = pose.append_child("rotation");
    rotation.append_attribute("type") = "Structure";
    numberChild(rotation, "w", scan.pose.w);
    numberChild(rotation, "x", scan.pose.x);
    numberChild(rotation, "y", scan.pose.y);
    numberChild(rotation, "z", scan.pose.z);
    pugi::xml_node translation = pose.append_child("translation");
    translation.append_attribute("type") = "Structure";
    numberChild(translation, "x", scan.pose.tx);
    numberChild(translation, "y", scan.pose.ty);
    numberChild(translation, "z", scan.pose.tz);
    pugi::xml_node points = s.append_child("points");
    points.append_attribute("type") = "CompressedVector";
    points.append_attribute("fileOffset") = static_cast<unsigned long long>(physical);
    points.append_attribute("recordCount") = static_cast<unsigned long long>(scan.xyz.size() / 3);
    pugi::xml_node prototype = points.append_child("prototype");
    prototype.append_attribute("type") = "Structure";
    // The prototype must list the fields in bytestream order, since a reader matches them by
    // position.
    for (const Column &c : columns) {
        pugi::xml_node f = prototype.append_child(c.name.c_str());
        if (c.encoding == E57Encoding::Float || c.encoding == E57Encoding::Double) {
            f.append_attribute("type") = "Float";
            f.append_attribute("precision") =
                c.encoding == E57Encoding::Float ? "single" : "double";
            // Intensities are stored as given, so the caller supplies them within 0 to 1.
            if (c.name == "intensity") {
                f.append_attribute("minimum") = 0.0;
                f.append_attribute("maximum") = 1.0;
            }
            continue;
        }
        f.append_attribute("type") =
            c.encoding == E57Encoding::Integer ? "Integer" : "ScaledInteger";
        // These are raw integers, before scaling. A reader derives the bit width from them, so
        // they must agree with `bits`: 0 to 255 means 8.
        f.append_attribute("minimum") = static_cast<long long>(c.minimum);
        f.append_attribute("maximum") = static_cast<long long>(c.maximum);
        if (c.encoding == E57Encoding::ScaledInteger) {
            f.append_attribute("scale") = c.scale;
            f.append_attribute("offset") = 0.0;
        }
    }
    pugi::xml_node codecs = points.append_child("codecs");
    codecs.append_attribute("type") = "Vector";
    codecs.append_attribute("allowHeterogeneousChildren") = "1";
    return x.pages.ok;
}

bool finishE57(E57Writer &w, const std::string &guid) {
    E57WriterXml &x = *w.xml;
    PageOut &p = x.pages;
    x.guid.append_child(pugi::node_cdata).set_value(guid.c_str());
    pugi::xml_node images = x.root.append_child("images2D");
    images.append_attribute("type") = "Vector";
    images.append_attribute("allowHeterogeneousChildren") = "1";
    StringWriter xml;
    x.doc.save(xml, "  ", pugi::format_default, pugi::encoding_utf8);
    // Aligns the XML to 8 logical bytes: at offset 1021, 3 zeros are added; at a multiple of 8,
    // none.
    appendPayload(p, std::string((8 - p.logical % 8) % 8, '\0'));
    const uint64_t xmlLogical = p.logical;
    appendPayload(p, xml.text);
    // Completes the last page, as only full pages are written. It also ensures that firstPage is
    // filled in a file of a single page. The header's XML length leaves these zeros out.
    if (!p.pending.empty())
        appendPayload(p, std::string(kE57PagePayload - p.pending.size(), '\0'));
    const uint64_t pages = p.logical / kE57PagePayload;
    std::string &first = p.firstPage;
    memcpy(&first[0], "ASTM-E57", 8);
    setLe(first, 8, 1, 4);
    setLe(first, 12, 0, 4);
    setLe(first, 16, pages * kE57PageSize, 8);
    setLe(first, 24, e57PhysicalOffset(xmlLogical), 8);
    setLe(first, 32, xml.text.size(), 8);
    setLe(first, 40, kE57PageSize, 8);
    // Page 0 goes out again through writePage, so its checksum covers the filled header. Seeking
    // also flushes stdio's buffer, so a delayed write error can still show in `ok`.
    p.ok = p.ok && fseeko(p.out, 0, SEEK_SET) == 0;
    writePage(p, first.data());
    p.ok = p.ok && fseeko(p.out, 0, SEEK_END) == 0;
    // Copied first, because the reset destroys the PageOut that `p` refers to. The writer needs a
    // new startE57 before further use.
    const bool ok = p.ok;
    w.xml.reset();
    return ok;
}

std::string e57FileBytes(const std::vector<E57WriteScan> &scans, const std::string &guid,
                         const std::string &wkt) {
    // A file, not a stream in memory: the header page is written again over the first.
    FILE *out = tmpfile();
    if (!out)
        return "";
    E57Writer w;
    startE57(w, out, wkt);
    // The result can be ignored here, as finishE57 reports an earlier failure too.
    for (const E57WriteScan &scan : scans)
        addE57Scan(w, scan);
    std::string file;
    if (finishE57(w, guid) && fseeko(out, 0, SEEK_END) == 0) {
        const off_t size = ftello(out);
        file.resize(size > 0 ? static_cast<size_t>(size) : 0);
        rewind(out);
        // A short read gives an empty string, as the other failures do, rather than part of a
        // file.
        if (fread(&file[0], 1, file.size(), out) != file.size())
            file.clear();
    }
    fclose(out);
    return file;
}

} // namespace pointfiles
