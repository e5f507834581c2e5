// varnel/registration/dense/order_statistic.h: the k-th smallest of many
// floats, found on several threads. The value is the one a sort would put at
// k, whatever the number of threads: counts of integers, however they are
// split, add up to the same counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varnel::dense {

// The k-th smallest (k from 0, k < v.size()) of `v`, which holds no NaN: the
// value std::nth_element puts at k. `v` is left as it is.
float kthSmallest(const std::vector<float> &v, size_t k, uint32_t threads);

} // namespace varnel::dense
