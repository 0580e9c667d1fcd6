// The reopen cycle of a probe that re-enumerates when its application hands over to its loader:
// with device notifications the probe is tried as soon as it is back, and without them at the
// pauses' ends; either way at most 11 attempts, never two within one pause.
#include "update/FirmwareInstallation.h"
#include "update/ProbeLink.h"
#include "link/Discovery.h"
#include "link/HException.h"
#include "loader/LoaderProtocol.h"
#include "platform/Platform.h"
#include "sim/VirtualWorld.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace {

using std::chrono::milliseconds;

class ReopenCycle : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(world.openHandles(), 0u); }

    // A Heron running its application, back on the bus `backAfterMs` after the handover.
    sim::VirtualDevice& attachHeron(std::uint32_t backAfterMs)
    {
        sim::ProbeConfig config = sim::modelProbe(16, "H0001601", true);
        config.reenumerationDelayMs = backAfterMs;
        return world.attachProbe(config);
    }

    // Runs the installation over a freshly opened link; its message when it fails.
    std::optional<std::string> install()
    {
        std::vector<DeviceRecord> probes = selectDevices(listAttachedUsbDevices(), quorvexVendorId, -1);
        if (probes.size() != 1)
            return "expected one probe";
        DeviceRecord record = probes.front();
        std::unique_ptr<HDataLink> link = openProbeLink(record);
        opensBefore = world.pipeOpenAttempts();
        start = world.now();
        try {
            FirmwareInstallation(*catalogueEntryFor(record), nullptr).run(record, link, false);
        } catch (const HException& error) {
            return error.message();
        }
        return std::nullopt;
    }

    milliseconds elapsed() { return std::chrono::duration_cast<milliseconds>(world.now() - start); }
    std::uint64_t opens() const { return world.pipeOpenAttempts() - opensBefore; }

    sim::VirtualWorld world;
    platform::ScopedServices services{world.services()};
    sim::Nanos start{0};
    std::uint64_t opensBefore = 0;
};

// The probe's time off the bus, and how long the installation takes (the wire costs nothing, so
// that is the reopen cycle's time).
struct BackCase {
    const char* name;
    bool events;
    std::uint32_t backAfterMs;
    std::uint32_t installMs;
};

void PrintTo(const BackCase& tested, std::ostream* out) { *out << tested.name; }

class ProbeComesBack : public ReopenCycle, public ::testing::WithParamInterface<BackCase> {};

} // namespace

TEST_P(ProbeComesBack, IsReachedAtTheFirstAttemptAfterIt)
{
    world.setDeviceEvents(GetParam().events);
    sim::VirtualDevice& device = attachHeron(GetParam().backAfterMs);
    const std::optional<std::string> failure = install();
    ASSERT_FALSE(failure) << *failure;
    EXPECT_EQ(elapsed(), milliseconds(GetParam().installMs));
    EXPECT_EQ(device.enumerations(), 2u);
    const FirmwareCatalogueEntry& heron = *catalogueEntryFor({quorvexVendorId, 16, "H0001601", "", "", ""});
    EXPECT_TRUE(device.probe()->holdsImage(heron.loadAddress, {heron.image, heron.imageLength}));
}

INSTANTIATE_TEST_SUITE_P(
    Backs, ProbeComesBack,
    ::testing::Values(BackCase{"AtOnceWithEvents", true, 0, 0}, BackCase{"AtOnceListingOnly", false, 0, 1000},
                      BackCase{"After2500msWithEvents", true, 2500, 2500},
                      BackCase{"After2500msListingOnly", false, 2500, 3000},
                      BackCase{"AtTheLastAttemptWithEvents", true, 10500, 10500},
                      BackCase{"AtTheLastAttemptListingOnly", false, 10500, 11000}),
    [](const ::testing::TestParamInfo<BackCase>& tested) { return std::string(tested.param.name); });

TEST_F(ReopenCycle, AProbeThatStaysAwayFailsAtTheEleventhAttemptAfterElevenPausesEitherWay)
{
    for (bool events : {true, false}) {
        SCOPED_TRACE(events ? "with events" : "listing only");
        world.setDeviceEvents(events);
        sim::VirtualDevice& device = attachHeron(60 * 60 * 1000);
        EXPECT_EQ(install(), "cannot open device driver");
        EXPECT_EQ(opens(), 11u) << "each attempt refused at its first pipe";
        EXPECT_EQ(elapsed(), milliseconds(11000));
        device.unplug();
    }
}

// Back after the cycle ran out (a slow hand-over of 12 to 14 s): the failure says so by its type,
// while its message stays the last attempt's. A probe back in time that then fails to connect
// is no such case.
TEST_F(ReopenCycle, ACycleThatRanOutIsToldApartFromAConnectThatFailed)
{
    for (std::uint32_t backAfterMs : {12000u, 14000u}) {
        SCOPED_TRACE(backAfterMs);
        sim::VirtualDevice& device = attachHeron(backAfterMs);
        std::vector<DeviceRecord> probes = selectDevices(listAttachedUsbDevices(), quorvexVendorId, -1);
        ASSERT_EQ(probes.size(), 1u);
        DeviceRecord record = probes.front();
        std::unique_ptr<HDataLink> link = openProbeLink(record);
        EXPECT_THROW(FirmwareInstallation(*catalogueEntryFor(record), nullptr).run(record, link, false), ReopenCycleRanOut);
        platform::clock().sleep(5000);
        device.unplug();
    }
    sim::VirtualDevice& device = attachHeron(2000);
    device.probe()->faults().inject(sim::Fault::StatusZero, sim::always, loaderTagConnect);
    std::vector<DeviceRecord> probes = selectDevices(listAttachedUsbDevices(), quorvexVendorId, -1);
    ASSERT_EQ(probes.size(), 1u);
    DeviceRecord record = probes.front();
    std::unique_ptr<HDataLink> link = openProbeLink(record);
    try {
        FirmwareInstallation(*catalogueEntryFor(record), nullptr).run(record, link, false);
        ADD_FAILURE() << "installed";
    } catch (const ReopenCycleRanOut&) {
        ADD_FAILURE() << "a refused connect taken for a probe that did not come back";
    } catch (const HException& error) {
        EXPECT_EQ(error.message(), "connect failed");
    }
}

TEST_F(ReopenCycle, OtherDevicesArrivingDoNotCrowdTheAttempts)
{
    world.setDeviceEvents(true);
    attachHeron(60 * 60 * 1000);
    // A device of another vendor every 300 ms, for longer than the cycle lasts.
    std::function<void(int)> plugAnother = [&](int n) {
        world.attachDevice(0x046D, 0xC52B, "K" + std::to_string(n));
        if (n < 40)
            world.at(world.now() + milliseconds(300), [&, n] { plugAnother(n + 1); });
    };
    world.at(milliseconds(300), [&] { plugAnother(1); });

    EXPECT_EQ(install(), "cannot open device driver");
    EXPECT_EQ(opens(), 11u);
    // Their arrivals bring no attempt forward: the probe is not back.
    EXPECT_EQ(elapsed(), milliseconds(11000));
}

TEST_F(ReopenCycle, AnotherProbeBackFirstSpendsNoAttempt)
{
    world.setDeviceEvents(true);
    sim::VirtualDevice& heron = attachHeron(2500);
    // Another probe of the line comes back from its own handover before this one.
    world.at(milliseconds(2200), [&] { world.attachProbe(sim::modelProbe(16, "H0001602", false)); });
    ASSERT_EQ(install(), std::nullopt);
    EXPECT_EQ(elapsed(), milliseconds(2500)) << "not reached at its own return";
    EXPECT_EQ(heron.enumerations(), 2u);
}
