// varnel/geometry/both_clouds.h: the two clouds of a pair, worked on side by
// side (by the run's pool) when workers are to spare. Each cloud's work touches only its own
// arrays, so the results are the same either way.
#pragma once

#include <cstddef>

#include "varnel/setup/pool.h"

namespace varnel {

// Runs cloudA() and cloudB(): on two threads (the calling one and one of the
// pool's) when `sideBySide`, else one
// after the other on the calling thread. Returns when both are done.
template <class A, class B> void forBothClouds(bool sideBySide, A &&cloudA, B &&cloudB) {
    if (!sideBySide) {
        cloudA();
        cloudB();
        return;
    }
    runTasks(2, 2, [&](size_t i) {
        if (i == 0)
            cloudA();
        else
            cloudB();
    });
}

} // namespace varnel
