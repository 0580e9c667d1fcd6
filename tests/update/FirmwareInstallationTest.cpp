#include "update/FirmwareInstallation.h"
#include "update/ProbeLink.h"
#include "link/Discovery.h"
#include "loader/LoaderProtocol.h"
#include "platform/Platform.h"
#include "sim/VirtualWorld.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct Piece {
    std::uint32_t address;
    std::uint32_t length;
    bool operator==(const Piece&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Piece& piece)
{
    return out << '[' << piece.address << " +" << piece.length << ']';
}

struct SplitCase {
    std::uint32_t length;
    std::vector<int> steps; // of the reports, in order
    std::vector<Piece> pieces;
};

class PhaseSplit : public ::testing::TestWithParam<SplitCase> {
protected:
    void TearDown() override { EXPECT_EQ(world.openHandles(), 0u); }

    sim::VirtualWorld world;
    platform::ScopedServices services{world.services()};
};

} // namespace

// Each phase opens with a report of its total and reports once per piece of at most 8192 bytes.
TEST_P(PhaseSplit, ErasesInPiecesAndReportsEach)
{
    sim::ProbeConfig config;
    config.productId = 16;
    config.loadAddress = 0x6000;
    sim::VirtualDevice& device = world.attachProbe(config);
    std::vector<DeviceRecord> probes = selectDevices(listAttachedUsbDevices(), quorvexVendorId, -1);
    ASSERT_EQ(probes.size(), 1u);

    std::vector<int> steps;
    std::vector<int> totals;
    FirmwareInstallation installation(*catalogueEntryFor(probes.front()),
                                      [&](int step, int total, const char*, const char*) {
                                          steps.push_back(step);
                                          totals.push_back(total);
                                      });
    {
        std::unique_ptr<HDataLink> link = openProbeLink(probes.front());
        loaderConnect(*link, true);
        installation.eraseMemory(*link, 0x6000, GetParam().length);
    }

    EXPECT_EQ(steps, GetParam().steps);
    EXPECT_EQ(totals.front(), static_cast<int>(GetParam().length));
    EXPECT_EQ(std::count(totals.begin(), totals.end(), -1), static_cast<long>(totals.size() - 1));
    std::vector<Piece> pieces;
    for (const sim::LoggedRequest& request : device.probe()->requests())
        if (request.tag == loaderTagEraseMemory)
            pieces.push_back({request.address, request.length});
    EXPECT_EQ(pieces, GetParam().pieces);
}

INSTANTIATE_TEST_SUITE_P(Lengths, PhaseSplit,
                         ::testing::Values(SplitCase{1, {0, 1}, {{0x6000, 1}}},
                                           SplitCase{8192, {0, 8192}, {{0x6000, 8192}}},
                                           SplitCase{8193, {0, 8192, 8193}, {{0x6000, 8192}, {0x8000, 1}}},
                                           SplitCase{16384, {0, 8192, 16384}, {{0x6000, 8192}, {0x8000, 8192}}}),
                         [](const auto& tested) { return "Bytes" + std::to_string(tested.param.length); });

namespace {

class Rediscovery : public ::testing::Test {
protected:
    DeviceRecord recordOf(sim::VirtualDevice& device)
    {
        for (const DeviceRecord& record : listAttachedUsbDevices())
            if (record.devicePath == device.devicePath())
                return record;
        throw std::logic_error("device not listed");
    }

    sim::VirtualWorld world;
    platform::ScopedServices services{world.services()};
};

sim::ProbeConfig probe(std::uint16_t productId, const std::string& serial)
{
    sim::ProbeConfig config;
    config.productId = productId;
    config.serial = serial;
    return config;
}

} // namespace

TEST_F(Rediscovery, FindsTheSameProbeUnderItsCurrentPathOrKeepsTheRecord)
{
    sim::VirtualDevice& device = world.attachProbe(probe(16, "H1"));
    DeviceRecord before = recordOf(device);
    // Same serial on another product, another serial on the same product: not this probe.
    world.attachProbe(probe(3, "H1"));
    world.attachProbe(probe(16, "H2"));
    EXPECT_EQ(rediscoverProbe(before), before);

    DeviceRecord moved = before;
    moved.devicePath = "\\\\?\\gone";
    EXPECT_EQ(rediscoverProbe(moved), before);

    device.unplug();
    EXPECT_EQ(rediscoverProbe(moved), moved);
}
