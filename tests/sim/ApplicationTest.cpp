#include "SimHarness.h"

#include "firmware/Catalogue.h"
#include "firmware/ImageHeader.h"
#include "link/DeviceRecord.h"

using namespace simtest;

namespace {

std::vector<InterfaceEntry> listing()
{
    std::vector<InterfaceEntry> entries;
    std::unique_ptr<platform::InterfaceSet> set = platform::deviceDatabase().presentInterfaces(platform::guidDevinterfaceUsbDevice);
    InterfaceEntry entry;
    for (std::uint32_t i = 0; set && set->entry(i, entry) != platform::InterfaceSet::Status::NoMoreItems; ++i)
        entries.push_back(entry);
    return entries;
}

using SimApplicationFirmware = WorldTest;

} // namespace

TEST_F(SimApplicationFirmware, AnswersInfoAndBusyThenHandsOverInPlace)
{
    sim::ProbeConfig config = sim::modelProbe(16, "SN76", true);
    config.reenumeratesOnHandover = false;
    config.busyConnects = 2;
    sim::VirtualDevice& device = world.attachProbe(config);
    Pipes pipes = openPipes(device.devicePath());

    std::optional<Bytes> info = pipes.exchange(request(loaderTagGetInfo), 77);
    ASSERT_TRUE(info);
    EXPECT_EQ(wordAt(*info, 9), 1u);
    // Nothing but information and connect while the application runs.
    EXPECT_FALSE(pipes.exchange(memoryRequest(loaderTagEraseMemory, 0x6000, 16), 2));

    EXPECT_EQ(pipes.exchange(request(loaderTagConnect), 2), (Bytes{0xFE, 0xFF}));
    EXPECT_EQ(pipes.exchange(request(loaderTagConnect), 2), (Bytes{0xFE, 0xFF}));
    EXPECT_TRUE(device.probe()->runningApplication());
    EXPECT_EQ(pipes.exchange(request(loaderTagConnect), 2), (Bytes{0xFE, 0x01}));
    EXPECT_FALSE(device.probe()->runningApplication());
    EXPECT_TRUE(device.attached());
    EXPECT_EQ(pipes.exchange(memoryRequest(loaderTagEraseMemory, 0x6000, 16), 2), (Bytes{0xFA, 0x01}));
}

TEST_F(SimApplicationFirmware, ReenumeratingHandoverDropsTheDeviceAndBringsItBackLater)
{
    sim::ProbeConfig config = sim::modelProbe(16, "SN77", true);
    ASSERT_TRUE(config.reenumeratesOnHandover);
    config.reenumerationDelayMs = 3000;
    sim::VirtualDevice& device = world.attachProbe(config);
    const std::string oldPath = device.devicePath();
    {
        Pipes pipes = openPipes(oldPath);
        Bytes buffer(2);
        ASSERT_TRUE(pipes.inRequest->submitRead(buffer.data(), 2));
        ASSERT_TRUE(pipes.send(request(loaderTagConnect)));

        // The connect goes unanswered: the device is gone and the waiting read has failed.
        EXPECT_EQ(pipes.inRequest->wait(1000), platform::PipeRequest::WaitOutcome::Signalled);
        EXPECT_FALSE(pipes.inRequest->result());
        EXPECT_FALSE(pipes.inRequest->submitRead(buffer.data(), 2));
        EXPECT_FALSE(pipes.outRequest->submitWrite(buffer.data(), 2));
        EXPECT_TRUE(listing().empty());
        EXPECT_EQ(platform::pipeFiles().open(oldPath + "\\PIPE00").failure, platform::OpenFailure::Other);
    }
    clock().sleep(2999);
    EXPECT_TRUE(listing().empty());
    clock().sleep(1);
    std::vector<InterfaceEntry> back = listing();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].instanceId, "USB\\VID_7A11&PID_0010\\SN77");
    EXPECT_NE(back[0].devicePath, oldPath);
    EXPECT_EQ(back[0].devicePath, device.devicePath());
    EXPECT_EQ(device.enumerations(), 2u);

    Pipes pipes = openPipes(back[0].devicePath);
    EXPECT_EQ(pipes.exchange(request(loaderTagConnect), 2), (Bytes{0xFE, 0x01}));
    EXPECT_FALSE(device.probe()->runningApplication());
}

TEST_F(SimApplicationFirmware, ReenumerationCanKeepThePath)
{
    sim::ProbeConfig config = sim::modelProbe(16, "SN78", true);
    config.newPathAfterReenumeration = false;
    config.busyConnects = 1;
    sim::VirtualDevice& device = world.attachProbe(config);
    const std::string path = device.devicePath();
    {
        Pipes pipes = openPipes(path);
        EXPECT_EQ(pipes.exchange(request(loaderTagConnect), 2), (Bytes{0xFE, 0xFF}));
        ASSERT_TRUE(pipes.send(request(loaderTagConnect)));
        EXPECT_FALSE(device.attached());
    }
    clock().sleep(config.reenumerationDelayMs);
    ASSERT_EQ(listing().size(), 1u);
    EXPECT_EQ(device.devicePath(), path);
}

// The firmware a virtual probe runs before an update is a version its model's notes list: the
// one before the carried version, built a year before it, so its build text is its own. The rest
// of the image is the carried one.
TEST(SimOlderImage, IsTheVersionTheNotesListBeforeTheCarriedOne)
{
    struct Case {
        std::uint16_t productId;
        const char* serial;
        const char* description;
    };
    const Case cases[] = {{3, "T1", "2.12 - Build: 2011100404.16304"},
                          {4, "04020000", "2.12 - Build: 2011100404.16304"},
                          {16, "H1", "2.12 - Build: 2011100404.16304"},
                          {5, "P1", "1.0 - Built: 14 June 2005 16:56:46"}};
    for (const Case& c : cases) {
        DeviceRecord record;
        record.productId = c.productId;
        record.serialNumber = c.serial;
        const FirmwareCatalogueEntry& row = *catalogueEntryFor(record);
        const std::vector<std::uint8_t> older = sim::olderImage(row);
        EXPECT_EQ(versionDescription(decodeImageHeader(older.data())), c.description) << row.modelName;
        std::vector<std::uint8_t> carried(row.image, row.image + row.imageLength);
        // The two version fields and the build text.
        std::copy(older.begin() + 20, older.begin() + 64, carried.begin() + 20);
        EXPECT_TRUE(older == carried) << row.modelName;
    }
}

// Devices are named as the system the program is built for names them. As usbfs nodes (Linux),
// each time a device comes onto the bus it gets the next device number, while its place, bus and
// port, stays; as device interfaces (Windows), the path is the place.
TEST(SimDevicePaths, FollowTheSystemsForm)
{
    struct Case {
        platform::DevicePathForm form;
        const char* firstPath;  // the Heron's
        const char* secondPath; // the Plover's
        const char* backPath;   // the Heron's after its hand-over
        const char* place;      // the Heron's, before and after; empty: its path
    };
    const Case cases[] = {
        {platform::DevicePathForm::UsbfsNode, "/dev/bus/usb/001/002", "/dev/bus/usb/001/003", "/dev/bus/usb/001/004",
         "1-1"},
        {platform::DevicePathForm::Interface, "\\\\?\\usb#vid_7a11&pid_0010#H1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
         "\\\\?\\usb#vid_7a11&pid_0005#P1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
         "\\\\?\\usb#vid_7a11&pid_0010#H1&2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", ""},
    };
    for (const Case& c : cases) {
        sim::WorldOptions options;
        options.pathForm = c.form;
        sim::VirtualWorld world(options);
        platform::ScopedServices services(world.services());
        sim::ProbeConfig heron = sim::modelProbe(16, "H1", true);
        heron.reenumerationDelayMs = 100;
        sim::VirtualDevice& device = world.attachProbe(heron);
        world.attachProbe(sim::modelProbe(5, "P1", true));
        const std::vector<InterfaceEntry> before = listing();
        ASSERT_EQ(before.size(), 2u);
        EXPECT_EQ(before[0].devicePath, c.firstPath);
        EXPECT_EQ(before[1].devicePath, c.secondPath);
        {
            Pipes pipes = openPipes(device.devicePath());
            ASSERT_TRUE(pipes.send(request(loaderTagConnect)));
        }
        world.virtualClock()->sleep(heron.reenumerationDelayMs);
        const std::vector<InterfaceEntry> after = listing();
        ASSERT_EQ(after.size(), 2u);
        EXPECT_EQ(after[1].devicePath, c.backPath);
        const std::string place = *c.place ? c.place : c.backPath;
        EXPECT_EQ(platform::deviceDatabase().usbPath(c.backPath), place);
        EXPECT_EQ(platform::deviceDatabase().usbPath(c.firstPath), *c.place ? place : c.firstPath);
        EXPECT_EQ(platform::deviceDatabase().usbPath(c.secondPath), *c.place ? "1-2" : c.secondPath);
    }
}
