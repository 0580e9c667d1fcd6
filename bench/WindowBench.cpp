// From the plug to the device page on show: the window on real time over a real-time virtual
// world, with device notifications and with listing only. The probe is plugged in at a random
// moment of the window's one-second poll, so listing alone takes up to a second, half on average.

#include "BenchProbes.h"

#include "app/Updater.h"
#include "platform/Platform.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <random>
#include <time.h>

namespace {

// Lets the window's events run for `ms` of real time, asleep while none comes: processEvents with
// a time returns at once when nothing waits, and a loop of it would spin, its CPU counted as the
// window's.
void runEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU time of this thread, the window's, in seconds.
double windowCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void plugInToPage(benchmark::State& state, bool deviceEvents)
{
    std::mt19937 phases(20240611);
    std::uniform_int_distribution<int> phaseMs(0, Updater::pollPeriodMs - 1);
    double worstSeconds = 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        sim::VirtualWorld world({.realTime = true});
        world.setDeviceEvents(deviceEvents);
        platform::ScopedServices services(world.services());
        Updater window;
        theUpdater = &window;
        runEvents(phaseMs(phases));

        const auto plugged = std::chrono::steady_clock::now();
        const double cpuAtPlug = windowCpuSeconds();
        world.attachProbe(sim::modelProbe(16, "H0001601", true));
        // Each wake is a notification or the poll timer, so the wait is bounded by the period.
        while (!window.currentDevicePage() && std::chrono::steady_clock::now() - plugged < std::chrono::seconds(3))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - plugged).count();
        cpuSeconds += windowCpuSeconds() - cpuAtPlug;
        theUpdater = nullptr;
        if (!window.currentDevicePage()) {
            state.SkipWithError("no device page within 3 s of the plug");
            break;
        }
        state.SetIterationTime(seconds);
        worstSeconds = std::max(worstSeconds, seconds);
    }
    state.counters["worst_ms"] = worstSeconds * 1000;
    // The window's own work from the plug to the page, per plug; the CPU column holds the rest of
    // the iteration too (the window idle through its poll period before the plug).
    state.counters["window_cpu_ms"] = benchmark::Counter(cpuSeconds * 1000, benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK_CAPTURE(plugInToPage, events, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(plugInToPage, listing_only, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
