// One poll's cost on the Linux backend against `lsusb` on the same testbed: one probe among 32 USB
// devices (each with its interface entry, as sysfs has them) in an emulated sysfs (umockdev).
// The poll lists with the vendor hint the window gives and keeps the probes; `lsusb` lists the same
// bus as a program. Reported: the time ratio (poll over lsusb, goal at most 0.5) and our own
// allocations (operator new) per poll. Runs under umockdev-wrapper.

#include "UsbTestbed.h"

#include "firmware/Catalogue.h"
#include "link/Discovery.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

extern char** environ;

namespace {

std::atomic<std::uint64_t> allocations{0};

} // namespace

// Counts every allocation our code makes (libudev's own, in C, go through malloc and are not
// counted). GCC cannot see that these deletes pair with the new below.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace {

constexpr unsigned deviceCount = 32;
constexpr unsigned probeAt = 10; // port 1-10, among the others

// 31 other devices of several vendors and the probe, each with interface 0 as an entry of its own.
void fillTestbed(sim::usbfs::UsbTestbed& testbed)
{
    const char* vendors[] = {"046d", "8087", "0bda", "1d6b", "05e3", "04f2", "0781"};
    for (unsigned port = 1; port <= deviceCount; ++port) {
        const bool probe = port == probeAt;
        char serial[16];
        std::snprintf(serial, sizeof serial, probe ? "HERON001" : "S%07u", port);
        sim::usbfs::FakeUsbDevice device{.sysName = "1-" + std::to_string(port),
                                         .vendor = probe ? sim::usbfs::idText(quorvexVendorId) : vendors[port % std::size(vendors)],
                                         .product = probe ? "0010" : "0001",
                                         .serial = serial,
                                         .interfaceClass = "03",
                                         .interfaceDriver = "usbhid",
                                         .address = port + 1};
        testbed.add(device);
    }
}

// One run of `lsusb` on the testbed (it inherits the emulation), its output thrown away; false
// when it could not run or failed.
bool runLsusb()
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char program[] = "lsusb";
    char* argv[] = {program, nullptr};
    pid_t child = 0;
    const int rc = posix_spawnp(&child, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::size_t listed = 0; // records the last listing gave, before the selection

std::size_t probesFound(std::optional<std::uint16_t> hint)
{
    std::vector<DeviceRecord> records = listAttachedUsbDevices(hint);
    listed = records.size();
    std::vector<DeviceRecord> probes = selectDevices(std::move(records), quorvexVendorId, -1);
    if (!probes.empty())
        benchmark::DoNotOptimize(catalogueEntryFor(probes.front()));
    return probes.size();
}

// The window's poll; lsusb timed on the same testbed in the same run for the ratio.
void pollAgainstLsusb(benchmark::State& state)
{
    sim::usbfs::UsbTestbed testbed;
    fillTestbed(testbed);
    const bool hint = state.range(0) != 0;
    const std::optional<std::uint16_t> vendorHint = hint ? std::optional<std::uint16_t>(quorvexVendorId) : std::nullopt;

    constexpr int lsusbRuns = 20;
    runLsusb(); // warm the caches as the polls warm them
    const auto lsusbStart = std::chrono::steady_clock::now();
    for (int run = 0; run < lsusbRuns; ++run)
        if (!runLsusb()) {
            state.SkipWithError("lsusb did not run on the testbed (is usbutils installed?)");
            return;
        }
    const double lsusbSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - lsusbStart).count() / lsusbRuns;

    const std::uint64_t allocationsBefore = allocations.load();
    const auto pollStart = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (probesFound(vendorHint) != 1) {
            state.SkipWithError("the probe went missing from the listing");
            return;
        }
    }
    const double pollSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - pollStart).count() / static_cast<double>(state.iterations());
    const double perPoll = static_cast<double>(allocations.load() - allocationsBefore) / static_cast<double>(state.iterations());

    state.counters["devices"] = deviceCount;
    state.counters["poll_us"] = pollSeconds * 1e6;
    state.counters["lsusb_us"] = lsusbSeconds * 1e6;
    state.counters["ratio_vs_lsusb"] = pollSeconds / lsusbSeconds;
    state.counters["allocs_per_poll"] = perPoll;
    state.counters["allocs_per_listed_device"] = perPoll / static_cast<double>(listed);
}

} // namespace

BENCHMARK(pollAgainstLsusb)->ArgName("vendor_hint")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
