// The links and the loader protocol together, against virtual probes behind the maker's driver
// and behind the FTDI bridge.

#include "firmware/Catalogue.h"
#include "link/Discovery.h"
#include "link/ProbeLinkFactory.h"
#include "link/HException.h"
#include "loader/LoaderProtocol.h"
#include "sim/VirtualWorld.h"

#include "tests/support/Raised.h"

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;

using testsupport::messageOf;

namespace {

// The world is declared before the scope because the scope is built from its services, and members
// are destroyed in reverse, so the scope ends while those services still exist.
class OverVirtualProbes : public ::testing::Test {
protected:
    sim::VirtualWorld world;
    platform::ScopedServices scope{world.services()};

    // Locals of a test body are gone by the time this runs, while the world is still alive. Links
    // have therefore closed their handles, and whatever is still counted was leaked.
    ~OverVirtualProbes() override
    {
        EXPECT_EQ(world.openHandles(), 0u) << "a test left a handle open";
        EXPECT_EQ(world.outstandingRequests(), 0u);
    }

    // Exactly one probe may be attached when this is called, which is why loops unplug theirs at
    // the end of a round. The expectation does not stop the function, so an empty list is caught
    // separately before front() is used on it.
    DeviceRecord onlyProbe()
    {
        std::vector<DeviceRecord> probes = selectDevices(listAttachedUsbDevices(), quorvexVendorId, -1);
        EXPECT_EQ(probes.size(), 1u);
        return probes.empty() ? DeviceRecord{} : probes.front();
    }

    // Time is read from the virtual world, so the result depends on the simulated waits and not on
    // the speed of the machine, and tests can ask for exact values.
    std::chrono::nanoseconds elapsed(const std::function<void()>& action)
    {
        auto before = world.now();
        action();
        return world.now() - before;
    }

};

struct Model {
    std::uint16_t productId;
    const char* serial;
};

// Each product is taken through the whole installation, and the model decides which kind of link
// openDeviceLink returns.
class CarriedImageInstall : public OverVirtualProbes, public ::testing::WithParamInterface<Model> {};

// Connect, erase, write, check and disconnect in pieces as the updater does, then the loader
// reports the new image.
TEST_P(CarriedImageInstall, LandsInTheProbesMemoryAndIsReportedBack)
{
    sim::VirtualDevice& device = world.attachProbe(sim::modelProbe(GetParam().productId, GetParam().serial, false));
    DeviceRecord record = onlyProbe();
    // The dereference relies on the catalogue having an entry for every product listed in the
    // instantiation below.
    const FirmwareCatalogueEntry& entry = *catalogueEntryFor(record);
    {
        std::unique_ptr<HDataLink> link = openDeviceLink(record);
        link->setTimeout(60000);

        LoaderInfo before;
        loaderGetInfo(*link, before);
        EXPECT_EQ(before.imagePresent, 0u);

        loaderConnect(*link, true);
        // The last piece may be shorter. An image of 20000 bytes would go as 8192, 8192 and 3616,
        // and the minimum in each loop keeps the last one from reaching past the image.
        constexpr std::uint32_t piece = 8192;
        // The whole range is erased before the first byte is written. Erasing a piece after
        // writing it would wipe it again.
        for (std::uint32_t done = 0; done < entry.imageLength; done += piece)
            loaderEraseMemory(*link, entry.loadAddress + done, std::min(piece, entry.imageLength - done));
        // Target address and source pointer advance by the same offset, so each piece lands where
        // it belongs in the image.
        for (std::uint32_t done = 0; done < entry.imageLength; done += piece)
            loaderWriteMemory(*link, entry.loadAddress + done, std::min(piece, entry.imageLength - done),
                              entry.image + done);
        for (std::uint32_t done = 0; done < entry.imageLength; done += piece)
            EXPECT_TRUE(loaderCheckMemory(*link, entry.loadAddress + done, std::min(piece, entry.imageLength - done),
                                          entry.image + done));
        loaderDisconnect(*link);

        LoaderInfo after;
        loaderGetInfo(*link, after);
        EXPECT_EQ(after.imagePresent, 1u);
        // Only the first six characters of the two descriptions are held against each other, so a
        // difference further on does not fail the test.
        EXPECT_EQ(versionDescription(after.installedHeader).substr(0, 6),
                  versionDescription(decodeImageHeader(entry.image)).substr(0, 6));
    }
    // The memory is looked at directly in the virtual probe. This does not depend on the loader's
    // own check, which travels over the link under test. The link is closed by then.
    EXPECT_TRUE(device.probe()->holdsImage(entry.loadAddress, {entry.image, entry.imageLength}));
}

// Products 3 and 5 go through the bridge, 4 and 16 through the native link. The product number
// forms the test name and so may appear only once.
INSTANTIATE_TEST_SUITE_P(Models, CarriedImageInstall,
                         ::testing::Values(Model{3, "T1"}, Model{5, "P1"}, Model{4, "04020001"}, Model{16, "H1"}),
                         [](const auto& p) { return "Product" + std::to_string(p.param.productId); });

// One product of each link kind starts with firmware installed. The checksum comparison shows that
// the header read over the link is the one of the catalogue image and not just a well-formed
// header.
TEST_F(OverVirtualProbes, InstalledFirmwareIsReadOverBothKindsOfLink)
{
    for (std::uint16_t product : {std::uint16_t{3}, std::uint16_t{16}}) {
        sim::VirtualDevice& device = world.attachProbe(sim::modelProbe(product, "S", true));
        DeviceRecord record = onlyProbe();
        const FirmwareCatalogueEntry& entry = *catalogueEntryFor(record);
        {
            std::unique_ptr<HDataLink> link = openDeviceLink(record);
            LoaderInfo info;
            loaderGetInfo(*link, info);
            EXPECT_EQ(info.imagePresent, 1u);
            EXPECT_EQ(info.installedHeader.magic, imageMagic);
            EXPECT_EQ(info.installedHeader.payloadChecksum, decodeImageHeader(entry.image).payloadChecksum);
        }
        // The next round calls onlyProbe again, which would find two devices if this one stayed.
        // The inner block has closed the link before.
        device.unplug();
    }
}

// The fourth attempt succeeds. Three pauses of 1000 ms give exactly 3000 ms, and no pause follows
// the accepted connect.
TEST_F(OverVirtualProbes, BusyApplicationHandsOverAfterPauses)
{
    sim::ProbeConfig config = sim::modelProbe(5, "P", true);
    config.busyConnects = 3;
    world.attachProbe(config);
    std::unique_ptr<HDataLink> link = openDeviceLink(onlyProbe());
    link->setTimeout(60000);
    EXPECT_EQ(elapsed([&] { loaderConnect(*link, true); }), 3000ms) << "three busy answers, three pauses";
}

// The time waited is a lower bound, and the test allows less than 50 ms on top of it.
struct TimeoutCase {
    std::uint16_t productId;
    std::int32_t setTimeout; // 0: the link's own default
    const char* message;
    std::chrono::milliseconds waited;
};

class NoReply : public OverVirtualProbes, public ::testing::WithParamInterface<TimeoutCase> {};

// The probe takes the request but never answers, so the whole wait falls on the read. A timeout of
// 0 in the table leaves the link untouched, which shows the defaults: 10000 ms for product 16 and
// 1000 ms for product 3.
TEST_P(NoReply, EndsAtTheLinksTimeoutWithItsMessage)
{
    const TimeoutCase& c = GetParam();
    sim::VirtualDevice& device = world.attachProbe(sim::modelProbe(c.productId, "S", false));
    device.probe()->faults().inject(sim::Fault::NoReply, sim::always);
    std::unique_ptr<HDataLink> link = openDeviceLink(onlyProbe());
    if (c.setTimeout)
        link->setTimeout(c.setTimeout);
    LoaderInfo info;
    std::string message;
    auto waited = elapsed([&] { message = messageOf([&] { loaderGetInfo(*link, info); }); });
    EXPECT_EQ(message, c.message);
    EXPECT_GE(waited, c.waited);
    EXPECT_LT(waited, c.waited + 50ms);
}

// Product 16 appears twice, so the name needs the timeout as well to stay unique, as in
// Product16_0 and Product16_60000.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoReply,
    ::testing::Values(TimeoutCase{16, 0, "read operation timed out", 10000ms},
                      TimeoutCase{16, 60000, "read operation timed out", 60000ms},
                      TimeoutCase{4, 2000, "read operation timed out", 2000ms},
                      // The bridge link reports by count; the protocol turns a short read into its message.
                      TimeoutCase{3, 0, "hardware error: target JTAG adapter data link read timed out", 1000ms},
                      TimeoutCase{5, 60000, "hardware error: target JTAG adapter data link read timed out", 60000ms}),
    [](const auto& p) { return "Product" + std::to_string(p.param.productId) + "_" + std::to_string(p.param.setTimeout); });

// A refused second open must not disturb the first link, so an exchange follows over it. The link
// is let go before the unplug, and the next round starts with no device attached.
TEST_F(OverVirtualProbes, ASecondOpenIsBusyAndTheFirstLinkCarriesOn)
{
    for (std::uint16_t product : {std::uint16_t{16}, std::uint16_t{3}}) {
        sim::VirtualDevice& device = world.attachProbe(sim::modelProbe(product, "S", false));
        DeviceRecord record = onlyProbe();
        std::unique_ptr<HDataLink> first = openDeviceLink(record);
        EXPECT_EQ(messageOf([&] { openDeviceLink(record); }), "device already in use");
        LoaderInfo info;
        loaderGetInfo(*first, info);
        EXPECT_EQ(info.imagePresent, 0u);
        first.reset();
        device.unplug();
    }
}

// The in pipe is already open when the out pipe is refused. If it stayed open, the next attempt
// would find the device in use.
TEST_F(OverVirtualProbes, TheFirstPipeIsClosedWhenTheSecondFails)
{
    sim::VirtualDevice& device = world.attachProbe(sim::modelProbe(4, "04020000", false));
    DeviceRecord record = onlyProbe();
    device.refuseOpen(sim::Pipe::Out, platform::OpenFailure::Other, 1);
    EXPECT_EQ(messageOf([&] { openDeviceLink(record); }), "cannot open device driver");
    EXPECT_FALSE(device.pipeOpen(sim::Pipe::In));
    EXPECT_NO_THROW(openDeviceLink(record)); // the refusal was for one open only
}

// The record was made while the probe was attached, so this is the case of a device that
// disappears between listing and opening.
TEST_F(OverVirtualProbes, AGonePathCannotBeOpened)
{
    sim::VirtualDevice& device = world.attachProbe(sim::modelProbe(16, "S", false));
    DeviceRecord record = onlyProbe();
    device.unplug();
    EXPECT_EQ(messageOf([&] { openDeviceLink(record); }), "cannot open device driver");
}

// The loop checks every recorded request, so it also shows that nothing else is sent to the bridge
// before the link gives up. Without a limit on the attempts the constructor would never return.
TEST_F(OverVirtualProbes, ABridgeRefusingTheLatencyTimerIsAskedTenTimes)
{
    sim::VirtualDevice& device = world.attachProbe(sim::modelProbe(3, "T", false));
    device.refuseVendorRequest(9);
    DeviceRecord record = onlyProbe();
    EXPECT_EQ(messageOf([&] { openDeviceLink(record); }), "Cannot set latency timer");
    std::size_t latencyAttempts = 0;
    for (const sim::VendorRequestRecord& r : device.vendorRequests()) {
        EXPECT_EQ(r.request, 9u);
        EXPECT_EQ(r.value, 1u);
        EXPECT_EQ(r.index, 1u);
        ++latencyAttempts;
    }
    EXPECT_EQ(latencyAttempts, 10u);
}

// A driver that does not let go of a cancelled read: the link gives the caller's buffer back with
// its time-out, starts no read while the driver holds the old one, and carries on once it ends.
TEST_F(OverVirtualProbes, AReadWhoseCancellationDoesNotEndLeavesTheCallersBufferAlone)
{
    sim::VirtualDevice& device = world.attachProbe(sim::modelProbe(16, "S", false));
    std::unique_ptr<HDataLink> link = openDeviceLink(onlyProbe());
    device.holdCancellations(1);
    // The buffer is on the heap so that it can really be freed while the driver still holds the
    // read.
    auto buffer = std::make_unique<std::vector<std::uint8_t>>(2, 0xEE);
    EXPECT_EQ(messageOf([&] { link->read(buffer->data(), 2); }), "read operation timed out");
    buffer.reset(); // a late write into it would be a use after free
    std::uint8_t other[2] = {};
    // The message is the one for a read that could not be started. The held read still occupies
    // the link's request, and starting another would have two reads share it.
    EXPECT_EQ(messageOf([&] { link->read(other, 2); }), "read operation failed (I/O pending)");

    // The held read takes the reply to this request into the driver's memory.
    const std::uint8_t connect[5] = {loaderTagConnect, loaderMagic[0], loaderMagic[1], loaderMagic[2], loaderMagic[3]};
    EXPECT_EQ(link->write(connect, 5), 5);
    EXPECT_EQ(world.outstandingRequests(), 0u);
    LoaderInfo info;
    loaderGetInfo(*link, info);
    // The refused read must not have received anything later either, although replies have come in
    // since.
    EXPECT_EQ(other[0], 0);
}

// Connect and the first erase use up the two allowed exchanges, so the third one meets a detached
// device. The text differs between the links, so the test asks only that something is raised.
TEST_F(OverVirtualProbes, UnplugMidInstallationFailsTheNextExchange)
{
    for (std::uint16_t product : {std::uint16_t{16}, std::uint16_t{5}}) {
        sim::VirtualDevice& device = world.attachProbe(sim::modelProbe(product, "S", false));
        std::unique_ptr<HDataLink> link = openDeviceLink(onlyProbe());
        device.probe()->unplugAfter(2);
        loaderConnect(*link, true);
        // The block is 0x2000 bytes long and ends at 0x8000, where the next erase begins.
        loaderEraseMemory(*link, 0x6000, 8192);
        EXPECT_NE(messageOf([&] { loaderEraseMemory(*link, 0x8000, 8192); }), "(nothing raised)");
        EXPECT_FALSE(device.attached());
        // The link goes first, so that no handle from before the unplug is open when the device
        // returns. The round ends with it detached for the next onlyProbe.
        link.reset();
        device.plugIn();
        device.unplug();
    }
}

} // namespace
