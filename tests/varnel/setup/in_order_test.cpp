// Work side by side, results in order: the order of the results, the memory
// budget of the jobs in flight, stopping early, and jobs that hand out work
// of their own sharing the workers.
#include "varnel/setup/in_order.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "varnel/setup/chunks.h"

using namespace varnel;

namespace {

// A job that takes a while, longer for some jobs than for later ones, so
// that results come back out of order.
void pause(size_t i) {
    std::this_thread::sleep_for(std::chrono::microseconds((i * 7919) % 13 * 150));
}

TEST(InOrder, ResultsAreHandedOnInJobOrderWhateverTheWorkers) {
    for (uint32_t workers : {0u, 1u, 2u, 3u, 8u, 64u}) {
        std::vector<size_t> emitted;
        const bool completed = runInOrder<std::string>(
            40, workers, UINT64_MAX, [](size_t) { return uint64_t{1}; },
            [](size_t i) {
                pause(i);
                return std::to_string(i);
            },
            [&](size_t i, std::string r) {
                EXPECT_EQ(r, std::to_string(i));
                emitted.push_back(i);
                return true;
            });
        EXPECT_TRUE(completed);
        ASSERT_EQ(emitted.size(), 40u) << workers;
        for (size_t i = 0; i < emitted.size(); ++i)
            EXPECT_EQ(emitted[i], i) << workers << " workers";
    }
}

// The jobs' bytes, from their start until their result is handed on, stay
// within the budget; a job larger than the budget runs alone.
TEST(InOrder, JobsInFlightStayWithinTheBudget) {
    const std::vector<uint64_t> bytes = {30, 50, 20, 90, 10, 10, 60, 150, 40, 40, 40, 5};
    const uint64_t budget = 100;
    std::atomic<uint64_t> inFlight{0}, peak{0};
    std::atomic<int> alone{0};
    runInOrder<int>(
        bytes.size(), 4, budget, [&](size_t i) { return bytes[i]; },
        [&](size_t i) {
            const uint64_t now = inFlight += bytes[i];
            uint64_t seen = peak;
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            if (bytes[i] > budget && now == bytes[i])
                ++alone;
            pause(i);
            return static_cast<int>(i);
        },
        [&](size_t i, int) {
            inFlight -= bytes[i];
            return true;
        });
    EXPECT_LE(peak.load(), 150u) << "only the oversized job passes the budget";
    EXPECT_EQ(alone.load(), 1) << "the 150-byte job ran with nothing else in flight";
    EXPECT_EQ(inFlight.load(), 0u);
}

TEST(InOrder, AFalseFromEmitStopsTheRunAfterThatResult) {
    for (uint32_t workers : {1u, 4u}) {
        std::vector<size_t> emitted;
        std::atomic<size_t> started{0};
        const bool completed = runInOrder<size_t>(
            1000, workers, UINT64_MAX, [](size_t) { return uint64_t{0}; },
            [&](size_t i) {
                ++started;
                pause(i);
                return i;
            },
            [&](size_t i, size_t) {
                emitted.push_back(i);
                return i < 5;
            });
        EXPECT_FALSE(completed);
        EXPECT_EQ(emitted, (std::vector<size_t>{0, 1, 2, 3, 4, 5})) << workers;
        EXPECT_LT(started.load(), 1000u) << "no job starts once the run stopped";
    }
}

// Jobs that cut work of their own into chunks (pairs side by side, each
// with every worker allowed) never run on more threads at once than the
// workers asked for, and a long job left alone is helped by the workers
// whose jobs are done.
TEST(InOrder, JobsAndTheWorkTheyHandOutShareTheWorkers) {
    constexpr uint32_t kWorkers = 4;
    if (poolWorkers() > kWorkers - 1)
        GTEST_SKIP() << "an earlier test of this process grew the pool beyond " << kWorkers - 1;
    std::atomic<int> busy{0}, most{0};
    std::mutex lock;
    std::set<std::thread::id> lastThreads;
    const size_t jobs = 8;
    runInOrder<int>(
        jobs, kWorkers, ~uint64_t{0}, [](size_t) { return uint64_t{1}; },
        [&](size_t i) {
            // the last job is long: by then the others are done
            const size_t chunks = i + 1 == jobs ? 64 : 4;
            forEachChunk(kWorkers, chunks * kChunkItems, [&](size_t, size_t, size_t) {
                const int now = busy.fetch_add(1) + 1;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(std::chrono::microseconds(300));
                if (i + 1 == jobs) {
                    std::lock_guard<std::mutex> guard(lock);
                    lastThreads.insert(std::this_thread::get_id());
                }
                busy.fetch_sub(1);
            });
            return static_cast<int>(i);
        },
        [](size_t, int) { return true; });
    EXPECT_LE(most.load(), static_cast<int>(kWorkers));
    EXPECT_LE(poolWorkers(), kWorkers - 1);
    EXPECT_GT(lastThreads.size(), 1u) << "the last job was left to one thread";
}

} // namespace
