// Reading a station's slots file: the time per line stays the same however long the file, so a
// file at the size limit is read in a blink.

#include "cli/station/SlotsFile.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string slotsText(std::int64_t lines)
{
    std::string text = "# a station\n";
    for (std::int64_t i = 0; i < lines; ++i)
        text += "3-" + std::to_string(i) + " slot " + std::to_string(i) + '\n';
    return text;
}

void parseSlotsFile(benchmark::State& state)
{
    const std::string text = slotsText(state.range(0));
    for (auto _ : state) {
        cli::SlotsParse parse = cli::parseSlots(text);
        benchmark::DoNotOptimize(parse);
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

} // namespace

BENCHMARK(parseSlotsFile)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
