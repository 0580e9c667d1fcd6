// From the plug to the device page on show: the window on real time over a real-time virtual
// world, with device notifications and with listing only. The probe is plugged in at a random
// moment of the window's one-second poll, so listing alone takes up to a second, half on average.

#include "BenchProbes.h"

#include "app/Updater.h"
#include "platform/Platform.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <random>

namespace {

// Lets the window's events run for `ms` of real time.
void runEvents(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, ms - static_cast<int>(timer.elapsed()));
}

void plugInToPage(benchmark::State& state, bool deviceEvents)
{
    std::mt19937 phases(20240611);
    std::uniform_int_distribution<int> phaseMs(0, Updater::pollPeriodMs - 1);
    double worstSeconds = 0;
    for (auto _ : state) {
        sim::VirtualWorld world({.realTime = true});
        world.setDeviceEvents(deviceEvents);
        platform::ScopedServices services(world.services());
        Updater window;
        theUpdater = &window;
        runEvents(phaseMs(phases));

        const auto plugged = std::chrono::steady_clock::now();
        world.attachProbe(sim::modelProbe(16, "H0001601", true));
        // Each wake is a notification or the poll timer, so the wait is bounded by the period.
        while (!window.currentDevicePage() && std::chrono::steady_clock::now() - plugged < std::chrono::seconds(3))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - plugged).count();
        theUpdater = nullptr;
        if (!window.currentDevicePage()) {
            state.SkipWithError("no device page within 3 s of the plug");
            break;
        }
        state.SetIterationTime(seconds);
        worstSeconds = std::max(worstSeconds, seconds);
    }
    state.counters["worst_ms"] = worstSeconds * 1000;
}

} // namespace

BENCHMARK_CAPTURE(plugInToPage, events, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(plugInToPage, listing_only, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
