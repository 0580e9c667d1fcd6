// The Linux backend with links on several threads at once: udev listings and libusb transfers on
// one context, each probe installed on a thread of its own. Run under ThreadSanitizer as well.

#include "ProbeFarEnd.h"
#include "UsbTestbed.h"
#include "UsbfsEmulator.h"

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/FleetCommands.h"
#include "firmware/Catalogue.h"
#include "link/Discovery.h"
#include "link/HException.h"
#include "platform/Platform.h"
#include "platform/linux/UdevLock.h"
#include "tests/concurrency/SharedText.h"
#include "update/FirmwareInstallation.h"
#include "update/ProbeLink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace sim::usbfs;

namespace {

// The whole procedure for one probe, found by serial number. The message of a failure, or empty.
std::string installBySerial(const std::string& serial)
{
    // Runs on worker threads, where an exception that escapes would end the whole process. An
    // HException is turned into text instead, which the test compares with the empty string.
    try {
        for (DeviceRecord device : selectDevices(listAttachedUsbDevices(), quorvexVendorId, -1)) {
            if (device.serialNumber != serial)
                continue;
            std::unique_ptr<HDataLink> link = openProbeLink(device);
            // An erased probe: a plain connect, no handover (the emulated node cannot leave the bus).
            FirmwareInstallation(*catalogueEntryFor(device), nullptr).run(device, link, true);
            // Leaves after the first record with this serial number; the link is closed on the way
            // out by its owner going out of scope.
            return {};
        }
        return "not listed";
    } catch (const HException& error) {
        return error.message();
    }
}

// The system's device database, counting its listings; while the test holds the gate, a listing
// waits, so a device is never listed half made.
class GatedDatabase final : public platform::DeviceDatabase {
public:
    // Keeps a reference only, so the wrapped database must outlive this one.
    explicit GatedDatabase(platform::DeviceDatabase& inner) : inner_(inner) {}

    bool bind() override { return inner_.bind(); }
    std::unique_ptr<platform::InterfaceSet> presentInterfaces(const platform::Guid& interfaceClass) override
    {
        // Held until the inner listing has returned. Whoever takes the gate thus also waits for a
        // listing already under way, not just for later ones to be kept out.
        const std::lock_guard<std::mutex> pass(gate);
        // Counted on entry, so a count of 1 means that the first listing has begun, not that it is
        // finished.
        ++listings;
        return inner_.presentInterfaces(interfaceClass);
    }
    std::unique_ptr<platform::InterfaceSet> presentInterfacesOfVendor(const platform::Guid& interfaceClass,
                                                                      std::uint16_t vendorHint) override
    {
        const std::lock_guard<std::mutex> pass(gate);
        ++listings;
        return inner_.presentInterfacesOfVendor(interfaceClass, vendorHint);
    }
    std::string usbPath(const std::string& devicePath) override { return inner_.usbPath(devicePath); }

    std::mutex gate;
    // Atomic because the test polls it without holding the gate.
    std::atomic<int> listings{0};

private:
    platform::DeviceDatabase& inner_;
};

} // namespace

// The watch starts with no probe there. A second thread waits for its first listing, then creates
// and announces a probe, and the watch must install into it although its next regular listing is
// ten minutes away.
TEST(LinuxThreads, WatchInstallsIntoAProbeAnnouncedByUdevWithoutWaitingForAListing)
{
    UsbTestbed testbed;
    GatedDatabase database(*platform::nativeServices().deviceDatabase);
    platform::ScopedServices services(platform::Services{.deviceDatabase = &database});
    concurrencytest::SharedText out;
    std::ostringstream err;
    std::istringstream in;
    cli::Console console{out.stream(), err, in, false};
    // Listings so far apart that only udev's announcement can bring the probe in time.
    const cli::WatchSettings settings{.listingPeriodMs = 600000, .eventBackstopMs = 600000, .tickMs = 10};

    // Declared outside the thread because the checks after the join still use them. The device
    // comes after the far end it was built on and so is destroyed before it.
    std::unique_ptr<ProbeFarEnd> farEnd;
    std::unique_ptr<EmulatedDevice> device;
    std::thread line([&] {
        // Waits up to 30 s (3000 times 10 ms) for the first listing. A probe made earlier could be
        // found by that listing, and the announcement would not be tested.
        for (int i = 0; i < 3000 && database.listings == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        {
            // The gate is taken before the udev lock because a listing also enters the backend
            // with the gate already held. The opposite order could leave the two threads waiting
            // for each other.
            const std::lock_guard<std::mutex> hold(database.gate);
            // The testbed calls libudev too: not at once with the backend.
            const std::lock_guard<std::mutex> udev(platform::linux_backend::udevMutex());
            farEnd = std::make_unique<ProbeFarEnd>(sim::modelProbe(16, "HERON001", false));
            device = std::make_unique<EmulatedDevice>(
                testbed, FakeUsbDevice{.sysName = "1-2", .serial = "HERON001", .address = 3}, *farEnd);
            // Sent with the gate still held: a listing made in answer to it waits until this block
            // ends and then finds the finished device.
            umockdev_testbed_uevent(testbed.get(), "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2", "add");
        }
        if (!out.waitFor("1 probe: "))
            std::raise(SIGINT); // ends the watch, so the test fails rather than hangs
    });
    const int status = cli::watchProbes(cli::parseArguments({"watch", "--once"}).options, console, settings);
    line.join();

    EXPECT_EQ(status, cli::exitSuccess) << err.str();
    EXPECT_NE(out.text().find("HERON001  Quorvex Heron  plugged in at 1-2\n"), std::string::npos) << out.text();
    EXPECT_NE(out.text().find("HERON001  Quorvex Heron  Not Installed -> "), std::string::npos) << out.text();
    // Ends the test before the pointer is dereferenced below.
    ASSERT_TRUE(farEnd);
    const FirmwareCatalogueEntry& entry =
        *catalogueEntryFor(DeviceRecord{quorvexVendorId, 16, "HERON001", "", "", ""});
    EXPECT_TRUE(farEnd->probe().holdsImage(entry.loadAddress, {entry.image, entry.imageLength}));
    // The watch must have closed its handle on the device by the time it returns.
    EXPECT_EQ(testbed.openDescriptors(device->node), 0u);
}

TEST(LinuxThreads, EveryModelInstalledOnItsOwnThreadOverOneContext)
{
    struct Probe {
        std::uint16_t productId;
        std::string serial;
    };
    const std::vector<Probe> models{{3, "TALLIS01"}, {4, "04020001"}, {16, "HERON001"}, {5, "PLOVER01"}};

    UsbTestbed testbed;
    std::vector<std::unique_ptr<ProbeFarEnd>> farEnds;
    std::vector<std::unique_ptr<EmulatedDevice>> devices;
    for (std::size_t i = 0; i < models.size(); ++i) {
        farEnds.push_back(std::make_unique<ProbeFarEnd>(sim::modelProbe(models[i].productId, models[i].serial, false)));
        const unsigned port = static_cast<unsigned>(i + 1);
        devices.push_back(std::make_unique<EmulatedDevice>(
            testbed,
            FakeUsbDevice{.sysName = "1-" + std::to_string(port), .product = idText(models[i].productId),
                          .serial = models[i].serial, .address = port + 1},
            *farEnds.back()));
    }

    std::vector<std::string> outcomes(models.size());
    std::atomic<std::size_t> finished{0};
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < models.size(); ++i)
        workers.emplace_back([&, i] {
            outcomes[i] = installBySerial(models[i].serial);
            ++finished;
        });
    // Meanwhile another thread keeps listing, as a watching front end does.
    std::size_t listings = 0;
    while (finished < models.size()) {
        EXPECT_EQ(selectDevices(listAttachedUsbDevices(), quorvexVendorId, -1).size(), models.size());
        ++listings;
    }
    for (std::thread& worker : workers)
        worker.join();

    EXPECT_GT(listings, 0u);
    for (std::size_t i = 0; i < models.size(); ++i) {
        SCOPED_TRACE(models[i].serial);
        EXPECT_EQ(outcomes[i], "");
        const FirmwareCatalogueEntry& entry = *catalogueEntryFor(
            DeviceRecord{quorvexVendorId, models[i].productId, models[i].serial, "", "", ""});
        EXPECT_TRUE(farEnds[i]->probe().holdsImage(entry.loadAddress, {entry.image, entry.imageLength}));
        EXPECT_EQ(devices[i]->usbfs.urbsInFlight(), 0u);
        EXPECT_EQ(testbed.openDescriptors(devices[i]->node), 0u);
    }
}

// Four threads each hold a subscription of their own and list devices between their waits, while
// the test's thread sends ten announcements. Each subscription must hear all ten.
TEST(LinuxThreads, ListingsAndNotificationsOnSeveralThreadsAtOnce)
{
    UsbTestbed testbed;
    testbed.add({.sysName = "1-2", .serial = "HERON001"});
    const std::string sysPath = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";
    constexpr int threads = 4;
    std::atomic<int> subscribed{0};
    std::atomic<bool> done{false};
    std::vector<std::atomic<std::uint32_t>> heard(threads);
    std::vector<std::thread> listeners;
    for (int i = 0; i < threads; ++i)
        listeners.emplace_back([&, i] {
            // Subscribed before being counted: the first announcement goes out only when all four
            // are counted, so none can miss it.
            std::unique_ptr<platform::DeviceEventStream> stream = platform::deviceEvents().subscribe();
            // Counted even if there is no stream, so the test's thread does not wait forever; that
            // listener's count stays 0 and the last check reports it.
            ++subscribed;
            while (stream && !done) {
                // A short wait, so that the loop soon notices done when no event comes.
                if (stream->wait(10))
                    heard[static_cast<std::size_t>(i)] += stream->drain().arrivals;
                listAttachedUsbDevices(quorvexVendorId);
            }
        });
    while (subscribed < threads)
        std::this_thread::yield();
    auto allHeard = [&](std::uint32_t count) {
        for (int t = 0; t < threads; ++t)
            if (heard[static_cast<std::size_t>(t)] < count)
                return false;
        return true;
    };
    // One announcement at a time, so that the sockets never fill up.
    for (std::uint32_t round = 1; round <= 10; ++round) {
        {
            // The testbed calls libudev too: not at once with the backend.
            const std::lock_guard<std::mutex> udev(platform::linux_backend::udevMutex());
            umockdev_testbed_uevent(testbed.get(), sysPath.c_str(), "add");
        }
        // At most 5 s a round (500 times 10 ms). A round that runs out of time is not reported
        // here but shows in the totals below.
        for (int i = 0; i < 500 && !allHeard(round); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    done = true;
    for (std::thread& listener : listeners)
        listener.join();
    // Exactly ten: a lost announcement fails the check, and so does one counted twice.
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(heard[static_cast<std::size_t>(t)], 10u) << "listener " << t;
}
