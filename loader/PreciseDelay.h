#pragma once

#include <cstdint>

// Waits `ms` milliseconds on platform::clock(): a sleep, then, where the clock has a
// high-resolution reading, a busy wait until `ms` have passed since the start, so a sleep that
// returns early is made up. A plain sleep where there is no such reading.
void preciseDelay(std::uint32_t ms);
