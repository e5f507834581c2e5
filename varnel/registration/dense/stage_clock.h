// varnel/registration/dense/stage_clock.h: where a pair's time goes in the
// dense solver. A caller that wants the stages' times passes a clock; the
// solver adds each stage's wall and CPU milliseconds to it and prints
// nothing. Without a clock no time is read.
#pragma once

#include <chrono>
#include <ctime>

namespace varnel {

// One stage's time: wall milliseconds, and the CPU milliseconds of the whole
// process over the same span (cpuMs / wallMs is the busy cores while the
// pair runs alone).
struct DenseStageTime {
    double wallMs = 0;
    double cpuMs = 0;
};

// The stages of one pair, in the order they run; each holds both scans.
// The preparation of the two scans overlaps (B's points are kept while A's
// tree and normals are made): its four stages add up both scans' times,
// more than the preparation's own wall time, which `prepare` holds.
struct DenseStageClock {
    DenseStageTime prepare;     // both scans' points, trees and planes
    DenseStageTime keep;        // the points each scan keeps (z band, thinning)
    DenseStageTime order;       // ... put in Morton order and gathered
    DenseStageTime tree;        // the k-d trees
    DenseStageTime normals;     // every point's plane
    DenseStageTime placed;      // partners and fit as placed
    DenseStageTime coarse;      // the coarse search
    DenseStageTime passes;      // the passes
    DenseStageTime information; // the jackknife and the information it settles
    DenseStageTime registered;  // partners and fit at the corrections found
};

// Adds the time from its start to each lap() (and to its end) to a stage of
// a clock; with a null clock it does nothing.
struct DenseStageTimer {
    explicit DenseStageTimer(DenseStageTime *stage) : stage_(stage) {
        if (stage_)
            read();
    }
    ~DenseStageTimer() { lap(nullptr); }
    DenseStageTimer(const DenseStageTimer &) = delete;
    DenseStageTimer &operator=(const DenseStageTimer &) = delete;
    // Ends the stage under way and starts `next` (nothing when null).
    void lap(DenseStageTime *next) {
        if (stage_) {
            const auto wall = wall_;
            const double cpu = cpu_;
            read();
            stage_->wallMs += std::chrono::duration<double, std::milli>(wall_ - wall).count();
            stage_->cpuMs += cpu_ - cpu;
        } else if (next) {
            read();
        }
        stage_ = next;
    }

    void read() {
        wall_ = std::chrono::steady_clock::now();
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        cpu_ = static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
    }
    DenseStageTime *stage_; // the stage under way; null: none
    std::chrono::steady_clock::time_point wall_{};
    double cpu_ = 0; // the process's CPU milliseconds when last read
};

} // namespace varnel
