// The run's pool of workers: every task run once, the chunks of a job the
// same whatever the threads, work handed out from within work, several
// callers at once, and a pool that does not grow from call to call.
#include "varnel/setup/pool.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "varnel/setup/chunks.h"

using namespace varnel;

namespace {

TEST(VarnelPool, EveryTaskRunsExactlyOnceForAnyThreadsAndCount) {
    for (uint32_t threads : {0u, 1u, 2u, 3u, 8u, 15u, 300u})
        for (size_t count : {size_t{0}, size_t{1}, size_t{2}, size_t{7}, size_t{5000}}) {
            std::vector<std::atomic<int>> runs(count);
            runTasks(threads, count, [&](size_t i) { runs[i].fetch_add(1); });
            for (size_t i = 0; i < count; ++i)
                ASSERT_EQ(runs[i].load(), 1)
                    << threads << " threads, task " << i << " of " << count;
        }
}

// The chunks cover the items once, in fixed places, and sums made per chunk
// and added in chunk order give the same bytes for any number of threads.
TEST(VarnelPool, ChunksAreFixedAndTheirSumsTheSameForAnyThreads) {
    const size_t items = 5 * kChunkItems + 17;
    std::vector<double> values(items);
    for (size_t i = 0; i < items; ++i)
        values[i] = 1.0 / static_cast<double>(i + 3) * ((i % 3) ? 1e8 : 1e-8);
    double one = 0;
    for (uint32_t threads : {1u, 2u, 3u, 8u, 15u}) {
        std::vector<double> parts(chunkCount(items), 0);
        std::vector<std::pair<size_t, size_t>> spans(chunkCount(items));
        forEachChunk(threads, items, [&](size_t c, size_t first, size_t end) {
            spans[c] = {first, end};
            for (size_t i = first; i < end; ++i)
                parts[c] += values[i];
        });
        for (size_t c = 0; c < spans.size(); ++c) {
            EXPECT_EQ(spans[c].first, c * kChunkItems);
            EXPECT_EQ(spans[c].second, std::min(items, (c + 1) * kChunkItems));
        }
        double sum = 0;
        for (double p : parts)
            sum += p;
        if (threads == 1)
            one = sum;
        EXPECT_EQ(sum, one) << threads;
    }
}

// Tasks that hand out tasks of their own (the two clouds of a pair, each
// cut into chunks) finish even when every worker is taken, and several
// callers on threads of their own (pairs side by side) share the workers.
TEST(VarnelPool, WorkHandedOutFromWithinWorkAndFromManyCallersFinishes) {
    const auto nested = [](uint32_t threads) {
        std::atomic<size_t> total{0};
        runTasks(threads, 6, [&](size_t outer) {
            runTasks(threads, 50, [&](size_t inner) {
                runTasks(threads, 3,
                         [&](size_t leaf) { total.fetch_add(outer * 1000 + inner + leaf); });
            });
        });
        return total.load();
    };
    size_t expected = 0;
    for (size_t outer = 0; outer < 6; ++outer)
        for (size_t inner = 0; inner < 50; ++inner)
            for (size_t leaf = 0; leaf < 3; ++leaf)
                expected += outer * 1000 + inner + leaf;
    for (uint32_t threads : {1u, 2u, 8u, 15u})
        EXPECT_EQ(nested(threads), expected) << threads;
    std::vector<size_t> got(5, 0);
    std::vector<std::thread> callers;
    for (size_t k = 0; k < got.size(); ++k)
        callers.emplace_back([&, k] {
            for (int repeat = 0; repeat < 20; ++repeat)
                got[k] += nested(static_cast<uint32_t>(2 + k));
        });
    for (std::thread &t : callers)
        t.join();
    for (size_t k = 0; k < got.size(); ++k)
        EXPECT_EQ(got[k], 20 * expected) << k;
}

// The workers are made once: calls after the first make none, and a task
// never runs on more threads than were asked for.
TEST(VarnelPool, WorkersAreMadeOnceAndNoMoreThreadsThanAsked) {
    const auto threadsSeen = [](uint32_t threads) {
        std::mutex lock;
        std::set<std::thread::id> ids;
        forEachChunk(threads, 64 * kChunkItems, [&](size_t, size_t, size_t) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::lock_guard<std::mutex> guard(lock);
            ids.insert(std::this_thread::get_id());
        });
        return ids.size();
    };
    EXPECT_LE(threadsSeen(8), 8u);
    const uint32_t made = poolWorkers();
    EXPECT_GE(made, 1u);
    for (int repeat = 0; repeat < 50; ++repeat)
        ASSERT_LE(threadsSeen(1 + repeat % 8), static_cast<size_t>(1 + repeat % 8));
    EXPECT_EQ(poolWorkers(), made);
    EXPECT_EQ(threadsSeen(1), 1u);
}

} // namespace
