/*
 * Asks the processor or the kernel, depending on the target platform, whether carry-less
 * multiplication can be used.
 */
#include "platform/CpuFeatures.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#elif defined(__aarch64__) && defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace platform {

bool cpuHasCarrylessMultiply()
{
#if defined(__x86_64__) && defined(__GNUC__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid returns 0 when the processor lacks leaf 1; ecx then holds no feature bits to
    // test.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0)
        return false;
    constexpr unsigned pclmulqdq = 1u << 1, ssse3 = 1u << 9;
    return (ecx & pclmulqdq) != 0 && (ecx & ssse3) != 0;
#elif defined(__aarch64__) && defined(__linux__)
    return (getauxval(AT_HWCAP) & HWCAP_PMULL) != 0;
#else
    return false;
#endif
}

} // namespace platform
