// varnel/geometry/both_clouds.h: the two clouds of a pair, worked on side by
// side when workers are to spare. Each cloud's work touches only its own
// arrays, so the results are the same either way.
#pragma once

#include <thread>
#include <utility>

namespace varnel {

// Runs cloudA() and cloudB(): on two threads when `sideBySide`, else one
// after the other on the calling thread. Returns when both are done.
template <class A, class B> void forBothClouds(bool sideBySide, A &&cloudA, B &&cloudB) {
    if (!sideBySide) {
        cloudA();
        cloudB();
        return;
    }
    std::thread other(std::forward<B>(cloudB));
    cloudA();
    other.join();
}

} // namespace varnel
