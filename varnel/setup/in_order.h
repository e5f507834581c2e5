// varnel/setup/in_order.h: work side by side, results in order. Jobs run on
// several threads; their results are handed on one by one in job order on
// the calling thread, so that everything printed or written from them comes
// out as from one worker.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "varnel/setup/pool.h"

namespace varnel {

// Runs job(i) for i = 0 .. count − 1 and hands each result to emit(i, result)
// on the calling thread, strictly in the order of i. With `workers` 1 (or 0)
// everything runs on the calling thread, each job followed by its emit. With
// more, that many threads (the pool's) take the jobs in order, and a job starts only while
// the bytes of the jobs in flight and its own bytes(i) fit `budget`, or when
// no other job is in flight (a job larger than the budget runs alone). A job
// is in flight from its start until its result has been emitted, so a result
// that holds the job's data counts until it is handed on. emit
// returns false to stop: no further job starts, those in flight finish and
// are dropped, and runInOrder returns false. A job never sees another's
// result; it must not touch what emit changes.
template <class Result, class Job, class Bytes, class Emit>
bool runInOrder(size_t count, uint32_t workers, uint64_t budget, Bytes &&bytes, Job &&job,
                Emit &&emit) {
    if (workers <= 1 || count <= 1) {
        for (size_t i = 0; i < count; ++i)
            if (!emit(i, job(i)))
                return false;
        return true;
    }
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::optional<Result>> results(count);
    size_t next = 0;       // the next job to start
    uint64_t inFlight = 0; // bytes of the jobs started and not yet emitted
    size_t held = 0;       // jobs started and not yet emitted
    bool stopped = false;  // emit asked to stop

    const auto work = [&] {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            changed.wait(guard, [&] {
                return stopped || next >= count || held == 0 ||
                       (inFlight <= budget && bytes(next) <= budget - inFlight);
            });
            if (stopped || next >= count)
                return;
            const size_t i = next++;
            inFlight += bytes(i);
            ++held;
            guard.unlock();
            Result r = job(i);
            guard.lock();
            results[i].emplace(std::move(r));
            changed.notify_all();
        }
    };
    // The jobs run on the run's pool (one thread of its own calls it and
    // works too), so a worker with no job left helps the jobs still
    // running with the work they hand out.
    const size_t threads = workers < count ? workers : count;
    std::thread jobs(
        [&] { runTasks(static_cast<uint32_t>(threads), threads, [&](size_t) { work(); }); });

    bool completed = true;
    for (size_t i = 0; i < count; ++i) {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return results[i].has_value(); });
        Result r = std::move(*results[i]);
        results[i].reset();
        guard.unlock();
        const bool goOn = emit(i, std::move(r));
        // The result is gone: its bytes may go to the next job.
        guard.lock();
        inFlight -= bytes(i);
        --held;
        guard.unlock();
        changed.notify_all();
        if (!goOn) {
            completed = false;
            break;
        }
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        stopped = true;
    }
    changed.notify_all();
    jobs.join();
    return completed;
}

} // namespace varnel
