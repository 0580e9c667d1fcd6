#include "ReplugBus.h"

#include "firmware/Catalogue.h"
#include "link/Discovery.h"
#include "link/ProbeLinkFactory.h"
#include "link/HException.h"
#include "platform/Platform.h"
#include "platform/null/Unavailable.h"
#include "update/FirmwareInstallation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

// The installation procedure over the native Linux backend while the probe leaves the bus: the
// hand-over of the models that re-enumerate, and a probe pulled out in the middle of a phase.

using namespace sim::usbfs;

namespace {

std::vector<DeviceRecord> pollForProbes()
{
    return selectDevices(listAttachedUsbDevices(quorvexVendorId), quorvexVendorId, -1);
}

// A catalogued probe whose firmware is one version behind the carried image, so that the image
// found in it afterwards shows the installation.
sim::ProbeConfig olderFirmware(std::uint16_t productId, const std::string& serial)
{
    sim::ProbeConfig config = sim::modelProbe(productId, serial, true);
    config.installedImage = sim::olderImage(*catalogueEntryFor({quorvexVendorId, productId, serial, "", "", ""}));
    config.reenumerationDelayMs = 500;
    return config;
}

} // namespace

TEST(InstallationOverUsbfs, AReenumeratingProbeIsFoundUnderItsNewNumberAndInstalled)
{
    // A probe without a serial number is known again by the port it comes back to.
    for (auto [productId, serial] :
         {std::pair<std::uint16_t, std::string>{16, "HERON001"}, {4, "04020001"}, {16, ""}}) {
        SCOPED_TRACE(testing::Message() << productId << " \"" << serial << '"');
        ReplugBus bus(olderFirmware(productId, serial));
        // The bus replugs the probe while the procedure sleeps, so the procedure is to pause on
        // the clock: no device notifications.
        platform::ScopedServices services({.clock = &bus, .deviceEvents = &platform::unavailableDeviceEvents()});
        std::vector<DeviceRecord> probes = pollForProbes();
        ASSERT_EQ(probes.size(), 1u);
        DeviceRecord device = probes.front();
        const std::string firstNode = device.devicePath;
        const FirmwareCatalogueEntry& entry = *catalogueEntryFor(device);
        ASSERT_TRUE(entry.reopensAfterConnect);

        std::unique_ptr<HDataLink> link = openDeviceLink(device);
        FirmwareInstallation(entry, nullptr).run(device, link, false);

        // It left at the first connect, ending the read that waited for its answer, and was back
        // under the next device number by the first reopen, half a second later; the record
        // followed it there.
        EXPECT_EQ(bus.urbsShutDownOnLeaving(), 1u);
        EXPECT_EQ(bus.enumerations(), 2u);
        EXPECT_EQ(bus.sleeps(), 1u);
        EXPECT_NE(device.devicePath, firstNode);
        EXPECT_EQ(device.devicePath, bus.node());
        EXPECT_EQ(device.serialNumber, serial);
        EXPECT_TRUE(bus.probe().holdsImage(entry.loadAddress, {entry.image, entry.imageLength}));
        ASSERT_NE(bus.usbfs(), nullptr);
        EXPECT_EQ(bus.usbfs()->urbsInFlight(), 0u);
        EXPECT_TRUE(bus.usbfs()->unknownRequests().empty());

        link.reset();
        EXPECT_EQ(bus.testbed().openDescriptors(bus.node()), 0u);
        EXPECT_EQ(pollForProbes(), std::vector<DeviceRecord>{device});
    }
}

TEST(InstallationOverUsbfs, AProbePulledOutMidPhaseFailsAtOnceWithThePhasesMessage)
{
    enum class Phase { Erase, Download, Verify };
    struct Case {
        std::uint16_t productId;
        std::string serial;
        Phase phase;
        std::string prefix;
    };
    const Case cases[] = {
        {16, "HERON001", Phase::Erase, "Erase failed : "},
        {16, "HERON001", Phase::Download, "Download failed : "},
        {16, "HERON001", Phase::Verify, "Verify failed : "},
        {3, "TALLIS01", Phase::Erase, "Erase failed : "},
        {3, "TALLIS01", Phase::Download, "Download failed : "},
        {3, "TALLIS01", Phase::Verify, "Verify failed : "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix + std::to_string(c.productId));
        // An erased probe: no hand-over, so every request after the connect is a piece.
        ReplugBus bus(sim::modelProbe(c.productId, c.serial, false));
        platform::ScopedServices services({.clock = &bus});
        DeviceRecord device = pollForProbes().at(0);
        const FirmwareCatalogueEntry& entry = *catalogueEntryFor(device);
        const std::uint32_t pieces = (entry.imageLength + installPieceSize - 1) / installPieceSize;
        ASSERT_GE(pieces, 2u);
        // Out after the connect and the phase's first piece: the second piece's transfer ends with it.
        bus.probe().unplugAfter(1 + pieces * static_cast<std::uint32_t>(c.phase) + 1);

        std::unique_ptr<HDataLink> link = openDeviceLink(device);
        const auto started = std::chrono::steady_clock::now();
        std::optional<std::string> message;
        try {
            FirmwareInstallation(entry, nullptr).run(device, link, true);
        } catch (const HException& error) {
            message = error.message();
        }
        // Well inside the link's 60 s time-out: the failed transfer was not waited out.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        ASSERT_TRUE(message);
        EXPECT_EQ(message->rfind(c.prefix, 0), 0u) << *message;
        ASSERT_NE(bus.usbfs(), nullptr);
        EXPECT_TRUE(bus.usbfs()->gone());
        EXPECT_GE(bus.usbfs()->urbsShutDown(), 1u);
        EXPECT_EQ(bus.usbfs()->urbsInFlight(), 0u);

        // The page goes with its link at the next poll, which finds no probe.
        link.reset();
        bus.settle();
        EXPECT_EQ(bus.usbfs(), nullptr);
        EXPECT_TRUE(pollForProbes().empty());
    }
}
