/*
 * Checks the stream that reports devices arriving on and leaving the simulated bus. A test
 * subscribes, changes the bus, and then looks at the stream's waitable, its counts or the time a
 * wait took. Draining hands over the counts and resets them, so the order of changes and drains
 * decides what each expectation sees. Waits are compared to the exact millisecond, which relies on
 * simulated time.
 */
#include "SimHarness.h"

#include "tests/support/Waitable.h"

#include <functional>

using namespace simtest;
using testsupport::waitableReady;

namespace {

class SimDeviceEvents : public WorldTest {
protected:
    // Events are switched on first, because subscribe() returns null in a world that does not give
    // them.
    std::unique_ptr<platform::DeviceEventStream> subscribe()
    {
        world.setDeviceEvents(true);
        return platform::deviceEvents().subscribe();
    }
};

// A plain pair of counts, so that one comparison covers both numbers and a failure prints them
// through the operator below.
struct Changes {
    std::uint32_t arrivals;
    std::uint32_t removals;
    bool operator==(const Changes&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Changes& changes)
{
    return out << changes.arrivals << " arrivals, " << changes.removals << " removals";
}

// Empties the stream as it reads: a second call with no change in between gives {0, 0}.
Changes taken(platform::DeviceEventStream& stream)
{
    platform::DeviceChanges changes = stream.drain();
    return {changes.arrivals, changes.removals};
}

// A change on the bus made after the subscription, and the notifications it gives.
struct BusChange {
    const char* name;
    std::function<void(sim::VirtualWorld&, sim::VirtualDevice&)> change;
    Changes expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const BusChange& change, std::ostream* out) { *out << change.name; }

class EachBusChange : public SimDeviceEvents, public ::testing::WithParamInterface<BusChange> {};

} // namespace

TEST_F(SimDeviceEvents, NoneUnlessTheWorldGivesThem)
{
    EXPECT_EQ(platform::deviceEvents().subscribe(), nullptr);
    world.setDeviceEvents(true);
    EXPECT_NE(platform::deviceEvents().subscribe(), nullptr);

    // The same switch given as a construction option; the stream is asked of this world's own
    // services, not through platform::deviceEvents().
    sim::VirtualWorld told({.deviceEvents = true});
    EXPECT_NE(told.services().deviceEvents->subscribe(), nullptr);
}

TEST_P(EachBusChange, IsNotifiedOnTheWaitableUntilDrained)
{
    sim::ProbeConfig config;
    // Attached before subscribing, so its own arrival must not show in the counts.
    sim::VirtualDevice& device = world.attachProbe(config);
    auto stream = subscribe();
    ASSERT_NE(stream, nullptr);
    EXPECT_FALSE(waitableReady(stream->waitable())) << "what happened before the subscription";

    GetParam().change(world, device);
    EXPECT_TRUE(waitableReady(stream->waitable()));
    EXPECT_EQ(taken(*stream), GetParam().expected);
    EXPECT_FALSE(waitableReady(stream->waitable()));
    EXPECT_EQ(taken(*stream), (Changes{0, 0}));
}

// The name of each case becomes part of the test's name, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Changes, EachBusChange,
    ::testing::Values(
        BusChange{"Attach", [](sim::VirtualWorld& world, sim::VirtualDevice&) { world.attachDevice(0x046D, 0xC52B); },
                  {1, 0}},
        BusChange{"Unplug", [](sim::VirtualWorld&, sim::VirtualDevice& device) { device.unplug(); }, {0, 1}},
        BusChange{"Replug",
                  [](sim::VirtualWorld&, sim::VirtualDevice& device) {
                      // Leaving and coming back between two drains does not cancel out: one
                      // removal and one arrival are both reported.
                      device.unplug();
                      device.plugIn();
                  },
                  {1, 1}},
        BusChange{"SeveralAttached",
                  [](sim::VirtualWorld& world, sim::VirtualDevice&) {
                      world.attachDevice(0x046D, 0xC52B);
                      world.attachDevice(0x0403, 0x6010);
                      world.attachRaw({"USB\\VID_7A11&PID_0010", "\\\\?\\odd", ""});
                  },
                  {3, 0}}),
    [](const ::testing::TestParamInfo<BusChange>& tested) { return std::string(tested.param.name); });

TEST_F(SimDeviceEvents, WaitEndsWhenAReenumeratingProbeComesBack)
{
    sim::ProbeConfig config = sim::modelProbe(16, "H0001601", true);
    config.reenumerationDelayMs = 2500;
    sim::VirtualDevice& device = world.attachProbe(config);
    auto stream = subscribe();
    {
        // The connect makes the probe drop off the bus at once, and the end of the block closes
        // the pipes to the old path.
        Pipes pipes = openPipes(device.devicePath());
        pipes.send(request(loaderTagConnect));
    }
    ASSERT_FALSE(device.attached());
    // Taking the removal now leaves the arrival as the change that ends the wait below.
    EXPECT_EQ(taken(*stream), (Changes{0, 1}));

    const auto start = elapsed();
    EXPECT_TRUE(stream->wait(5000));
    // The wait may last 5000 ms but must end at 2500, the re-enumeration delay, so the arrival is
    // seen to cut it short.
    EXPECT_EQ(elapsed() - start, std::chrono::milliseconds(2500)) << "woken as the probe came back";
    EXPECT_TRUE(device.attached());
    EXPECT_EQ(taken(*stream), (Changes{1, 0}));
}

TEST_F(SimDeviceEvents, WaitWithNothingToComeTakesItsWholeTime)
{
    auto stream = subscribe();
    const auto start = elapsed();
    EXPECT_FALSE(stream->wait(1000));
    EXPECT_EQ(elapsed() - start, std::chrono::milliseconds(1000));
}

TEST_F(SimDeviceEvents, EveryStreamHearsEveryChangeAndGivesItsHandleBack)
{
    auto first = subscribe();
    auto second = subscribe();
    EXPECT_EQ(world.handles().eventStreams, 2u);
    world.attachDevice(0x046D, 0xC52B);
    // Draining one stream must leave the other's counts alone, so the second is still ready
    // afterwards.
    EXPECT_EQ(taken(*first), (Changes{1, 0}));
    EXPECT_TRUE(waitableReady(second->waitable()));
    first.reset();
    world.attachDevice(0x0403, 0x6010);
    // The second stream was never drained, so both attachments are still in its count, including
    // the one made after the first stream was closed.
    EXPECT_EQ(taken(*second), (Changes{2, 0}));
    EXPECT_EQ(world.handles().eventStreams, 1u);
}
