// Ten thousand polls of the window while probes are plugged in, pulled out, replaced and doubled
// up, with an installation through the Install button now and then: the window shows what its
// probes call for, no handle is left open beyond the page's link, and the allocations still live
// stay level from the first thousand polls to the last.

#include "LiveAllocations.h"

#include "tests/app/AppHarness.h"

#include "loader/LoaderProtocol.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

const QString noDevices = QStringLiteral("No devices connected, attach the Quorvex you wish to configure.");
const QString severalDevices = QStringLiteral("Multiple devices connected, attach only one Quorvex.");
const QString unsupported = QStringLiteral("The attached Quorvex is not supported by Quorvex Update.");
const QString ready = QStringLiteral("Device ready.");

// What happens before one tick of a round, and what the window shows after that tick's poll.
struct Step {
    int tick;
    std::function<void()> before;
    QString status;
    std::optional<std::string> pageFor; // the serial number of the probe whose page is on show; none: the blank page
};

class Soak : public apptest::UpdaterTest {
protected:
    // A probe of the bench, made once and plugged in and out; pulled out to begin with.
    sim::VirtualDevice& probe(std::uint16_t productId, const std::string& serial)
    {
        sim::VirtualDevice& device = world.attachProbe(sim::modelProbe(productId, serial, false));
        device.unplug();
        return device;
    }

    // One tick of the window's timer on the virtual clock.
    void tick()
    {
        world.clock().sleep(Updater::pollPeriodMs);
        world.settle();
        window->poll();
    }

    // Install on the page on show, through its button.
    void install(const std::string& serial)
    {
        ASSERT_NE(page(), nullptr);
        ASSERT_EQ(page()->deviceRecord().serialNumber, serial);
        ASSERT_TRUE(installButton()->isEnabled());
        pressInstall();
        ASSERT_EQ(errors, std::vector<std::string>{});
        // Off until the page that shows the new firmware replaces this one.
        ASSERT_FALSE(installButton()->isEnabled());
        ASSERT_TRUE(window->pollingEnabled);
        ++installations;
    }

    ::testing::AssertionResult shows(const Step& step) const
    {
        const QString status = text("statusLabel");
        std::optional<std::string> pageFor;
        if (page())
            pageFor = page()->deviceRecord().serialNumber;
        if (status == step.status && pageFor == step.pageFor && blankPageShown() == !page())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "tick " << step.tick << " of the round shows \"" << status.toStdString() << "\" and the page of "
               << pageFor.value_or("none") << ", expected \"" << step.status.toStdString() << "\" and the page of "
               << step.pageFor.value_or("none");
    }

    int installations = 0;
};

} // namespace

TEST_F(Soak, TenThousandPollsOfChurnLeaveNothingBehind)
{
    sim::VirtualDevice& heron = probe(16, "H0001601");
    sim::VirtualDevice& tallis = probe(3, "T0000301");
    sim::VirtualDevice& plover = probe(5, "P0000501");
    sim::VirtualDevice& wren = probe(4, "04020017");
    sim::VirtualDevice& olderWren = world.attachProbe([] {
        sim::ProbeConfig config;
        config.productId = 4;
        config.serial = "04010009"; // before the catalogued range: not supported
        return config;
    }());
    olderWren.unplug();
    sim::VirtualDevice& mouse = world.attachDevice(0x046D, 0xC52B, "MOUSE"); // not of the family: listed, never opened

    openWindow();
    ASSERT_EQ(text("statusLabel"), noDevices);

    // One round of 40 ticks, the state before it and after it: nothing plugged in.
    const std::vector<Step> round{
        {0, [&] { heron.plugIn(); }, ready, "H0001601"},
        {3, [&] { install("H0001601"); }, QString(), std::nullopt}, // the page goes; the status line stays cleared
        {4, [] {}, ready, "H0001601"},
        {6, [&] { heron.unplug(); }, ready, std::nullopt},
        {7, [] {}, noDevices, std::nullopt},
        {8, [&] { tallis.plugIn(); }, ready, "T0000301"},
        {11, [&] { tallis.unplug(), plover.plugIn(); }, ready, std::nullopt}, // replaced between two ticks
        {12, [] {}, ready, "P0000501"},
        {13, [&] { install("P0000501"); }, QString(), std::nullopt}, // through the bridge
        {14, [] {}, ready, "P0000501"},
        {17, [&] { wren.plugIn(); }, ready, std::nullopt},
        {18, [] {}, severalDevices, std::nullopt},
        {20, [&] { plover.unplug(); }, ready, "04020017"},
        {23, [&] { wren.unplug(), olderWren.plugIn(); }, ready, std::nullopt},
        {24, [] {}, unsupported, std::nullopt},
        {27, [&] { olderWren.unplug(); }, noDevices, std::nullopt},
        {29, [&] { heron.plugIn(), tallis.plugIn(); }, severalDevices, std::nullopt},
        {33, [&] { tallis.unplug(); }, ready, "H0001601"},
        {36, [&] { heron.unplug(); }, ready, std::nullopt},
        {37, [] {}, noDevices, std::nullopt},
    };
    constexpr int roundLength = 40;
    constexpr int polls = 10000;
    constexpr int warmUp = 1000;

    // Live blocks and heap bytes at the end of every round from the warm-up on, when the window
    // and the world are in the same state each time. The world's records are read and emptied
    // round by round, so their growth does not hide a leak.
    std::vector<std::int64_t> liveBlocks;
    std::vector<std::int64_t> liveBytes;
    liveBlocks.reserve((polls - warmUp) / roundLength + 1);
    liveBytes.reserve(liveBlocks.capacity());
    sim::VirtualDevice* const installedInto[] = {&heron, &plover};
    std::vector<long> disconnects(std::size(installedInto));
    auto next = round.begin();
    for (int i = 1; i <= polls; ++i) {
        const int at = (i - 1) % roundLength;
        if (at == 0)
            next = round.begin();
        const bool stepDue = next != round.end() && next->tick == at;
        if (stepDue)
            next->before();
        if (HasFatalFailure())
            return;
        tick();
        if (stepDue) {
            ASSERT_TRUE(shows(*next)) << "poll " << i;
            ++next;
        }

        const std::uint32_t perLink = page() && page()->hasLink() ? 2u : 0u; // two pipe files, one request each
        const sim::HandleCounts handles = world.handles();
        ASSERT_EQ(handles.pipeFiles, perLink) << "poll " << i;
        ASSERT_EQ(handles.requests, perLink) << "poll " << i;
        ASSERT_EQ(world.openHandles(), 2 * perLink) << "poll " << i;
        ASSERT_EQ(world.outstandingRequests(), 0u) << "poll " << i;
        if (i % roundLength != 0)
            continue;
        for (std::size_t k = 0; k < std::size(installedInto); ++k) {
            const std::vector<std::uint8_t> tags = installedInto[k]->probe()->requestTags();
            disconnects[k] += std::count(tags.begin(), tags.end(), loaderTagDisconnect);
        }
        for (sim::VirtualDevice* device : {&heron, &tallis, &plover, &wren, &olderWren, &mouse})
            device->forgetRecords();
        if (i >= warmUp) {
            liveBlocks.push_back(soak::liveAllocations());
            liveBytes.push_back(soak::liveHeapBytes());
        }
    }

    // Every round installed into the heron and the plover, to the end.
    EXPECT_EQ(installations, 2 * polls / roundLength);
    for (std::size_t k = 0; k < std::size(installedInto); ++k) {
        EXPECT_EQ(disconnects[k], polls / roundLength);
        const FirmwareCatalogueEntry& row = apptest::rowFor(k == 0 ? 16 : 5);
        EXPECT_TRUE(installedInto[k]->probe()->holdsImage(row.loadAddress, {row.image, row.imageLength}));
    }

    // A leak adds blocks or bytes round after round. The world keeps eight bytes for each time a
    // device comes onto the bus, some 20 KB over the run; the bound on bytes leaves room for
    // that and no more than a leak of seven bytes a poll.
    ASSERT_FALSE(liveBlocks.empty());
    const std::int64_t firstBlocks = liveBlocks.front();
    const std::int64_t mostBlocks = *std::max_element(liveBlocks.begin(), liveBlocks.end());
    const std::int64_t firstBytes = liveBytes.front();
    const std::int64_t mostBytes = *std::max_element(liveBytes.begin(), liveBytes.end());
    RecordProperty("live_blocks_after_1000", std::to_string(firstBlocks));
    RecordProperty("live_blocks_after_10000", std::to_string(liveBlocks.back()));
    RecordProperty("live_bytes_after_1000", std::to_string(firstBytes));
    RecordProperty("live_bytes_after_10000", std::to_string(liveBytes.back()));
    EXPECT_LE(mostBlocks - firstBlocks, 16) << "live blocks after " << warmUp << " polls " << firstBlocks
                                            << ", at most " << mostBlocks << " later, after " << polls << ": "
                                            << liveBlocks.back();
    EXPECT_LE(mostBytes - firstBytes, 64 * 1024) << "live heap bytes after " << warmUp << " polls " << firstBytes
                                                  << ", at most " << mostBytes << " later, after " << polls << ": "
                                                  << liveBytes.back();
}
