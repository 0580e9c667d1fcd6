#include "update/FirmwareInstallation.h"
#include "update/ProbeLink.h"
#include "link/Discovery.h"
#include "link/HException.h"
#include "loader/LoaderProtocol.h"
#include "platform/Platform.h"
#include "sim/VirtualWorld.h"

#include <gtest/gtest.h>

#include <map>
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

    std::vector<InstallEvent> events;
    FirmwareInstallation installation(*catalogueEntryFor(probes.front()),
                                      [&](const InstallEvent& event) { events.push_back(event); });
    {
        std::unique_ptr<HDataLink> link = openProbeLink(probes.front());
        loaderConnect(*link, true);
        installation.eraseMemory(*link, 0x6000, GetParam().length);
    }

    std::vector<int> steps;
    for (const InstallEvent& event : events) {
        steps.push_back(static_cast<int>(event.done));
        EXPECT_EQ(event.phase, InstallPhase::Erasing);
        EXPECT_EQ(event.total, GetParam().length);
        EXPECT_EQ(event.kind, &event == &events.front() ? InstallEvent::Kind::Entered : InstallEvent::Kind::Advanced);
    }
    EXPECT_EQ(steps, GetParam().steps);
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

    sim::VirtualWorld world{sim::interfacePaths()}; // the place is the path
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
    const ProbeMarks marks = markProbe(before);
    EXPECT_TRUE(marks.serialSingular);
    EXPECT_EQ(marks.port, "");
    EXPECT_EQ(rediscoverProbe(before, marks), before);

    DeviceRecord moved = before;
    moved.devicePath = "\\\\?\\gone";
    EXPECT_EQ(rediscoverProbe(moved, marks), before);

    device.unplug();
    EXPECT_EQ(rediscoverProbe(moved, marks), moved);
}

// A serial number that two probes share, or none at all, does not single a probe out: only an
// unchanged path does, and without one nothing is taken in its place.
TEST(RediscoveryAmongLookalikes, WithoutASingularSerialOnlyTheUnchangedPathIsTheSameProbe)
{
    for (const std::string serial : {"H1", ""}) {
        sim::VirtualWorld here(sim::interfacePaths()); // the place is the path
        platform::ScopedServices scoped(here.services());
        sim::VirtualDevice& first = here.attachProbe(probe(16, serial));
        sim::VirtualDevice& second = here.attachProbe(probe(16, serial == "" ? "H2" : serial));
        sim::VirtualDevice& other = here.attachProbe(probe(3, "T1"));
        auto recordIn = [&here](sim::VirtualDevice& device) {
            for (const DeviceRecord& record : listAttachedUsbDevices())
                if (record.devicePath == device.devicePath())
                    return record;
            throw std::logic_error("device not listed");
        };
        const DeviceRecord before = recordIn(first);
        const ProbeMarks marks = markProbe(before);
        ASSERT_FALSE(marks.serialSingular) << "serial \"" << serial << '"';
        EXPECT_EQ(rediscoverProbe(before, marks), before) << "serial \"" << serial << '"';
        EXPECT_EQ(rediscoverProbe(recordIn(second), marks), recordIn(second)) << "serial \"" << serial << '"';

        DeviceRecord moved = before;
        moved.devicePath = "\\\\?\\gone";
        EXPECT_THROW(rediscoverProbe(moved, marks), HException) << "serial \"" << serial << '"';
        // Gone, its lookalike alone on the bus, its old path now another device's: neither is
        // taken for it.
        first.unplug();
        moved.devicePath = other.devicePath();
        EXPECT_THROW(rediscoverProbe(moved, marks), HException) << "serial \"" << serial << '"';
    }
}

namespace {

// A device database that names ports apart from device paths, as Linux does; the test says which
// path sits at which port.
class PortNamingDatabase final : public platform::DeviceDatabase {
public:
    explicit PortNamingDatabase(platform::DeviceDatabase& inner) : inner_(inner) {}

    bool bind() override { return inner_.bind(); }
    std::unique_ptr<platform::InterfaceSet> presentInterfaces(const platform::Guid& interfaceClass) override
    {
        return inner_.presentInterfaces(interfaceClass);
    }
    std::string usbPath(const std::string& devicePath) override
    {
        auto port = ports.find(devicePath);
        return port != ports.end() ? port->second : devicePath;
    }

    std::map<std::string, std::string> ports;

private:
    platform::DeviceDatabase& inner_;
};

} // namespace

// Without a serial number, a probe back under a new path is known again only at the port it left.
TEST(RediscoveryAtAPort, AProbeWithoutASerialNumberIsTheLookalikeAtItsOwnPort)
{
    sim::VirtualWorld world;
    platform::Services services = world.services();
    PortNamingDatabase database(*services.deviceDatabase);
    services.deviceDatabase = &database;
    platform::ScopedServices scoped(services);
    auto recordIn = [](sim::VirtualDevice& device) {
        for (const DeviceRecord& record : listAttachedUsbDevices())
            if (record.devicePath == device.devicePath())
                return record;
        throw std::logic_error("device not listed");
    };
    sim::VirtualDevice& leaving = world.attachProbe(probe(16, ""));
    sim::VirtualDevice& staying = world.attachProbe(probe(16, ""));
    database.ports = {{leaving.devicePath(), "1-1"}, {staying.devicePath(), "1-2"}};
    const DeviceRecord before = recordIn(leaving);
    const ProbeMarks marks = markProbe(before);
    EXPECT_FALSE(marks.serialSingular);
    EXPECT_EQ(marks.port, "1-1");

    leaving.unplug();
    EXPECT_THROW(rediscoverProbe(before, marks), HException);
    sim::VirtualDevice& back = world.attachProbe(probe(16, ""));
    ASSERT_NE(back.devicePath(), before.devicePath);
    database.ports[back.devicePath()] = "1-3";
    EXPECT_THROW(rediscoverProbe(before, marks), HException);
    database.ports[back.devicePath()] = "1-1";
    EXPECT_EQ(rediscoverProbe(before, marks), recordIn(back));
}

namespace {

struct SharedSerialCase {
    const char* name;
    std::string serial;           // of the probe installed into
    std::optional<std::string> neighbour; // a second heron's serial; none: no second probe
    bool newPath;                 // the probe comes back from its handover under another path
    bool installs;
};

void PrintTo(const SharedSerialCase& c, std::ostream* out) { *out << c.name; }

class ReopenAmongLookalikes : public ::testing::TestWithParam<SharedSerialCase> {
protected:
    sim::VirtualWorld world{sim::interfacePaths()}; // the place is the path
    platform::ScopedServices services{world.services()};
};

} // namespace

// The reopen cycle never installs into a probe the user did not choose.
TEST_P(ReopenAmongLookalikes, InstallsIntoTheChosenProbeOrNone)
{
    const SharedSerialCase& c = GetParam();
    sim::ProbeConfig config = sim::modelProbe(16, c.serial, true);
    config.newPathAfterReenumeration = c.newPath;
    sim::VirtualDevice& chosen = world.attachProbe(config);
    sim::VirtualDevice* neighbour = c.neighbour ? &world.attachProbe(sim::modelProbe(16, *c.neighbour, true)) : nullptr;

    DeviceRecord device;
    for (const DeviceRecord& record : listAttachedUsbDevices())
        if (record.devicePath == chosen.devicePath())
            device = record;
    const FirmwareCatalogueEntry& row = *catalogueEntryFor(device);
    std::unique_ptr<HDataLink> link = openProbeLink(device);
    FirmwareInstallation installation(row, {});
    std::optional<std::string> failure;
    try {
        installation.run(device, link, false);
    } catch (const HException& error) {
        failure = error.message();
    }
    link.reset();

    if (c.installs) {
        EXPECT_EQ(failure, std::nullopt);
        EXPECT_EQ(device.devicePath, chosen.devicePath());
    } else {
        EXPECT_EQ(failure, "cannot open device driver");
    }
    const std::vector<std::uint8_t> tags = chosen.probe()->requestTags();
    EXPECT_EQ(std::count(tags.begin(), tags.end(), loaderTagDisconnect), c.installs ? 1 : 0);
    if (neighbour) {
        const std::vector<std::uint8_t> touched = neighbour->probe()->requestTags();
        EXPECT_EQ(std::count(touched.begin(), touched.end(), loaderTagEraseMemory), 0) << "the neighbour was erased";
        EXPECT_EQ(std::count(touched.begin(), touched.end(), loaderTagConnect), 0) << "the neighbour was connected";
    }
    EXPECT_EQ(world.openHandles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReopenAmongLookalikes,
    ::testing::Values(SharedSerialCase{"SharedSerialSamePath", "H1", "H1", false, true},
                      SharedSerialCase{"SharedSerialNewPath", "H1", "H1", true, false},
                      SharedSerialCase{"OwnSerialNewPath", "H1", "H2", true, true},
                      SharedSerialCase{"EmptySerialSamePath", "", std::nullopt, false, true},
                      SharedSerialCase{"EmptySerialNewPath", "", std::nullopt, true, false},
                      SharedSerialCase{"EmptySerialsSamePath", "", "", false, true}),
    [](const ::testing::TestParamInfo<SharedSerialCase>& param) { return std::string(param.param.name); });
