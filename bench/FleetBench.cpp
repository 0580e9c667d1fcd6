// Many probes at once: install --all over eight virtual probes on real time, each on a USB
// full-speed wire of its own, against the slowest of them alone; and how soon watch starts
// erasing a probe that was just plugged in, with device notifications and with listing only.

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/FleetCommands.h"
#include "cli/VirtualProbes.h"
#include "loader/LoaderProtocol.h"
#include "platform/Platform.h"
#include "sim/VirtualWorld.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Two of each model, as the command line's --virtual makes them.
const std::vector<std::string> eightProbes{"heron:H1", "heron:H2", "wren:04020017", "wren:04020018",
                                           "tallis:T1", "tallis:T2", "plover:P1", "plover:P2"};

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

sim::WorldOptions fullSpeedRealTime()
{
    sim::WorldOptions options;
    options.realTime = true;
    options.wire = sim::WireModel::usbFullSpeed();
    options.deviceEvents = true;
    return options;
}

struct Run {
    double wallSeconds = 0;
    double cpuSeconds = 0;
    int status = -1;
};

// install --all --yes over these virtual probes in a world of their own.
Run installAll(const std::vector<std::string>& probes)
{
    sim::VirtualWorld world(fullSpeedRealTime());
    platform::ScopedServices services(world.services());
    std::vector<std::string> arguments{"install", "--all", "--yes"};
    cli::ParsedArguments parsed = cli::parseArguments(arguments);
    for (const std::string& probe : probes) {
        const std::size_t colon = probe.find(':');
        parsed.options.virtualProbes.push_back({probe.substr(0, colon), probe.substr(colon + 1)});
    }
    cli::setUpVirtualProbes(world, parsed.options.virtualProbes, {});
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in;
    cli::Console console{out, err, in, false};
    Run run;
    const double cpuBefore = processCpuSeconds();
    const Clock::time_point start = Clock::now();
    run.status = cli::runCommand(parsed.options, console);
    run.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.cpuSeconds = processCpuSeconds() - cpuBefore;
    return run;
}

// The eight in groups of N at once (N = 1, 2, 4, 8), every probe installed once per N: the wall
// time of the eight together over the slowest alone (goal <= 1.15), and the host's CPU per probe
// at each N over that alone (goal at N = 8: <= 1.3; more means threads waiting on one another
// cost CPU). The CPU includes the virtual probes' own work (their checksums), as a real host
// would not.
void installAllOverSlowestAlone(benchmark::State& state)
{
    const std::vector<std::size_t> groupSizes{1, 2, 4, 8};
    std::vector<double> cpuPerProbe(groupSizes.size());
    double slowestAlone = 0;
    Run together;
    for (auto _ : state) {
        slowestAlone = 0;
        for (std::size_t size = 0; size < groupSizes.size(); ++size) {
            const std::size_t n = groupSizes[size];
            double cpu = 0;
            for (std::size_t first = 0; first < eightProbes.size(); first += n) {
                const std::vector<std::string> group(eightProbes.begin() + static_cast<std::ptrdiff_t>(first),
                                                     eightProbes.begin() + static_cast<std::ptrdiff_t>(first + n));
                const Run run = installAll(group);
                if (run.status != cli::exitSuccess) {
                    state.SkipWithError(("failed: " + group.front() + " in a group of " + std::to_string(n)).c_str());
                    return;
                }
                if (n == 1)
                    slowestAlone = std::max(slowestAlone, run.wallSeconds);
                if (n == eightProbes.size())
                    together = run;
                cpu += run.cpuSeconds;
            }
            cpuPerProbe[size] = cpu / static_cast<double>(eightProbes.size());
        }
    }
    state.counters["wall_s"] = together.wallSeconds;
    state.counters["slowest_alone_s"] = slowestAlone;
    state.counters["ratio"] = together.wallSeconds / slowestAlone;
    for (std::size_t size = 0; size < groupSizes.size(); ++size) {
        const std::string n = std::to_string(groupSizes[size]);
        state.counters["cpu_ms_per_probe_n" + n] = cpuPerProbe[size] * 1e3;
        state.counters["cpu_ratio_n" + n] = cpuPerProbe[size] / cpuPerProbe[0];
    }
}

// watch on real time with probes plugged in one after another at a random moment: the time from
// the plug to the probe's first erase request. A Tallis with older firmware: no handover on the
// way, so what is measured is noticing the probe and opening it.
void watchPlugInToFirstErase(benchmark::State& state, bool events)
{
    const int plugs = events ? 20 : 10;
    std::vector<double> latencies;
    for (auto _ : state) {
        sim::VirtualWorld world(fullSpeedRealTime());
        world.setDeviceEvents(events);
        platform::ScopedServices services(world.services());
        std::ostringstream out;
        std::ostringstream err;
        std::istringstream in;
        cli::Console console{out, err, in, false};
        const cli::Options options = cli::parseArguments({"watch", "--count", std::to_string(plugs)}).options;
        std::thread watching([&] { cli::watchProbes(options, console); });

        std::mt19937 random(7);
        std::uniform_int_distribution<int> offset(0, 999);
        latencies.clear();
        for (int plug = 0; plug < plugs; ++plug) {
            std::this_thread::sleep_for(std::chrono::milliseconds(offset(random)));
            const std::string serial = "T" + std::to_string(1000 + plug);
            cli::setUpVirtualProbes(world, {{"tallis", serial}}, {});
            const Clock::time_point plugged = Clock::now();
            sim::VirtualProbe* probe = nullptr;
            {
                const sim::WorldGuard guard(world.lock());
                for (sim::VirtualDevice* device : world.presentDevices())
                    if (device->probe() && device->probe()->config().serial == serial)
                        probe = device->probe();
            }
            for (bool erasing = false; !erasing && Clock::now() - plugged < std::chrono::seconds(30);) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                const sim::WorldGuard guard(world.lock());
                const std::vector<std::uint8_t> tags = probe->requestTags();
                erasing = std::find(tags.begin(), tags.end(), loaderTagEraseMemory) != tags.end();
            }
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - plugged).count());
        }
        watching.join();
    }
    double sum = 0;
    for (double latency : latencies)
        sum += latency;
    state.counters["mean_ms"] = latencies.empty() ? 0 : sum / static_cast<double>(latencies.size());
    state.counters["worst_ms"] = latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
    state.counters["plugs"] = static_cast<double>(latencies.size());
}

} // namespace

BENCHMARK(installAllOverSlowestAlone)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(watchPlugInToFirstErase, events, true)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(watchPlugInToFirstErase, listing_only, false)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
