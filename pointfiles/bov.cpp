#include "pointfiles/bov.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "pointfiles/byte_order.h"
#include "pointfiles/content_hash.h"
#include "pointfiles/files.h"
#include "pointfiles/messages.h"

namespace pointfiles {

void swapBovRecords(BovPoint *points, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        swapField(&points[i].x, 4);
        swapField(&points[i].y, 4);
        swapField(&points[i].z, 4);
        swapField(&points[i].slot, 4);
    }
}

// Reads up to `records` records from `in` into `points` in pieces and feeds
// each piece to `hash` at once, while it is still in the cache: a hash over
// the whole array after one read would fetch it from memory a second time.
// Returns the records read.
static uint64_t readWhileHashing(FILE *in, BovPoint *points, uint64_t records, ContentHash &hash) {
    constexpr uint64_t kPiece = 8192; // records, 128 KiB: well within the core's cache
    uint64_t loaded = 0;
    while (loaded < records) {
        const size_t want = static_cast<size_t>(std::min(kPiece, records - loaded));
        const size_t got = fread(points + loaded, sizeof(BovPoint), want, in);
        hash.add(points + loaded, got * sizeof(BovPoint));
        loaded += got;
        if (got < want)
            break;
    }
    return loaded;
}

// Sizes the open file `in` and reads all its records into the room asked
// for; fills every field of `r` but leaves `in` open. With `hash`, also
// the content hash of every byte of the file, records and tail, taken as
// they come in (before any byte swap); left empty unless the read was whole.
static void readAllRecords(FILE *in, BovRoomFn room, void *owner, BovLoadResult &r,
                           std::string *hash) {
    if (hash)
        hash->clear();
    if (!fileSize(in, r.bytes)) {
        r.bytes = 0;
        return; // NotOpened
    }
    r.records = r.bytes / sizeof(BovPoint);
    if (r.records > kMaxBovRecords) {
        r.status = FileStatus::TooLarge;
        return;
    }
    r.status = FileStatus::Done;
    ContentHash content;
    const auto finishHash = [&] {
        if (hash && r.status == FileStatus::Done && addRestOfFile(in, content))
            *hash = content.hex();
    };
    if (r.records == 0) { // nothing to hold: an empty vector's data() may be null
        finishHash();
        return;
    }
    BovPoint *points = room(owner, static_cast<size_t>(r.records));
    if (!points) {
        r.status = FileStatus::NoMemory;
        return;
    }
    if (!hash) {
        // One allocation at full size, one read.
        r.loaded = fread(points, sizeof(BovPoint), static_cast<size_t>(r.records), in);
    } else {
        r.loaded = readWhileHashing(in, points, r.records, content);
    }
    if (r.loaded != r.records)
        r.status = FileStatus::NotRead;
    if (hash)
        finishHash();
    if (!kHostIsLittleEndian)
        swapBovRecords(points, static_cast<size_t>(r.loaded));
}

BovLoadResult loadBovRecords(FILE *in, BovRoomFn room, void *owner) {
    BovLoadResult r;
    readAllRecords(in, room, owner, r, nullptr);
    return r;
}

BovLoadResult loadBovRecords(const char *path, BovRoomFn room, void *owner, std::string *hash) {
    BovLoadResult r;
    if (hash)
        hash->clear();
    FILE *in = openInputFile(path, "rb");
    if (!in)
        return r;
    readAllRecords(in, room, owner, r, hash);
    fclose(in);
    return r;
}

// The room of readBovFile: the caller's vector, resized in place, so that a
// vector kept from file to file is allocated only once.
static BovPoint *vectorRoom(void *owner, size_t count) {
    std::vector<BovPoint> &points = *static_cast<std::vector<BovPoint> *>(owner);
    points.resize(count); // without exceptions a failure ends the process, as it always has
    return points.data();
}

uint32_t readBovFile(const char *path, std::vector<BovPoint> &points) {
    std::string message;
    const uint32_t count = readBovFile(path, points, message);
    fputs(message.c_str(), stderr);
    return count;
}

// What readBovFile gives for the load `r` of `path`.
static uint32_t keepLoaded(const char *path, const BovLoadResult &r, std::vector<BovPoint> &points,
                           std::string &message) {
    switch (r.status) {
    case FileStatus::NotOpened:
        message += bovNotOpenedText(path);
        return 0;
    case FileStatus::TooLarge:
        message += bovTooLargeText(path, r.records);
        return 0;
    default: // Done, or NotRead: a file that shrank under us never leaves garbage
        points.resize(static_cast<size_t>(r.loaded));
        return static_cast<uint32_t>(r.loaded);
    }
}

uint32_t readBovFile(const char *path, std::vector<BovPoint> &points, std::string &message,
                     std::string *hash) {
    points.clear();
    return keepLoaded(path, loadBovRecords(path, vectorRoom, &points, hash), points, message);
}

uint32_t readBovFile(FILE *in, const char *path, std::vector<BovPoint> &points,
                     std::string &message) {
    points.clear();
    return keepLoaded(path, loadBovRecords(in, vectorRoom, &points), points, message);
}

// The content hash of a file read in ranges, fed in file order however the
// ranges arrive. A range is best hashed by the thread that read it, at once,
// while it is still in that core's cache (from memory, the hash alone would
// take as long as the whole read on several threads): so a thread whose range
// is in while every earlier range not yet hashed is being read, or is in,
// waits for its turn and hashes its own. Their threads never wait on a later
// range, so the wait ends. Otherwise (an earlier range not yet begun: the
// runner need not start ranges in order) the thread leaves its range, and
// whichever thread holds the hash when it gets there hashes it. One thread at
// a time holds the hash, and goes on to every later range left to it; a
// thread that finds the hash held leaves its range to the holder, who looks
// once more after letting go. A range that comes short stops the hash there.
struct RangeHash {
    RangeHash(const BovPoint *room, size_t recordCount, size_t rangeCount)
        : records(room), count(recordCount), ranges(rangeCount),
          state(std::make_unique<std::atomic<uint8_t>[]>(rangeCount)) {}

    // Range k is being read.
    void started(size_t k) { state[k].store(kReading); }

    // Range k came short: the hash stops before it.
    void cameShort(size_t k) { state[k].store(kShort); }

    // Range k is in memory, in the host's byte order.
    void handOver(size_t k) {
        if (mayWaitFor(k)) {
            state[k].store(kOwnHash);
            for (;;) {
                const size_t at = next.load();
                if (at == k && !turn.exchange(true))
                    break;
                if (at > k || (at != k && shortBefore(at, k)))
                    return; // no hash this time
                std::this_thread::yield();
            }
        } else {
            state[k].store(kLeft);
            if (turn.exchange(true))
                return;
        }
        // Ours: feed every range we may, let go, and take up again if a range
        // was left to us meanwhile.
        for (;;) {
            size_t at = next.load(std::memory_order_relaxed);
            while (at < ranges && (at == k || state[at].load() == kLeft)) {
                addRange(at);
                next.store(++at);
            }
            turn.store(false);
            if (at == ranges || state[at].load() != kLeft || turn.exchange(true))
                return;
        }
    }

    // Whether every range went into the hash; what follows the ranges is for
    // the caller to add, once the ranges are done.
    bool whole() const { return next.load() == ranges; }

    ContentHash content;

  private:
    enum : uint8_t {
        kNotBegun,
        kReading,
        kOwnHash, // in, to be hashed by the thread that read it
        kLeft,    // in, to be hashed by whichever thread holds the hash
        kShort,
    };

    // Whether every range before k not yet hashed is being read or is in.
    bool mayWaitFor(size_t k) const {
        for (size_t j = next.load(); j < k; ++j) {
            const uint8_t s = state[j].load();
            if (s == kNotBegun || s == kShort)
                return false;
        }
        return true;
    }

    bool shortBefore(size_t from, size_t k) const {
        for (size_t j = from; j < k; ++j)
            if (state[j].load() == kShort)
                return true;
        return false;
    }

    void addRange(size_t k) {
        const size_t first = k * kBovRangeRecords;
        const size_t end = std::min(count, first + kBovRangeRecords);
        if (kHostIsLittleEndian) {
            content.add(records + first, (end - first) * sizeof(BovPoint));
            return;
        }
        // The hash is of the file's bytes: the records back in its byte
        // order, a piece at a time.
        BovPoint piece[1024];
        for (size_t at = first; at < end; at += 1024) {
            const size_t n = std::min<size_t>(1024, end - at);
            std::memcpy(piece, records + at, n * sizeof(BovPoint));
            swapBovRecords(piece, n);
            content.add(piece, n * sizeof(BovPoint));
        }
    }

    const BovPoint *records;
    size_t count, ranges;
    std::unique_ptr<std::atomic<uint8_t>[]> state; // by range
    std::atomic<size_t> next{0};                   // the ranges hashed, all before the first not
    std::atomic<bool> turn{false};                 // held by the thread feeding the hash
};

// Adds every byte of `fd` from `at` to its end to `hash`. Returns false on a
// read error.
static bool addRestOfFd(int fd, uint64_t at, ContentHash &hash) {
    char buffer[1 << 12];
    for (;;) {
        const ssize_t n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(at));
        if (n == 0)
            return true;
        if (n < 0)
            return false;
        hash.add(buffer, static_cast<size_t>(n));
        at += static_cast<uint64_t>(n);
    }
}

uint32_t readBovFileInRanges(const char *path, std::vector<BovPoint> &points, std::string &message,
                             const BovRangeRunner &run, const BovRangeHooks &hooks,
                             std::string *hash) {
    if (hash)
        hash->clear();
    points.clear();
    BovLoadResult r;
    FILE *in = openInputFile(path, "rb");
    if (in && fileSize(in, r.bytes)) {
        r.records = r.bytes / sizeof(BovPoint);
        r.status = r.records > kMaxBovRecords ? FileStatus::TooLarge : FileStatus::Done;
    } else {
        r.bytes = 0;
    }
    std::unique_ptr<RangeHash> ordered;
    if (r.status == FileStatus::Done && r.records > 0) {
        const size_t records = static_cast<size_t>(r.records);
        const size_t ranges = (records + kBovRangeRecords - 1) / kBovRangeRecords;
        // The memory asked for first and its pages touched range by range on
        // the lent threads, so that a file of many records does not fault
        // its pages in one at a time on one thread.
        points.reserve(records);
        char *storage = reinterpret_cast<char *>(points.data());
        run(ranges, [&](size_t k) {
            const size_t first = k * kBovRangeRecords;
            const size_t end = std::min(records, first + kBovRangeRecords);
            std::memset(storage + first * sizeof(BovPoint), 0, (end - first) * sizeof(BovPoint));
        });
        BovPoint *room = vectorRoom(&points, records);
        if (hash)
            ordered = std::make_unique<RangeHash>(room, records, ranges);
        if (hooks.sized)
            hooks.sized(records);
        const int fd = fileno(in);
        // The first record missing, of all the ranges that came short.
        std::atomic<size_t> missing{records};
        run(ranges, [&](size_t k) {
            const size_t first = k * kBovRangeRecords;
            const size_t end = std::min(records, first + kBovRangeRecords);
            char *to = reinterpret_cast<char *>(room + first);
            const size_t want = (end - first) * sizeof(BovPoint);
            if (ordered)
                ordered->started(k);
            size_t got = 0;
            while (got < want) {
                const ssize_t n = pread(fd, to + got, want - got,
                                        static_cast<off_t>(first * sizeof(BovPoint) + got));
                if (n <= 0)
                    break;
                got += static_cast<size_t>(n);
            }
            if (got < want) {
                if (ordered)
                    ordered->cameShort(k);
                const size_t at = first + got / sizeof(BovPoint);
                size_t seen = missing.load();
                while (at < seen && !missing.compare_exchange_weak(seen, at)) {
                }
                return;
            }
            if (!kHostIsLittleEndian)
                swapBovRecords(room + first, end - first);
            if (ordered)
                ordered->handOver(k);
            if (hooks.arrived)
                hooks.arrived(first, end);
        });
        r.loaded = missing.load();
        if (r.loaded != r.records)
            r.status = FileStatus::NotRead;
    }
    // The bytes after the last whole record, and any the file grew by since it
    // was sized, as a read in one piece hashes them.
    if (hash && r.status == FileStatus::Done) {
        ContentHash alone;
        ContentHash &content = ordered ? ordered->content : alone;
        if ((!ordered || ordered->whole()) &&
            addRestOfFd(fileno(in), r.records * sizeof(BovPoint), content))
            *hash = content.hex();
    }
    if (in)
        fclose(in);
    return keepLoaded(path, r, points, message);
}

bool writeBovRecords(FILE *out, const BovPoint *points, size_t count) {
    if (count == 0) // an empty vector's data() may be null, which fwrite must not see
        return true;
    if (kHostIsLittleEndian)
        return fwrite(points, sizeof(BovPoint), count, out) == count;
    for (size_t i = 0; i < count; ++i) {
        BovPoint p = points[i];
        swapBovRecords(&p, 1);
        if (fwrite(&p, sizeof p, 1, out) != 1)
            return false;
    }
    return true;
}

bool writeOffsetHeader(FILE *out, const OffsetHeader &header) {
    OffsetHeader h = header;
    if (!kHostIsLittleEndian) {
        swapField(&h.offsetX, 8);
        swapField(&h.offsetY, 8);
        swapField(&h.offsetZ, 8);
    }
    return fwrite(&h, sizeof h, 1, out) == 1;
}

std::string bohNameFor(const std::string &bovName) {
    std::string name = bovName;
    if (!name.empty())
        name.back() = 'h';
    return name;
}

} // namespace pointfiles
