#include "varnel/setup/pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace varnel {

namespace {

// One call of runTasks, on its caller's stack: its tasks are taken by
// number, first come first served, by its caller and by the workers that
// joined it. The caller returns only once no worker is inside it.
struct Batch {
    const std::function<void(size_t)> *task = nullptr; // valid while done < count
    size_t count = 0;
    std::atomic<size_t> next{0};     // the next task to take
    std::atomic<size_t> done{0};     // tasks finished
    uint32_t seats = 0;              // workers that may still join; under the pool's lock
    std::atomic<uint32_t> inside{0}; // workers that joined and have not left
    std::mutex lock;
    std::condition_variable finished;
};

// Takes and runs tasks of `b` until none is left; the one that finishes the
// last task wakes the caller.
void work(Batch &b) {
    for (size_t i = b.next.fetch_add(1); i < b.count; i = b.next.fetch_add(1)) {
        (*b.task)(i);
        if (b.done.fetch_add(1) + 1 == b.count) {
            std::lock_guard<std::mutex> guard(b.lock);
            b.finished.notify_all();
        }
    }
}

// The workers and the batches that still have seats. Made on first use and
// never destroyed: the workers wait for work until the process ends, so
// that ending it from anywhere never meets a thread to join.
struct Pool {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Batch *> open;
    std::atomic<size_t> openCount{0}; // open.size(), read without the lock
    uint32_t workers = 0;
    size_t wanted = 0;      // the seats of every call under way
    uint32_t mostSeats = 0; // the most seats one call has asked for
};

Pool &pool() {
    static Pool *p = new Pool;
    return *p;
}

// How long a worker that finds no batch open watches for one before it
// sleeps: the stages of a pair follow each other closely, and a worker woken
// from sleep comes too late for a stage of a millisecond.
constexpr auto kWatchBeforeSleep = std::chrono::microseconds(200);

void workerLoop(Pool &p) {
    std::unique_lock<std::mutex> guard(p.lock);
    for (;;) {
        if (p.open.empty()) {
            guard.unlock();
            const auto until = std::chrono::steady_clock::now() + kWatchBeforeSleep;
            while (p.openCount.load(std::memory_order_relaxed) == 0 &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            guard.lock();
        }
        p.wake.wait(guard, [&] { return !p.open.empty(); });
        Batch *b = p.open.front();
        if (--b->seats == 0) {
            p.open.pop_front();
            p.openCount.store(p.open.size(), std::memory_order_relaxed);
        }
        b->inside.fetch_add(1);
        guard.unlock();
        work(*b);
        {
            // The last touch of the batch: its caller may end it once this
            // lock is released.
            std::lock_guard<std::mutex> leaving(b->lock);
            b->inside.fetch_sub(1);
            b->finished.notify_all();
        }
        guard.lock();
    }
}

} // namespace

void runTasks(uint32_t threads, size_t count, const std::function<void(size_t)> &task) {
    const size_t helpers = threads > 1 && count > 1 ? std::min<size_t>(threads - 1, count - 1) : 0;
    if (helpers == 0) {
        for (size_t i = 0; i < count; ++i)
            task(i);
        return;
    }
    Batch batch;
    Batch *b = &batch;
    b->task = &task;
    b->count = count;
    Pool &p = pool();
    {
        std::lock_guard<std::mutex> guard(p.lock);
        b->seats = static_cast<uint32_t>(std::min<size_t>(helpers, kPoolMostWorkers));
        p.open.push_back(b);
        p.openCount.store(p.open.size(), std::memory_order_relaxed);
        // A worker for every seat of the calls under way at once (workers
        // still on their way back from a call just done count as there),
        // but never more than one call has asked for: calls side by side
        // (pairs at once) share the workers one call would have, so the
        // threads at work stay those of THREADS, and a worker that is done
        // with its own call helps the others.
        p.wanted += b->seats;
        p.mostSeats = std::max(p.mostSeats, b->seats);
        while (p.workers < p.wanted && p.workers < p.mostSeats) {
            std::thread(workerLoop, std::ref(p)).detach();
            ++p.workers;
        }
    }
    p.wake.notify_all();
    work(*b);
    {
        // No seat is worth taking any more.
        std::lock_guard<std::mutex> guard(p.lock);
        p.wanted -= helpers < kPoolMostWorkers ? helpers : kPoolMostWorkers;
        for (auto it = p.open.begin(); it != p.open.end(); ++it)
            if (*it == b) {
                p.open.erase(it);
                p.openCount.store(p.open.size(), std::memory_order_relaxed);
                break;
            }
    }
    // Removed from the open batches, no worker joins any more: wait for the
    // tasks and for every worker that joined to have left.
    std::unique_lock<std::mutex> guard(b->lock);
    b->finished.wait(guard, [&] { return b->done.load() == b->count && b->inside.load() == 0; });
}

uint32_t poolWorkers() {
    Pool &p = pool();
    std::lock_guard<std::mutex> guard(p.lock);
    return p.workers;
}

} // namespace varnel
