#include "pointfiles/bov.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "pointfiles/content_hash.h"
#include "pointfiles/files.h"
#include "pointfiles/output_file.h"
#include "tests/support/run_program.h"

using namespace pointfiles;

namespace {

// The little-endian bytes of a 32-bit word and of a float, as a file holds them.
std::string le32(uint32_t w) {
    // The string has its full length before the loop, since the bytes are assigned by index and
    // not appended.
    std::string b(4, '\0');
    // Shifting the value gives the same bytes on a host of either byte order: 0x01020304 becomes
    // 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((w >> (8 * i)) & 0xff);
    return b;
}
std::string le32(float f) {
    uint32_t w;
    memcpy(&w, &f, 4);
    return le32(w);
}
std::string le64(double d) {
    uint64_t w;
    memcpy(&w, &d, 8);
    std::string b(8, '\0');
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<char>((w >> (8 * i)) & 0xff);
    return b;
}
// The order x, y, z, slot is the order in the file, and the four words make exactly 16 bytes.
std::string bovRecord(float x, float y, float z, uint32_t slot) {
    return le32(x) + le32(y) + le32(z) + le32(slot);
}

} // namespace

struct BovRead : ScratchTest {
    std::vector<BovPoint> points{BovPoint{9, 9, 9, 9}}; // stale content every read must replace
    // Reads into the shared `points` and returns the reader's count. Console text reaches the
    // caller only if `io` is given, so a test that passes none does not check for messages.
    uint32_t read(const fs::path &p, Captured *io = nullptr) {
        uint32_t n = 0;
        const Captured c = capture([&] { n = readBovFile(p.c_str(), points); });
        if (io)
            *io = c;
        return n;
    }
};

TEST_F(BovRead, FortyBytesGiveTwoRecordsAndTheLastEightAreIgnored) {
    // 16 + 16 + 8 bytes: 40 / 16 gives two whole records and a remainder of 8.
    const std::string bytes = bovRecord(1.5f, 2.5f, 3.5f, 11) + bovRecord(-4.25f, 5e6f, 0.0f, 12) +
                              std::string("\xff\xff\xff\xff\x01\x02\x03\x04", 8);
    ASSERT_EQ(bytes.size(), 40u);
    spit(dir / "p.bov", bytes);
    Captured io;
    ASSERT_EQ(read(dir / "p.bov", &io), 2u);
    ASSERT_EQ(points.size(), 2u);
    // Comparing 32 bytes of the array with the file holds only while BovPoint has no padding and
    // keeps its fields in file order.
    EXPECT_EQ(memcmp(points.data(), bytes.data(), 32), 0) << "the array's bytes are the file's";
    EXPECT_EQ(points[1].x, -4.25f);
    EXPECT_EQ(points[1].y, 5e6f);
    EXPECT_EQ(points[1].slot, 12u);
    EXPECT_EQ(io.out, "");
    EXPECT_EQ(io.err, "") << "the reader prints nothing on success";
}

// The hash taken as the records are read covers every byte of the file,
// the tail after the last whole record too, and is the file's hash however
// it is read; a file that is not read whole has none.
TEST_F(BovRead, TheContentHashTakenWhileReadingIsTheWholeFilesHash) {
    std::string records;
    for (uint32_t i = 0; i < 5000; ++i)
        records += bovRecord(0.5f * i, -1.0f * i, 2.0f, i);
    struct Case {
        const char *name;
        std::string bytes;
    };
    const Case cases[] = {
        {"whole records", records},
        {"a tail of 7 bytes", records + "tailend"},
        {"less than one record", "short"},
        {"empty", ""},
    };
    std::string tailOnly;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        spit(dir / "p.bov", c.bytes);
        std::string message, hash = "stale";
        readBovFile((dir / "p.bov").c_str(), points, message, &hash);
        EXPECT_EQ(hash, contentHashOf(c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(hash, contentHashOfFile((dir / "p.bov").c_str()));
        EXPECT_EQ(hash.size(), 32u);
        if (c.bytes == records + "tailend")
            tailOnly = hash;
    }
    EXPECT_NE(tailOnly, contentHashOf(records.data(), records.size())) << "the tail counts";
    // Fed in uneven pieces, the same bytes give the same hash.
    ContentHash pieces;
    for (size_t at = 0; at < records.size(); at += 4097)
        pieces.add(records.data() + at, std::min<size_t>(4097, records.size() - at));
    EXPECT_EQ(pieces.hex(), contentHashOf(records.data(), records.size()));
    std::string message, hash = "stale";
    readBovFile((dir / "missing.bov").c_str(), points, message, &hash);
    EXPECT_EQ(hash, "");
    EXPECT_EQ(contentHashOfFile((dir / "missing.bov").c_str()), "");
    EXPECT_EQ(contentHashOfFile(dir.c_str()), "") << "a folder has no content hash";
}

TEST_F(BovRead, CarriesTheSlotUnchanged) {
    // 0xdeadbeef and 0xffffffff have no exact float value, so a slot that went through a float on
    // its way would come out changed.
    for (uint32_t slot : {0u, 7u, 0x80000000u, 0xdeadbeefu, 0xffffffffu}) {
        spit(dir / "p.bov", bovRecord(1.5f, 2.5f, 3.5f, slot));
        ASSERT_EQ(read(dir / "p.bov"), 1u) << slot;
        EXPECT_EQ(points[0].x, 1.5f);
        EXPECT_EQ(points[0].y, 2.5f);
        EXPECT_EQ(points[0].z, 3.5f);
        EXPECT_EQ(points[0].slot, slot);
    }
}

TEST_F(BovRead, FilesShorterThanOneRecordHoldNoPoints) {
    // 15 is one byte short of a record, the largest size that still gives no point.
    for (size_t size : {0u, 1u, 15u}) {
        spit(dir / "short.bov", std::string(size, 'a'));
        Captured io;
        EXPECT_EQ(read(dir / "short.bov", &io), 0u) << size;
        // The first pass starts with the fixture's stale point, so this shows that a read which
        // finds nothing still empties the vector.
        EXPECT_TRUE(points.empty());
        EXPECT_EQ(io.out + io.err, "") << "no message for a short file";
    }
}

TEST_F(BovRead, MissingFileOrFolderIsReportedOnStderrAndGivesNothing) {
    fs::create_directory(dir / "folder.bov");
    // The three paths are a missing file, a folder whose name ends like a point file's, and a file
    // whose parent folder is missing too.
    for (const fs::path &p : {dir / "missing.bov", dir / "folder.bov", dir / "no" / "such.bov"}) {
        Captured io;
        EXPECT_EQ(read(p, &io), 0u) << p;
        EXPECT_TRUE(points.empty());
        EXPECT_EQ(io.out, "");
        // A folder gets a line of its own ahead of the common one. The other two paths give the
        // common line alone.
        const std::string kind =
            p.filename() == "folder.bov"
                ? p.string() + " is a folder, not a regular file: it is not read\n"
                : "";
        EXPECT_EQ(io.err,
                  kind + "Could not open input file " + p.string() + ".  Skipping to next! \n\n");
    }
}

// The shared reader core, which every BOV loader builds on: each status with
// the sizes a caller prints, and when it asks for memory.
struct BovLoadRoom {
    enum Mode { Give, Refuse, ShrinkFileFirst } mode = Give;
    fs::path file;             // the file ShrinkFileFirst cuts to 24 bytes
    std::vector<size_t> asked; // every count the loader asked room for
    std::vector<BovPoint> room;
    // Static, so that it can be passed as a plain function pointer. `owner` is the address given
    // to loadBovRecords with it and must point to a BovLoadRoom.
    static BovPoint *give(void *owner, size_t count) {
        BovLoadRoom &r = *static_cast<BovLoadRoom *>(owner);
        // Noted before the mode is looked at, so a refused request counts as asked too.
        r.asked.push_back(count);
        if (r.mode == Refuse)
            return nullptr;
        // For a count of 65536 the file is cut to 32768 * 16 + 8 = 524296 bytes: half of the
        // records and half a record more.
        if (r.mode == ShrinkFileFirst) // the file shrinks between sizing and reading
            fs::resize_file(r.file, count / 2 * 16 + 8);
        // Filled with nines, so records that were never loaded cannot pass for file content. The
        // returned pointer holds as long as `room` is not resized.
        r.room.assign(count, BovPoint{9, 9, 9, 9});
        return r.room.data();
    }
};

struct BovLoad : ScratchTest {};

TEST_F(BovLoad, ReturnsEachStatusWithTheSizesFound) {
    // Two records and four stray bytes: 36 bytes in all.
    const std::string two = bovRecord(1.5f, 2.5f, 3.5f, 11) + bovRecord(-4, 5, 6, 12) + "tail";
    // Larger than any stdio buffer, which may hold the start of the file from the sizing on.
    std::string many;
    for (uint32_t i = 0; i < 65536; ++i)
        many += bovRecord(float(i), -1, 2, i);
    spit(dir / "two.bov", two);
    spit(dir / "short.bov", std::string(15, 's'));
    fs::create_directory(dir / "folder.bov");
    // Sparse: 2^32 + 1 records take no room on disk, and are never read.
    spit(dir / "big.bov", "");
    // 2^36 + 16 bytes are 2^32 + 1 records, a count that would wrap to 1 in 32 bits.
    fs::resize_file(dir / "big.bov", (1ull << 36) + 16);
    // `records` is what the size of the file promises and `loaded` what was really read. They
    // differ where the file is too large, the memory is refused or the file shrinks.
    const struct {
        const char *file;
        BovLoadRoom::Mode mode;
        FileStatus status;
        uint64_t bytes, records, loaded;
        std::vector<size_t> asked;
    } cases[] = {
        {"missing.bov", BovLoadRoom::Give, FileStatus::NotOpened, 0, 0, 0, {}},
        {"folder.bov", BovLoadRoom::Give, FileStatus::NotOpened, 0, 0, 0, {}},
        {"two.bov", BovLoadRoom::Give, FileStatus::Done, 36, 2, 2, {2}},
        {"short.bov", BovLoadRoom::Give, FileStatus::Done, 15, 0, 0, {}},
        {"big.bov",
         BovLoadRoom::Give,
         FileStatus::TooLarge,
         (1ull << 36) + 16,
         (1ull << 32) + 1,
         0,
         {}},
        {"two.bov", BovLoadRoom::Refuse, FileStatus::NoMemory, 36, 2, 0, {2}},
        {"many.bov",
         BovLoadRoom::ShrinkFileFirst,
         FileStatus::NotRead,
         1 << 20,
         65536,
         32768,
         {65536}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " mode " + std::to_string(c.mode));
        // Written anew for each case, because ShrinkFileFirst cuts the file on disk.
        spit(dir / "many.bov", many);
        BovLoadRoom room;
        room.mode = c.mode;
        room.file = dir / "many.bov";
        BovLoadResult r;
        const Captured io =
            capture([&] { r = loadBovRecords((dir / c.file).c_str(), BovLoadRoom::give, &room); });
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.bytes, c.bytes);
        EXPECT_EQ(r.records, c.records);
        EXPECT_EQ(r.loaded, c.loaded);
        EXPECT_EQ(room.asked, c.asked) << "room is asked once, at full size, only for records";
        EXPECT_EQ(io.out + io.err, "") << "the core prints nothing";
        // After the shrink, the 32768 records that were loaded must still match the start of the
        // file: a failed read keeps what it got.
        if (c.loaded > 0) {
            const std::string &bytes = c.loaded == 2 ? two : many;
            EXPECT_EQ(memcmp(room.room.data(), bytes.data(), 16 * c.loaded), 0);
        }
    }
    fs::remove(dir / "big.bov");
}

struct BovWrite : ScratchTest {};

TEST_F(BovWrite, RecordsAndHeaderAreLittleEndianBytes) {
    // The slot 0x01020304 has four different bytes, so a wrong byte order shows. -0.0f equals 0.0f
    // in a comparison of values, so only the bytes tell whether its sign was kept.
    const BovPoint pts[2] = {{1.5f, -2.5f, 3.25f, 0x01020304u}, {1e-3f, 7e5f, -0.0f, 0xffffffffu}};
    const OffsetHeader header{480000.0, 5000000.5, -12.125};
    FILE *bov = fopen((dir / "p.bov").c_str(), "wb");
    FILE *boh = fopen((dir / "p.boh").c_str(), "wb");
    ASSERT_TRUE(bov && boh);
    EXPECT_TRUE(writeBovRecords(bov, pts, 2));
    EXPECT_TRUE(writeBovRecords(bov, pts, 0)) << "writing nothing succeeds";
    // An empty scan's vector has a null data(): fwrite must never see it (the
    // sanitizer run fails on a null argument to fwrite).
    EXPECT_TRUE(writeBovRecords(bov, std::vector<BovPoint>().data(), 0));
    EXPECT_TRUE(writeOffsetHeader(boh, header));
    // The files must be closed before they are read back, since small writes can wait in the stdio
    // buffer until then.
    EXPECT_TRUE(closeOutputFile(bov));
    EXPECT_TRUE(closeOutputFile(boh));
    EXPECT_EQ(slurp(dir / "p.bov"), bovRecord(1.5f, -2.5f, 3.25f, 0x01020304u) +
                                        bovRecord(1e-3f, 7e5f, -0.0f, 0xffffffffu));
    EXPECT_EQ(slurp(dir / "p.boh"), le64(480000.0) + le64(5000000.5) + le64(-12.125));

    std::vector<BovPoint> back;
    ASSERT_EQ(readBovFile((dir / "p.bov").c_str(), back), 2u);
    EXPECT_EQ(memcmp(back.data(), pts, sizeof pts), 0) << "what is written reads back";
}

TEST_F(BovWrite, AFullDeviceFailsTheWriteOrTheClose) {
    // 10000 records are 160000 bytes, enough to overflow the stdio buffer in the last step below.
    const std::vector<BovPoint> pts(10000, BovPoint{1, 2, 3, 4});
    // Unbuffered, the record write itself fails.
    FILE *f = fopen("/dev/full", "wb");
    ASSERT_NE(f, nullptr);
    // setvbuf has to come before any other operation on the stream.
    setvbuf(f, nullptr, _IONBF, 0);
    EXPECT_FALSE(writeBovRecords(f, pts.data(), 1));
    const OffsetHeader h{1, 2, 3};
    EXPECT_FALSE(writeOffsetHeader(f, h));
    fclose(f);
    // Buffered, a small write is accepted and the failure shows at the close.
    f = fopen("/dev/full", "wb");
    ASSERT_NE(f, nullptr);
    // The 16 bytes fit in the buffer, so success here does not mean that they reached the device.
    // A caller must check the close as well.
    EXPECT_TRUE(writeBovRecords(f, pts.data(), 1));
    EXPECT_FALSE(closeOutputFile(f));
    // A large write fails while it runs.
    f = fopen("/dev/full", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(writeBovRecords(f, pts.data(), pts.size()));
    EXPECT_FALSE(closeOutputFile(f));
}

// The name is changed by position, without a search for an extension: "b" becomes "h", and an
// empty name has no last character to replace.
TEST(BohName, ReplacesTheLastCharacter) {
    EXPECT_EQ(bohNameFor("scan.bov"), "scan.boh");
    EXPECT_EQ(bohNameFor("D:\\survey\\ALL.bov"), "D:\\survey\\ALL.boh");
    EXPECT_EQ(bohNameFor("b"), "h");
    EXPECT_EQ(bohNameFor(""), "");
}

struct OpenInput : ScratchTest {};

TEST_F(OpenInput, RefusesFoldersAndSizesFiles) {
    fs::create_directory(dir / "d");
    EXPECT_EQ(openInputFile((dir / "d").c_str(), "rb"), nullptr);
    // errno has to be read right after the failed open, before another call can change it. It
    // tells a folder from a missing file.
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(openInputFile((dir / "none").c_str(), "rb"), nullptr);

    spit(dir / "f", std::string(1234, 'z'));
    FILE *f = openInputFile((dir / "f").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Moves the position to 1 before sizing. Had fileSize restored that position, the next fgetc
    // would leave ftello at 2 and not at 1.
    fgetc(f);
    uint64_t size = 0;
    EXPECT_TRUE(fileSize(f, size));
    EXPECT_EQ(size, 1234u);
    EXPECT_EQ(fgetc(f), 'z');
    EXPECT_EQ(ftello(f), 1) << "sizing leaves the position at the start";
    fclose(f);
}

// Reading by ranges, each range from its own place in the file, gives what
// reading the file whole gives, and the same content hash: files empty, of
// less than a record, of one range, of ranges and a bit, with a torn last
// record and with a BOH beside them, ranges read in any order, side by side
// or not.
struct BovRanges : ScratchTest {
    // Runs the ranges last to first; side by side on four threads, begun in
    // order; or side by side with each two neighbours begun the other way
    // round, so that a range is often in before the one ahead of it is begun.
    static void backwards(size_t ranges, const std::function<void(size_t)> &read) {
        for (size_t r = ranges; r-- > 0;)
            read(r);
    }
    static void sideBySide(size_t ranges, const std::function<void(size_t)> &read) {
        std::atomic<size_t> next{0};
        std::vector<std::thread> team;
        for (int t = 0; t < 4; ++t)
            team.emplace_back([&] {
                for (size_t r = next++; r < ranges; r = next++)
                    read(r);
            });
        for (std::thread &t : team)
            t.join();
    }
    static void neighboursSwapped(size_t ranges, const std::function<void(size_t)> &read) {
        sideBySide(ranges, [&](size_t r) { read((r ^ 1) < ranges ? r ^ 1 : r); });
    }
};

TEST_F(BovRanges, GiveWhatAWholeReadGivesForEverySizeAndTorn) {
    for (const size_t records :
         {size_t{0}, size_t{1}, size_t{3}, kBovRangeRecords - 1, kBovRangeRecords,
          2 * kBovRangeRecords + 5, 8 * kBovRangeRecords + 1000})
        for (const size_t torn : {size_t{0}, size_t{7}, size_t{15}}) {
            std::string bytes;
            bytes.reserve(records * 16 + torn);
            for (size_t i = 0; i < records; ++i)
                bytes += bovRecord(static_cast<float>(i) * 0.5f, -static_cast<float>(i),
                                   1e-3f * static_cast<float>(i % 977), static_cast<uint32_t>(i));
            bytes += std::string(torn, '\x5a');
            const fs::path bov = dir / "scan.bov";
            spit(bov, bytes);
            spit(dir / "scan.boh", le64(480000.5) + le64(5000000.25) + le64(300));
            std::vector<BovPoint> whole{BovPoint{9, 9, 9, 9}}, ranged{BovPoint{9, 9, 9, 9}};
            std::string wholeMessage, rangedMessage, wholeHash;
            const uint32_t n = readBovFile(bov.c_str(), whole, wholeMessage, &wholeHash);
            ASSERT_EQ(wholeHash, contentHashOf(bytes.data(), bytes.size()));
            for (const BovRangeRunner &run : {BovRangeRunner(backwards), BovRangeRunner(sideBySide),
                                              BovRangeRunner(neighboursSwapped)}) {
                std::atomic<size_t> arrived{0};
                size_t sized = 0;
                BovRangeHooks hooks;
                hooks.sized = [&](size_t count) { sized = count; };
                hooks.arrived = [&](size_t first, size_t end) {
                    EXPECT_EQ(first % kBovRangeRecords, 0u);
                    EXPECT_EQ(memcmp(ranged.data() + first, bytes.data() + 16 * first,
                                     16 * (end - first)),
                              0)
                        << "the range is in memory when it is announced";
                    arrived += end - first;
                };
                SCOPED_TRACE(std::to_string(records) + " records, " + std::to_string(torn) +
                             " torn bytes");
                std::string hash = "stale";
                ASSERT_EQ(
                    readBovFileInRanges(bov.c_str(), ranged, rangedMessage, run, hooks, &hash), n);
                ASSERT_EQ(n, records);
                EXPECT_EQ(sized, records);
                EXPECT_EQ(arrived.load(), records);
                ASSERT_EQ(ranged.size(), whole.size());
                if (n > 0) {
                    EXPECT_EQ(memcmp(ranged.data(), whole.data(), 16 * whole.size()), 0);
                }
                EXPECT_EQ(rangedMessage, wholeMessage);
                EXPECT_EQ(hash, wholeHash) << "the tail and every range, in file order";
            }
        }
}

// A file that shrinks after it was sized keeps the records before the first
// missing one, as a whole read does, and has no content hash; the ranges that
// came short are not announced. Files that cannot be read give the whole
// read's messages, and no hash.
TEST_F(BovRanges, AShrunkOrMissingFileGivesWhatAWholeReadGives) {
    const size_t records = 3 * kBovRangeRecords + 10;
    std::string bytes;
    for (size_t i = 0; i < records; ++i)
        bytes += bovRecord(static_cast<float>(i), 1, 2, static_cast<uint32_t>(i));
    const fs::path bov = dir / "shrinks.bov";
    const size_t kept = kBovRangeRecords + 123;
    for (const BovRangeRunner &run :
         {BovRangeRunner(BovRanges::backwards), BovRangeRunner(BovRanges::sideBySide),
          BovRangeRunner(BovRanges::neighboursSwapped)}) {
        spit(bov, bytes);
        std::vector<BovPoint> ranged;
        std::string message, hash = "stale";
        std::atomic<size_t> arrived{0};
        BovRangeHooks hooks;
        hooks.sized = [&](size_t) { fs::resize_file(bov, 16 * kept + 9); };
        hooks.arrived = [&](size_t first, size_t end) {
            EXPECT_LE(end, kept) << first;
            arrived += end - first;
        };
        EXPECT_EQ(readBovFileInRanges(bov.c_str(), ranged, message, run, hooks, &hash), kept);
        EXPECT_EQ(arrived.load(), kBovRangeRecords);
        ASSERT_EQ(ranged.size(), kept);
        EXPECT_EQ(memcmp(ranged.data(), bytes.data(), 16 * kept), 0);
        EXPECT_EQ(message, "");
        EXPECT_EQ(hash, "") << "not read whole";
    }

    fs::create_directory(dir / "folder.bov");
    spit(dir / "empty.bov", "0123456789");
    for (const fs::path &p : {dir / "missing.bov", dir / "folder.bov", dir / "empty.bov"}) {
        std::vector<BovPoint> whole{BovPoint{9, 9, 9, 9}};
        std::vector<BovPoint> got{BovPoint{9, 9, 9, 9}};
        std::string wholeMessage, rangedMessage, wholeHash, hash = "stale";
        bool called = false;
        EXPECT_EQ(readBovFile(p.c_str(), whole, wholeMessage, &wholeHash), 0u);
        EXPECT_EQ(readBovFileInRanges(
                      p.c_str(), got, rangedMessage,
                      [&](size_t, const std::function<void(size_t)> &) { called = true; }, {},
                      &hash),
                  0u);
        EXPECT_FALSE(called) << p << ": nothing to read";
        EXPECT_TRUE(got.empty());
        EXPECT_EQ(rangedMessage, wholeMessage);
        EXPECT_EQ(hash, wholeHash) << p;
    }
}
