// varnel/setup/chunks.h: one job cut into fixed chunks, worked on by several
// threads of the run's pool. The chunks are the same whatever the number of
// threads, and each writes only its own results, so that summing the chunks'
// results in chunk order gives the same bytes for one thread or many.
#pragma once

#include <cstddef>
#include <cstdint>

#include "varnel/setup/pool.h"

namespace varnel {

// Items per chunk of the work within one pair.
constexpr size_t kChunkItems = 8192;

// The chunks of `items` items: ceil(items / kChunkItems).
inline size_t chunkCount(size_t items) { return (items + kChunkItems - 1) / kChunkItems; }

// Calls work(c, first, end) for every chunk c of `items` items (first .. end
// being its items), on up to `threads` threads (the calling one among them,
// the others the pool's), each chunk once, in no set order. Returns when
// every chunk is done.
template <class Work> void forEachChunk(uint32_t threads, size_t items, Work &&work) {
    const size_t chunks = chunkCount(items);
    const auto run = [&](size_t c) {
        const size_t first = c * kChunkItems;
        const size_t end = first + kChunkItems < items ? first + kChunkItems : items;
        work(c, first, end);
    };
    if (threads <= 1 || chunks <= 1) {
        for (size_t c = 0; c < chunks; ++c)
            run(c);
        return;
    }
    runTasks(threads, chunks, run);
}

} // namespace varnel
