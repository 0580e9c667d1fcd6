// memoryChecksum throughput over one installation piece, the largest carried image and 1 MiB,
// each path beside a plain slice-by-8 written here, so the ratio is measured in one binary.
// The counters "vs_slice8" are this path's throughput over the reference's at the same size.

#include "loader/MemoryChecksum.h"
#include "loader/MemoryChecksumPaths.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <algorithm>
#include <vector>

namespace {

// A textbook slice-by-8 for the MSB-first CRC-32/BZIP2, kept independent of the product's tables.
struct ReferenceSliceBy8 {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    ReferenceSliceBy8()
    {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i << 24;
            for (int k = 0; k < 8; ++k)
                c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
            t[0][i] = c;
        }
        for (std::size_t s = 1; s < 8; ++s)
            for (std::size_t i = 0; i < 256; ++i)
                t[s][i] = (t[s - 1][i] << 8) ^ t[0][t[s - 1][i] >> 24];
    }
    std::uint32_t operator()(const std::uint8_t* p, std::size_t n) const
    {
        std::uint32_t c = 0xFFFFFFFFu;
        for (; n >= 8; p += 8, n -= 8) {
            c ^= (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
            c = t[7][c >> 24] ^ t[6][(c >> 16) & 255] ^ t[5][(c >> 8) & 255] ^ t[4][c & 255] ^ t[3][p[4]] ^
                t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        }
        for (; n > 0; ++p, --n)
            c = t[0][(c >> 24) ^ *p] ^ (c << 8);
        return ~c;
    }
};

const ReferenceSliceBy8 reference;

std::vector<std::uint8_t> bytesOf(std::int64_t size)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
    return bytes;
}

// Seconds per byte of the reference over these bytes: the best of three short runs, taken right
// after the path's own loop so both see the same clock speed; the best-of favours the reference.
double referenceSecondsPerByte(const std::vector<std::uint8_t>& bytes)
{
    double best = 1e9;
    for (int trial = 0; trial < 3; ++trial) {
        const auto start = std::chrono::steady_clock::now();
        std::size_t total = 0;
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(100)) {
            benchmark::DoNotOptimize(reference(bytes.data(), bytes.size()));
            total += bytes.size();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, seconds / static_cast<double>(total));
    }
    return best;
}

template <typename Checksum>
void run(benchmark::State& state, Checksum checksum)
{
    const auto bytes = bytesOf(state.range(0));
    if (checksum(bytes.data(), bytes.size()) != reference(bytes.data(), bytes.size())) {
        state.SkipWithError("differs from the reference");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(checksum(bytes.data(), bytes.size()));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double processed = static_cast<double>(state.iterations()) * static_cast<double>(bytes.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(processed));
    state.counters["vs_slice8"] = referenceSecondsPerByte(bytes) * processed / seconds;
}

void memoryChecksumThroughput(benchmark::State& state) { run(state, memoryChecksum); }
void portablePathThroughput(benchmark::State& state) { run(state, checksum::portable); }
void foldingPathThroughput(benchmark::State& state)
{
    if (!checksum::foldingAvailable()) {
        state.SkipWithError("no carry-less multiply on this CPU or build");
        return;
    }
    run(state, checksum::folding);
}
void referenceSliceBy8Throughput(benchmark::State& state) { run(state, std::cref(reference)); }

} // namespace

BENCHMARK(memoryChecksumThroughput)->Arg(8192)->Arg(349968)->Arg(1 << 20);
BENCHMARK(portablePathThroughput)->Arg(8192)->Arg(349968)->Arg(1 << 20);
BENCHMARK(foldingPathThroughput)->Arg(8192)->Arg(349968)->Arg(1 << 20);
BENCHMARK(referenceSliceBy8Throughput)->Arg(8192)->Arg(349968)->Arg(1 << 20);

BENCHMARK_MAIN();
