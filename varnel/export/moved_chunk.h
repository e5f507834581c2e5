// varnel/export/moved_chunk.h: the point exports move a scan's records a
// block at a time, so that a scan's moved copy never exists whole.
#pragma once

#include <cstddef>

namespace varnel {

// Records moved per block: 1024 moved points take 32 KiB on the stack.
constexpr size_t kMovedChunk = 1024;

} // namespace varnel
