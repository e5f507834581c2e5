// varnel/setup/pool.h: the run's one set of workers. Every piece of work done
// side by side -- the chunks of a stage, the two clouds of a pair, the
// candidates of a search -- is handed to the same workers, made once and kept
// for the rest of the run, instead of threads made and joined per stage. A
// caller always works on its own tasks too, so work handed out from within a
// task (a stage inside one of several pairs) cannot wait for a worker that
// never comes. Which thread runs a task is not fixed; a task that writes only
// its own results, summed afterwards in task order, gives the same bytes for
// any number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace varnel {

// Calls task(i) for every i in 0 .. count - 1, each once and in no set order,
// on up to `threads` threads: the calling one and at most threads - 1 of the
// pool's workers (the pool grows to the number of workers asked for at once,
// but to no more than the most one call has asked for, and at most
// kPoolMostWorkers). Returns when every task is done.
void runTasks(uint32_t threads, size_t count, const std::function<void(size_t)> &task);

// The most workers the pool makes, whatever is asked of it.
constexpr uint32_t kPoolMostWorkers = 256;

// The workers the pool holds now (made so far; none are ever ended).
uint32_t poolWorkers();

} // namespace varnel
