// What the session's capture costs: an installation with the capture over the same without it,
// on real time over the USB full-speed wire model, and the capture's size per installed byte.

#include "BenchProbes.h"

#include "link/HException.h"
#include "platform/Platform.h"
#include "update/SessionCapture.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

namespace {

// One installation of the model's carried image into an erased probe; its wall time in seconds.
double installSeconds(const bench::Model& model, const std::optional<std::filesystem::path>& capture,
                      benchmark::State& state)
{
    sim::VirtualWorld world({.realTime = true, .wire = sim::WireModel::usbFullSpeed()});
    platform::ScopedServices services(world.services());
    sim::VirtualDevice& device = world.attachProbe(sim::modelProbe(model.productId, model.serial, false));
    std::optional<SessionCapture> recording;
    if (capture)
        recording.emplace(capture->string(), "bench", [&state](const std::string& text) { state.SkipWithError(text.c_str()); });
    const auto start = std::chrono::steady_clock::now();
    bench::installOrSkip(state, device);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Alternating runs with and without, so that a slow stretch of the machine falls on both.
void captureOverNone(benchmark::State& state, const bench::Model& model)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("qv-bench-capture-" + std::to_string(::getpid()) + ".pcapng");
    double with = 0;
    double without = 0;
    for (auto _ : state) {
        without += installSeconds(model, std::nullopt, state);
        with += installSeconds(model, file, state);
    }
    const double imageBytes = firmwareCatalogue()[model.catalogueRow].imageLength;
    state.counters["ratio"] = without > 0 ? with / without : 0;
    state.counters["install_s"] = without / static_cast<double>(state.iterations());
    state.counters["capture_bytes_per_image_byte"] = static_cast<double>(std::filesystem::file_size(file)) / imageBytes;
    std::filesystem::remove(file);
}

} // namespace

int main(int argc, char** argv)
{
    for (const bench::Model& model : bench::models)
        benchmark::RegisterBenchmark((std::string("captureOverNone/") + model.name).c_str(),
                                     [&model](benchmark::State& state) { captureOverNone(state, model); })
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
