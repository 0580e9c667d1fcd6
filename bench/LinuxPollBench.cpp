// One poll's cost on the Linux backend: udev lists the USB devices of an emulated sysfs
// (umockdev) and the probes are kept and looked up, with 1, 8 and 32 devices attached. Runs
// under umockdev-wrapper.

#include "UsbTestbed.h"

#include "firmware/Catalogue.h"
#include "link/Discovery.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

void pollLinuxBackend(benchmark::State& state)
{
    usbfs_test::UsbTestbed testbed;
    const auto devices = static_cast<unsigned>(state.range(0));
    for (unsigned i = 0; i < devices; ++i) {
        char serial[16];
        std::snprintf(serial, sizeof serial, "H%07u", i);
        testbed.add({.sysName = "1-" + std::to_string(i + 1), .product = "0010", .serial = serial, .address = i + 2});
    }
    for (auto _ : state) {
        std::vector<DeviceRecord> probes = selectDevices(listAttachedUsbDevices(), quorvexVendorId, -1);
        if (probes.size() != devices) {
            state.SkipWithError("a probe went missing from the listing");
            break;
        }
        benchmark::DoNotOptimize(catalogueEntryFor(probes.front()));
    }
}

} // namespace

BENCHMARK(pollLinuxBackend)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
