#pragma once

#include <cstdint>

namespace soak {

// Blocks from operator new not yet given back, over the whole program: the test binary that
// links LiveAllocations.cpp counts every allocation made through operator new.
std::int64_t liveAllocations();

// Bytes the heap holds for the program now, from malloc itself, so what Qt and the C library
// allocate past operator new counts too.
std::int64_t liveHeapBytes();

} // namespace soak
