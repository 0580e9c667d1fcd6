#pragma once

#include <cstdint>

namespace soak {

// Blocks from operator new not yet given back, over the whole program: the test binary that
// links LiveAllocations.cpp counts every allocation made through operator new.
std::int64_t liveAllocations();

} // namespace soak
