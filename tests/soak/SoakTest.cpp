// Ten thousand polls while probes are plugged in, pulled out, replaced and doubled up, with an
// installation now and then: no handle is left open, and the allocations still live stay level
// from the first thousand polls to the last.

#include "LiveAllocations.h"
#include "ProbePage.h"

#include "link/Discovery.h"
#include "link/HException.h"
#include "loader/LoaderProtocol.h"
#include "platform/Platform.h"
#include "sim/VirtualWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace {

// The window's poll without its widgets: a page stays while its one probe does and is valid;
// otherwise it goes, and a later poll builds one for exactly one supported probe.
class Poller {
public:
    void poll()
    {
        try {
            std::vector<DeviceRecord> probes = selectDevices(listAttachedUsbDevices(), quorvexVendorId, -1);
            if (page) {
                if (!(probes.size() == 1 && probes.front().serialNumber == page->device.serialNumber && pageValid))
                    page.reset();
            } else if (probes.size() == 1) {
                if (const FirmwareCatalogueEntry* entry = catalogueEntryFor(probes.front()))
                    page = soak::buildPage(probes.front(), *entry);
            }
            pageValid = true;
        } catch (const HException& error) {
            errors.push_back(error.message());
        }
    }

    // Install on the page on show; after a success the page goes at the next poll.
    void install()
    {
        ASSERT_TRUE(page);
        std::string message = soak::pressInstall(*page);
        if (message.empty())
            pageValid = false;
        else
            errors.push_back(message);
    }

    std::optional<soak::ProbePage> page;
    bool pageValid = true;
    std::vector<std::string> errors;
};

class Soak : public ::testing::Test {
protected:
    void TearDown() override
    {
        poller.page.reset();
        EXPECT_EQ(world.openHandles(), 0u);
        EXPECT_EQ(world.outstandingRequests(), 0u);
    }

    // Probes of the bench, made once and plugged in and out; pulled out to begin with.
    sim::VirtualDevice& probe(std::uint16_t productId, const std::string& serial, bool firmwareInstalled)
    {
        sim::VirtualDevice& device = world.attachProbe(sim::modelProbe(productId, serial, firmwareInstalled));
        device.unplug();
        return device;
    }

    // One tick of the window's timer, then the poll.
    void tick()
    {
        world.clock().sleep(1000);
        world.settle();
        poller.poll();
    }

    sim::VirtualWorld world;
    platform::ScopedServices services{world.services()};
    Poller poller;
};

} // namespace

TEST_F(Soak, TenThousandPollsOfChurnLeaveNothingBehind)
{
    sim::VirtualDevice& heron = probe(16, "H0001601", false);
    sim::VirtualDevice& tallis = probe(3, "T0000301", true);
    sim::VirtualDevice& plover = probe(5, "P0000501", false);
    sim::VirtualDevice& wren = probe(4, "04020017", false);
    sim::VirtualDevice& olderWren = world.attachProbe([] {
        sim::ProbeConfig config;
        config.productId = 4;
        config.serial = "04010009"; // before the catalogued range: not supported
        return config;
    }());
    olderWren.unplug();
    world.attachDevice(0x046D, 0xC52B, "MOUSE"); // not of the family: listed, never opened

    // One round of 40 ticks; what happens before the tick of that number.
    const std::map<int, std::function<void()>> round{
        {0, [&] { heron.plugIn(); }},
        {3, [&] { poller.install(); }},       // heron: connect, then the link opened anew
        {6, [&] { heron.unplug(); }},
        {8, [&] { tallis.plugIn(); }},
        {11, [&] { tallis.unplug(), plover.plugIn(); }}, // replaced between two ticks
        {13, [&] { poller.install(); }},      // plover, through the bridge
        {17, [&] { wren.plugIn(); }},         // two probes
        {20, [&] { plover.unplug(); }},
        {23, [&] { wren.unplug(), olderWren.plugIn(); }},
        {27, [&] { olderWren.unplug(); }},
        {29, [&] { heron.plugIn(), tallis.plugIn(); }},
        {33, [&] { tallis.unplug(); }},
        {36, [&] { heron.unplug(); }},
    };
    constexpr int roundLength = 40;
    constexpr int polls = 10000;

    std::int64_t afterFirstThousand = 0;
    for (int i = 1; i <= polls; ++i) {
        if (auto step = round.find((i - 1) % roundLength); step != round.end())
            step->second();
        tick();

        const sim::HandleCounts handles = world.handles();
        const std::uint32_t perPage = poller.page ? 2u : 0u; // two pipe files, one request each
        ASSERT_EQ(handles.interfaceSets, 0u) << "poll " << i;
        ASSERT_EQ(handles.pipeFiles, perPage) << "poll " << i;
        ASSERT_EQ(handles.requests, perPage) << "poll " << i;
        ASSERT_EQ(world.outstandingRequests(), 0u) << "poll " << i;
        if (i == 1000)
            afterFirstThousand = soak::liveAllocations();
    }
    const std::int64_t afterLast = soak::liveAllocations();

    EXPECT_EQ(poller.errors, std::vector<std::string>{});
    // Every round installed into the heron and the plover, to the end.
    for (auto [device, row] : {std::pair{&heron, 2u}, {&plover, 3u}}) {
        const std::vector<std::uint8_t> tags = device->probe()->requestTags();
        EXPECT_EQ(std::count(tags.begin(), tags.end(), loaderTagDisconnect), polls / roundLength);
        const FirmwareCatalogueEntry& entry = firmwareCatalogue()[row];
        EXPECT_TRUE(device->probe()->holdsImage(entry.loadAddress, {entry.image, entry.imageLength}));
    }
    // The virtual world's logs grow, but in place: what a leak would add is blocks.
    RecordProperty("live_after_1000", std::to_string(afterFirstThousand));
    RecordProperty("live_after_10000", std::to_string(afterLast));
    EXPECT_LE(afterLast - afterFirstThousand, 8) << "live allocations after 1000 polls " << afterFirstThousand
                                                 << ", after " << polls << ": " << afterLast;
}
