#pragma once

namespace platform {

// Whether the processor multiplies without carry on 128-bit lanes, as the checksum's folding
// path needs: PCLMULQDQ with SSSE3 on x86-64, PMULL on 64-bit ARM (as the kernel reports it on
// Linux). False on any other processor or system. Asked of the processor at every call.
bool cpuHasCarrylessMultiply();

} // namespace platform
