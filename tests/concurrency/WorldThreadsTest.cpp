// The virtual world on real time with links on several threads at once: what the fleet of
// installations stands on. Run under ThreadSanitizer as well.

#include "update/FirmwareInstallation.h"
#include "update/ProbeLink.h"
#include "firmware/Catalogue.h"
#include "firmware/ImageHeader.h"
#include "link/Discovery.h"
#include "link/HException.h"
#include "loader/LoaderProtocol.h"
#include "platform/Platform.h"
#include "sim/VirtualWorld.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

sim::WorldOptions realTime() { return {.realTime = true}; }

// A probe of a model, with its firmware running; the re-enumerating ones come back soon, so the
// handover costs little more than the updater's one reopen pause.
sim::ProbeConfig quickProbe(std::uint16_t productId, const std::string& serial)
{
    sim::ProbeConfig config = sim::modelProbe(productId, serial, true);
    config.reenumerationDelayMs = 100;
    return config;
}

// What the updater does for one probe, on the calling thread: finds it by serial number, opens
// it, reads its loader and installs the carried image. The message of a failure, or empty.
std::string installBySerial(const std::string& serial)
{
    try {
        for (DeviceRecord device : selectDevices(listAttachedUsbDevices(), quorvexVendorId, -1)) {
            if (device.serialNumber != serial)
                continue;
            const FirmwareCatalogueEntry& entry = *catalogueEntryFor(device);
            std::unique_ptr<HDataLink> link = openProbeLink(device);
            LoaderInfo info;
            loaderGetInfo(*link, info);
            const bool missing = !(info.imagePresent == 1 && info.installedHeader.magic == imageMagic);
            FirmwareInstallation(entry, nullptr).run(device, link, missing);
            return {};
        }
        return "not listed";
    } catch (const HException& error) {
        return error.message();
    }
}

bool holdsCarriedImage(sim::VirtualWorld& world, const std::string& serial)
{
    for (sim::VirtualDevice* device : world.presentDevices()) {
        sim::VirtualProbe* probe = device->probe();
        if (!probe || probe->config().serial != serial)
            continue;
        DeviceRecord record{quorvexVendorId, probe->config().productId, serial, "", device->devicePath(), ""};
        const FirmwareCatalogueEntry& entry = *catalogueEntryFor(record);
        return probe->holdsImage(entry.loadAddress, {entry.image, entry.imageLength});
    }
    return false;
}

} // namespace

TEST(WorldThreads, EveryModelInstalledOnItsOwnThreadWhileTheBusChanges)
{
    sim::VirtualWorld world(realTime());
    platform::ScopedServices services(world.services());
    const std::vector<std::pair<std::uint16_t, std::string>> probes{
        {3, "T0000301"}, {4, "04020017"}, {16, "H0001601"}, {5, "P0000501"}};
    for (const auto& [product, serial] : probes)
        world.attachProbe(quickProbe(product, serial));

    std::vector<std::string> outcomes(probes.size());
    std::atomic<std::size_t> finished{0};
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < probes.size(); ++i)
        workers.emplace_back([&, i] {
            outcomes[i] = installBySerial(probes[i].second);
            ++finished;
        });
    // Meanwhile the bus changes under them and is listed, as a watching front end would.
    for (int round = 0; finished < probes.size(); ++round) {
        sim::VirtualDevice& other = world.attachDevice(0x046D, static_cast<std::uint16_t>(0xC000 + round));
        listAttachedUsbDevices();
        other.unplug();
        std::this_thread::sleep_for(5ms);
    }
    for (std::thread& worker : workers)
        worker.join();

    for (std::size_t i = 0; i < probes.size(); ++i) {
        EXPECT_EQ(outcomes[i], "") << probes[i].second;
        EXPECT_TRUE(holdsCarriedImage(world, probes[i].second)) << probes[i].second;
    }
    EXPECT_EQ(world.openHandles(), 0u);
    EXPECT_EQ(world.outstandingRequests(), 0u);
}

TEST(WorldThreads, AWaitLetsOtherThreadsInAndEndsWhenTheyUnplugItsDevice)
{
    sim::VirtualWorld world(realTime());
    platform::ScopedServices services(world.services());
    // No bridge and nothing asked: a read waits for bytes that do not come.
    sim::VirtualDevice& device = world.attachProbe(sim::modelProbe(16, "H0001601", false));

    std::unique_ptr<platform::PipeFile> in = platform::pipeFiles().open(device.devicePath() + "\\PIPE00").file;
    ASSERT_TRUE(in);
    std::unique_ptr<platform::PipeRequest> request = in->createRequest();
    std::uint8_t buffer[64];
    ASSERT_TRUE(request->submitRead(buffer, sizeof buffer));

    std::atomic<bool> returned{false};
    platform::PipeRequest::WaitOutcome outcome = platform::PipeRequest::WaitOutcome::Failed;
    std::optional<std::uint32_t> moved = 0;
    const auto start = std::chrono::steady_clock::now();
    std::thread waiter([&] {
        outcome = request->wait(30000);
        moved = request->result();
        returned = true;
    });
    std::this_thread::sleep_for(100ms); // long enough for the waiter to be in its wait

    // A listing gets through while the other thread waits.
    EXPECT_EQ(listAttachedUsbDevices().size(), 1u);
    EXPECT_FALSE(returned) << "the wait ended before anything happened to its transfer";
    device.unplug();
    waiter.join();

    EXPECT_EQ(outcome, platform::PipeRequest::WaitOutcome::Signalled);
    EXPECT_EQ(moved, std::nullopt) << "a transfer on a device gone completes with failure";
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the wait slept through the unplug";
    request.reset();
    in.reset();
    EXPECT_EQ(world.openHandles(), 0u);
}
