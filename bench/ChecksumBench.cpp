// memoryChecksum throughput over one installation piece, the largest carried image and 1 MiB.

#include "loader/MemoryChecksum.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

void memoryChecksumThroughput(benchmark::State& state)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(state.range(0)));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
    for (auto _ : state)
        benchmark::DoNotOptimize(memoryChecksum(bytes.data(), bytes.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

} // namespace

BENCHMARK(memoryChecksumThroughput)->Arg(8192)->Arg(349968)->Arg(1 << 20);

BENCHMARK_MAIN();
