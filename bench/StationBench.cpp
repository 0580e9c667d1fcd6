// A station at work on real time over the USB full-speed wire model: eight slots (two of each
// model), each probe swapped for the next as soon as its unit's record is written and the
// station's settling time has passed, with the CSV file, the log and a program per unit. Reports
// the units per hour the station holds and its CPU per unit (the virtual probes' own work
// included, as a real host would not have it).

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/FleetCommands.h"
#include "platform/Platform.h"
#include "sim/SampleProbes.h"
#include "sim/VirtualWorld.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

class Discard final : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

void stationUnitsPerHour(benchmark::State& state)
{
    const int rounds = 3;
    const std::uint16_t products[] = {3, 3, 4, 4, 5, 5, 16, 16}; // Tallis, Wren, Plover, Heron
    double unitsPerHour = 0;
    double cpuMsPerUnit = 0;
    for (auto _ : state) {
        const std::filesystem::path scratch =
            std::filesystem::temp_directory_path() / ("qv-station-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(scratch);
        std::filesystem::create_directories(scratch);
        sim::WorldOptions options;
        options.realTime = true;
        options.wire = sim::WireModel::usbFullSpeed();
        options.deviceEvents = true;
        options.kernelDeviceNumbers = true;
        sim::VirtualWorld world(options);
        platform::ScopedServices services(world.services());
        std::vector<sim::VirtualDevice*> slots;
        std::string slotsText;
        for (std::size_t i = 0; i < std::size(products); ++i) {
            char serial[16];
            std::snprintf(serial, sizeof serial, "%s%07zu", products[i] == 4 ? "0" : "B", products[i] == 4 ? 4020100 + i : i);
            sim::ProbeConfig config = sim::modelProbe(products[i], serial, true);
            config.reenumerationDelayMs = 100;
            slots.push_back(&world.attachProbe(config));
            slotsText += "1-" + std::to_string(i + 1) + " S" + std::to_string(i + 1) + "\n";
        }
        std::ofstream(scratch / "slots") << slotsText;
        const std::filesystem::path csv = scratch / "units.csv";
        const cli::Options watch =
            cli::parseArguments({"watch", "--force", "--slots", (scratch / "slots").string(), "--csv", csv.string(), "--log",
                                 (scratch / "units.jsonl").string(), "--on-done", "/bin/true", "--"})
                .options;
        Discard discard;
        std::ostream out(&discard);
        std::istringstream in;
        cli::Console console{out, out, in, false};
        const cli::WatchSettings settings{.settleMs = 500};

        const double cpuBefore = processCpuSeconds();
        const Clock::time_point start = Clock::now();
        std::thread watching([&] { cli::watchProbes(watch, console, settings); });
        const int units = rounds * static_cast<int>(slots.size());
        int recorded = 0;
        int plugged = static_cast<int>(slots.size());
        std::vector<std::pair<std::size_t, Clock::time_point>> swaps;
        int csvFile = -1;
        std::string pending;
        bool header = false;
        while (recorded < units && Clock::now() - start < std::chrono::minutes(5)) {
            for (auto swap = swaps.begin(); swap != swaps.end();)
                if (Clock::now() >= swap->second) {
                    slots[swap->first]->plugIn();
                    swap = swaps.erase(swap);
                } else {
                    ++swap;
                }
            if (csvFile < 0)
                csvFile = ::open(csv.c_str(), O_RDONLY | O_CLOEXEC);
            char buffer[8192];
            const ssize_t got = csvFile >= 0 ? ::read(csvFile, buffer, sizeof buffer) : -1;
            if (got <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            pending.append(buffer, static_cast<std::size_t>(got));
            for (std::size_t end; (end = pending.find("\r\n")) != std::string::npos; pending.erase(0, end + 2)) {
                if (!header) {
                    header = true;
                    continue;
                }
                ++recorded;
                // The slot's label is the second field: "S" and its number.
                const std::size_t comma = pending.find(',');
                const std::size_t slot = std::stoul(pending.substr(comma + 2)) - 1;
                slots[slot]->unplug();
                if (plugged < units) {
                    ++plugged;
                    swaps.emplace_back(slot, Clock::now() + std::chrono::milliseconds(settings.settleMs + 100));
                }
            }
        }
        if (csvFile >= 0)
            ::close(csvFile);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::raise(SIGINT);
        watching.join();
        const double cpu = processCpuSeconds() - cpuBefore;
        std::filesystem::remove_all(scratch);
        if (recorded < units) {
            state.SkipWithError("the station did not record every unit in time");
            return;
        }
        unitsPerHour = recorded * 3600.0 / seconds;
        cpuMsPerUnit = cpu * 1e3 / recorded;
    }
    state.counters["units_per_hour"] = unitsPerHour;
    state.counters["cpu_ms_per_unit"] = cpuMsPerUnit;
}

} // namespace

BENCHMARK(stationUnitsPerHour)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
