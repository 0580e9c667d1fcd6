// What one installation costs: the host's CPU over a probe that answers at once, and the time
// over the USB wire model against the least the same transfers could take.

#include "BenchProbes.h"

#include "link/HException.h"
#include "platform/Platform.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <exception>

namespace {

// CPU per installation of each carried image, the probe's firmware installed beforehand (the
// re-enumerating models go through their handover). Time on the virtual clock costs nothing, so
// what is measured is the work of the procedure, the links and the virtual probe itself.
void hostCpuPerInstallation(benchmark::State& state, const bench::Model& model)
{
    for (auto _ : state) {
        state.PauseTiming();
        {
            sim::VirtualWorld world;
            platform::ScopedServices services(world.services());
            sim::VirtualDevice& device = world.attachProbe(sim::modelProbe(model.productId, model.serial, true));
            state.ResumeTiming();
            bench::installOrSkip(state, device);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.counters["image_bytes"] = firmwareCatalogue()[model.catalogueRow].imageLength;
}

// The largest image over USB full speed (1,216,000 B/s and 1 ms per transfer): the installation's
// time on the world's clock, and the sum of what the wire model charges for every transfer the
// probe saw. A ratio of 1 means the host waits for nothing but the wire. Over installed firmware
// the probe is also off the bus for its re-enumeration, which no host can shorten: the handover
// ratio sets the time against both, with device notifications and with listing only.
void wireTimeOverLowerBound(benchmark::State& state, bool firmwareInstalled, bool deviceEvents)
{
    const bench::Model& heron = bench::models[2];
    const sim::WireModel wire = sim::WireModel::usbFullSpeed();
    const sim::ProbeConfig config = sim::modelProbe(heron.productId, heron.serial, firmwareInstalled);
    const double reenumerationSeconds =
        firmwareInstalled && config.reenumeratesOnHandover ? config.reenumerationDelayMs / 1000.0 : 0.0;
    double installSeconds = 0;
    double boundSeconds = 0;
    double transfers = 0;
    for (auto _ : state) {
        sim::VirtualWorld world({.wire = wire});
        world.setDeviceEvents(deviceEvents);
        platform::ScopedServices services(world.services());
        sim::VirtualDevice& device = world.attachProbe(config);
        const auto start = world.now();
        try {
            bench::installCarriedImage(device);
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            break;
        } catch (const HException& error) {
            state.SkipWithError(error.message().c_str());
            break;
        }
        installSeconds = std::chrono::duration<double>(world.now() - start).count();
        std::chrono::nanoseconds bound{0};
        for (const sim::TransferRecord& transfer : device.transfers())
            bound += wire.transferTime(transfer.length);
        boundSeconds = std::chrono::duration<double>(bound).count();
        transfers = static_cast<double>(device.transfers().size());
    }
    state.counters["install_s"] = installSeconds;
    state.counters["lower_bound_s"] = boundSeconds;
    state.counters["ratio"] = boundSeconds > 0 ? installSeconds / boundSeconds : 0;
    state.counters["reenumeration_s"] = reenumerationSeconds;
    state.counters["handover_ratio"] = boundSeconds > 0 ? installSeconds / (boundSeconds + reenumerationSeconds) : 0;
    state.counters["transfers"] = transfers;
}

} // namespace

BENCHMARK_CAPTURE(hostCpuPerInstallation, tallis, bench::models[0])->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hostCpuPerInstallation, wren, bench::models[1])->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hostCpuPerInstallation, heron, bench::models[2])->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hostCpuPerInstallation, plover, bench::models[3])->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(wireTimeOverLowerBound, heron_no_firmware, false, true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(wireTimeOverLowerBound, heron_over_firmware_events, true, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(wireTimeOverLowerBound, heron_over_firmware_listing, true, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK_MAIN();
