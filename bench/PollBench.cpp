// One poll's cost on the virtual world: listing the attached devices, keeping the probes, and
// looking the one probe up in the catalogue, with 1, 8 and 32 devices attached.

#include "BenchProbes.h"

#include "platform/Platform.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void pollVirtualWorld(benchmark::State& state)
{
    sim::VirtualWorld world;
    platform::ScopedServices services(world.services());
    const auto devices = static_cast<int>(state.range(0));
    for (int i = 0; i < devices; ++i) {
        const bench::Model& model = bench::models[static_cast<std::size_t>(i) % bench::models.size()];
        sim::ProbeConfig config = sim::modelProbe(model.productId, model.serial, true);
        config.serial.append("-").append(std::to_string(i));
        world.attachProbe(config);
    }
    for (auto _ : state) {
        std::vector<DeviceRecord> probes = attachedProbes();
        if (static_cast<int>(probes.size()) != devices) {
            state.SkipWithError("a probe went missing from the listing");
            break;
        }
        benchmark::DoNotOptimize(catalogueEntryFor(probes.front()));
    }
}

} // namespace

BENCHMARK(pollVirtualWorld)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
