// The Linux backend with links on several threads at once: udev listings and libusb transfers on
// one context, each probe installed on a thread of its own. Run under ThreadSanitizer as well.

#include "ProbeFarEnd.h"
#include "UsbTestbed.h"
#include "UsbfsEmulator.h"

#include "update/FirmwareInstallation.h"
#include "update/ProbeLink.h"
#include "firmware/Catalogue.h"
#include "link/Discovery.h"
#include "link/HException.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace usbfs_test;

namespace {

std::string hex4(std::uint16_t value)
{
    char text[5];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

// The whole procedure for one probe, found by serial number. The message of a failure, or empty.
std::string installBySerial(const std::string& serial)
{
    try {
        for (DeviceRecord device : selectDevices(listAttachedUsbDevices(), quorvexVendorId, -1)) {
            if (device.serialNumber != serial)
                continue;
            std::unique_ptr<HDataLink> link = openProbeLink(device);
            // An erased probe: a plain connect, no handover (the emulated node cannot leave the bus).
            FirmwareInstallation(*catalogueEntryFor(device), nullptr).run(device, link, true);
            return {};
        }
        return "not listed";
    } catch (const HException& error) {
        return error.message();
    }
}

} // namespace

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
            FakeUsbDevice{.sysName = "1-" + std::to_string(port), .product = hex4(models[i].productId),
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
