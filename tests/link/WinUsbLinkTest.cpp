// The WinUSB link over the generic USB driver of the virtual world.

#include "WorldFixture.h"

#include "link/UsbQuorvexWinUsbDataLink.h"
#include "loader/LoaderProtocol.h"

#include <gtest/gtest.h>

namespace {

using platform::UsbPipeType;
using sim::Endpoint;

// Puts one probe of product 16 in the world, built without firmware, together with the record a
// link is opened from. The base's TearDown checks for handles left open, so links have to be
// locals that die before it runs.
class WinUsbLink : public worldtest::WorldFixture {
protected:
    sim::VirtualDevice& probe = world.attachProbe(sim::modelProbe(16, "H1", false));
    // Reads the probe's path and driver key, so it has to stay declared after the probe: members
    // are initialised in that order.
    DeviceRecord record = recordOf(probe, 16, "H1");
};

// A driver's endpoint list in the order it is queried, and the pipe ids the link should settle on;
// 0x00 means that no pipe was found.
struct PipeScan {
    const char* name;
    std::vector<Endpoint> endpoints;
    std::uint8_t in;
    std::uint8_t out;
};

class WinUsbPipeScan : public WinUsbLink, public ::testing::WithParamInterface<PipeScan> {};

TEST_P(WinUsbPipeScan, TakesTheFirstBulkPipeOfEachDirection)
{
    // The scan runs in the link's constructor, so the endpoints have to be in place before it.
    probe.access().endpoints = GetParam().endpoints;
    UsbQuorvexWinUsbDataLink link(record);
    EXPECT_EQ(link.inPipeId(), GetParam().in);
    EXPECT_EQ(link.outPipeId(), GetParam().out);
}

constexpr auto bulk = UsbPipeType::Bulk;
constexpr auto interrupt = UsbPipeType::Interrupt;
constexpr auto isochronous = UsbPipeType::Isochronous;

// Bit 0x80 of an id marks an IN pipe. InterruptFirst passes over 0x83 and still takes 0x02 from
// third place, while InInOut has its OUT pipe third as well and ends with 0x00: it is the second
// bulk IN pipe that costs the link its OUT pipe, not the position.
INSTANTIATE_TEST_SUITE_P(
    Cases, WinUsbPipeScan,
    ::testing::Values(PipeScan{"BulkPair", {{0x81, bulk}, {0x02, bulk}}, 0x81, 0x02},
                      PipeScan{"InterruptFirst", {{0x83, interrupt}, {0x81, bulk}, {0x02, bulk}}, 0x81, 0x02},
                      PipeScan{"InInOut", {{0x81, bulk}, {0x82, bulk}, {0x03, bulk}}, 0x81, 0x00},
                      PipeScan{"OutFirst", {{0x01, bulk}, {0x86, bulk}}, 0x86, 0x01},
                      PipeScan{"IsochronousEndsTheScan", {{0x81, bulk}, {0x84, isochronous}, {0x02, bulk}}, 0x81, 0x00},
                      PipeScan{"NoPipes", {}, 0x00, 0x00}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(WinUsbLink, AFailedQueryEndsTheScan)
{
    // The query for pipe 1 fails once 0x81 has been found; the constructor does not throw and
    // keeps that half result.
    probe.access().generic.failingPipeQuery = 1;
    UsbQuorvexWinUsbDataLink withFailingPipe(record);
    EXPECT_EQ(withFailingPipe.inPipeId(), 0x81);
    EXPECT_EQ(withFailingPipe.outPipeId(), 0x00);
}

TEST_F(WinUsbLink, AFailedSettingsQueryFindsNoPipes)
{
    probe.access().generic.settingsQueryFails = true;
    UsbQuorvexWinUsbDataLink link(record);
    EXPECT_EQ(link.inPipeId(), 0x00);
    EXPECT_EQ(link.outPipeId(), 0x00);
}

struct OpenFailure {
    const char* name;
    platform::GenericUsbFailure failure;
    const char* message;
};

class WinUsbOpenFailure : public WinUsbLink, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(WinUsbOpenFailure, RaisesItsMessageAndHoldsNothing)
{
    probe.access().generic.openFailure = GetParam().failure;
    // The constructor throws, so no destructor of the link will run; the fixture's handle check
    // then shows that the failed open released what it took.
    EXPECT_EQ(messageOf([&] { UsbQuorvexWinUsbDataLink link(record); }), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WinUsbOpenFailure,
    ::testing::Values(OpenFailure{"Device", platform::GenericUsbFailure::Device, "cannot open WinUSB device"},
                      OpenFailure{"Library", platform::GenericUsbFailure::Library, "cannot load WinUSB library"},
                      OpenFailure{"EntryPoint", platform::GenericUsbFailure::MissingEntryPoint,
                                  "cannot find WinUSB entry points"},
                      OpenFailure{"Initialise", platform::GenericUsbFailure::Initialise,
                                  "cannot initialise WinUSB interface"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(WinUsbLink, AGoneDeviceOrASecondOpenCannotBeOpened)
{
    // Has to stay alive through the next line, since its hold on the device is what makes the
    // second open fail.
    UsbQuorvexWinUsbDataLink first(record);
    EXPECT_EQ(messageOf([&] { UsbQuorvexWinUsbDataLink second(record); }), "cannot open WinUSB device");
    DeviceRecord gone = record;
    gone.devicePath += "x";
    EXPECT_EQ(messageOf([&] { UsbQuorvexWinUsbDataLink link(gone); }), "cannot open WinUSB device");
}

TEST_F(WinUsbLink, CarriesTheLoaderProtocol)
{
    UsbQuorvexWinUsbDataLink link(record);
    LoaderInfo info;
    loaderGetInfo(link, info);
    EXPECT_EQ(info.imagePresent, 0u);
    ASSERT_EQ(probe.access().generic.transfers.size(), 2u);
    EXPECT_EQ(probe.access().generic.transfers[0].pipeId, 0x02);
    EXPECT_EQ(probe.access().generic.transfers[0].length, static_cast<std::uint32_t>(loaderRequestSize));
    EXPECT_EQ(probe.access().generic.transfers[1].pipeId, 0x81);
}

TEST_F(WinUsbLink, ReadEndpointAddressesTheInPipeOfThatNumber)
{
    probe.access().endpoints = {{0x81, bulk}, {0x02, bulk}, {0x83, bulk}};
    UsbQuorvexWinUsbDataLink link(record);
    std::uint8_t buffer[8];
    // A bare 3 and 0x83 both reach 0x83, which is not the link's own in pipe 0x81.
    link.readEndpoint(3, buffer, 8);
    link.readEndpoint(0x83, buffer, 8);
    ASSERT_EQ(probe.access().generic.transfers.size(), 2u);
    EXPECT_EQ(probe.access().generic.transfers[0].pipeId, 0x83);
    EXPECT_EQ(probe.access().generic.transfers[1].pipeId, 0x83);
}

TEST_F(WinUsbLink, AFailedPipeCallNeverReportsTheWholeLength)
{
    UsbQuorvexWinUsbDataLink link(record);
    std::uint8_t buffer[16] = {};
    EXPECT_EQ(link.read(buffer, 16), 0) << "nothing will come";
    probe.failWrites(1);
    EXPECT_EQ(link.write(buffer, 16), 0);
    probe.unplug();
    EXPECT_EQ(link.write(buffer, 16), 0);
}

TEST_F(WinUsbLink, TransfersInADirectionWithoutAPipeGoToPipeZeroAndFail)
{
    probe.access().endpoints = {{0x81, bulk}};
    UsbQuorvexWinUsbDataLink link(record);
    std::uint8_t bytes[5] = {};
    EXPECT_EQ(link.write(bytes, 5), 0);
    // The write is still handed to the driver with the unset id 0, so the log has an entry for it.
    EXPECT_EQ(probe.access().generic.transfers.back().pipeId, 0x00);
}

TEST_F(WinUsbLink, PacketsMoveNothing)
{
    UsbQuorvexWinUsbDataLink link(record);
    std::uint8_t buffer[8] = {};
    EXPECT_EQ(link.readPacket(buffer, 8), 0);
    EXPECT_EQ(link.writePacket(buffer, 8), 0);
    // Tells a refusal without a driver call from a transfer that failed, as both would return 0.
    EXPECT_TRUE(probe.access().generic.transfers.empty());
}

TEST(WinUsbLinkTimeouts, AreStoredAndBoundNoTransfer)
{
    // A slow wire: the 77-byte reply takes 7.7 s, far past the one-second time-out set.
    sim::VirtualWorld world({.wire = {.bytesPerSecond = 10}});
    platform::ScopedServices scope(world.services());
    sim::VirtualDevice& probe = world.attachProbe(sim::modelProbe(16, "H1", false));
    {
        // An inner scope ends the link before the handles are counted; there is no fixture
        // TearDown here because the world needs its own wire speed.
        UsbQuorvexWinUsbDataLink link(DeviceRecord{0x7A11, 16, "H1", "", probe.devicePath(), ""});
        link.setTimeout(60000);
        EXPECT_EQ(link.timeoutMs(), 60000);
        EXPECT_EQ(link.secondTimeoutMs(), 60000);
        link.setTimeout(1000);
        LoaderInfo info;
        const auto before = world.now();
        EXPECT_NO_THROW(loaderGetInfo(link, info));
        // The time-out of 1000 ms would have cut the reply off after one second if it bound the
        // transfer.
        EXPECT_GT(world.now() - before, std::chrono::seconds(7));
    }
    EXPECT_EQ(world.openHandles(), 0u);
}

} // namespace
