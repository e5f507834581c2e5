// varnel/setup/chunks.h: one job cut into fixed chunks, worked on by several
// threads. The chunks are the same whatever the number of threads, and each
// writes only its own results, so that summing the chunks' results in chunk
// order gives the same bytes for one thread or many.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace varnel {

// Items per chunk of the work within one pair.
constexpr size_t kChunkItems = 8192;

// The chunks of `items` items: ceil(items / kChunkItems).
inline size_t chunkCount(size_t items) { return (items + kChunkItems - 1) / kChunkItems; }

// Calls work(c, first, end) for every chunk c of `items` items (first .. end
// being its items), on up to `threads` threads (the calling one among them),
// each chunk once, in no set order. Returns when every chunk is done.
template <class Work> void forEachChunk(uint32_t threads, size_t items, Work &&work) {
    const size_t chunks = chunkCount(items);
    const auto run = [&](size_t c) {
        const size_t first = c * kChunkItems;
        const size_t end = first + kChunkItems < items ? first + kChunkItems : items;
        work(c, first, end);
    };
    const size_t helpers =
        threads > 1 && chunks > 1 ? (threads - 1 < chunks - 1 ? threads - 1 : chunks - 1) : 0;
    if (helpers == 0) {
        for (size_t c = 0; c < chunks; ++c)
            run(c);
        return;
    }
    std::atomic<size_t> next{0};
    const auto take = [&] {
        for (size_t c = next.fetch_add(1); c < chunks; c = next.fetch_add(1))
            run(c);
    };
    std::vector<std::thread> team;
    team.reserve(helpers);
    for (size_t t = 0; t < helpers; ++t)
        team.emplace_back(take);
    take();
    for (std::thread &t : team)
        t.join();
}

} // namespace varnel
