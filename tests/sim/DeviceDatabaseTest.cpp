/*
 * Attaches devices to a simulated USB bus and checks what the platform's device database then
 * lists. A test changes the world first and then asks for an interface set, which it reads by
 * index until NoMoreItems, either through list() or entry by entry. The later tests check that a
 * listing opens no pipe, that indexes run past 127, and how the world's switches make binding or
 * listing fail.
 */
#include "SimHarness.h"

using namespace simtest;
using Status = platform::InterfaceSet::Status;

namespace {

class SimDeviceDatabase : public WorldTest {
protected:
    // A null set ends the loop before its first call, so a refused listing comes out as an empty
    // vector.
    std::vector<InterfaceEntry> list()
    {
        std::vector<InterfaceEntry> entries;
        auto set = platform::deviceDatabase().presentInterfaces(platform::guidDevinterfaceUsbDevice);
        InterfaceEntry entry;
        for (std::uint32_t i = 0; set && set->entry(i, entry) != Status::NoMoreItems; ++i)
            entries.push_back(entry);
        return entries;
    }
};

} // namespace

TEST_F(SimDeviceDatabase, ListsAttachedDevicesInAttachOrder)
{
    sim::ProbeConfig named;
    named.serial = "SN1";
    sim::ProbeConfig unnamed;
    unnamed.productId = 3;
    unnamed.serial = "";
    world.attachProbe(named);
    world.attachDevice(0x046D, 0xC52B, "ABC");
    world.attachProbe(unnamed);
    world.attachRaw({"USB\\VID_7A11&PID_0010", "\\\\?\\odd", ""});

    std::vector<InterfaceEntry> entries = list();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].instanceId, "USB\\VID_7A11&PID_0010\\SN1");
    // rfind with position 0 can match only at the start, so this compares a prefix and leaves the
    // rest of the interface class GUID unchecked.
    if (platform::hostDevicePathForm() == platform::DevicePathForm::Interface)
        EXPECT_EQ(entries[0].devicePath.rfind("\\\\?\\usb#vid_7a11&pid_0010#SN1#{a5dcbf10-", 0), 0u);
    else
        EXPECT_EQ(entries[0].devicePath, "/dev/bus/usb/001/002");
    EXPECT_EQ(entries[1].instanceId, "USB\\VID_046D&PID_C52B\\ABC");
    EXPECT_EQ(entries[2].instanceId.rfind("USB\\VID_7A11&PID_0003\\", 0), 0u);
    // With an empty serial the database makes up the last part of the ID. The prefix is 22
    // characters long, so index 23 is the second character after the backslash, where Windows puts
    // '&' in IDs it generates itself.
    EXPECT_EQ(entries[2].instanceId.at(std::string("USB\\VID_7A11&PID_0003\\").size() + 1), '&');
    EXPECT_EQ(entries[3].instanceId, "USB\\VID_7A11&PID_0010");
    EXPECT_EQ(entries[3].devicePath, "\\\\?\\odd");
    EXPECT_NE(entries[0].driverKey, entries[1].driverKey);
    EXPECT_EQ(entries[0].driverKey.rfind("{36fc9e60-c465-11cf-8056-444553540000}\\", 0), 0u);
}

TEST_F(SimDeviceDatabase, ADeviceThatComesBackIsListedLast)
{
    sim::ProbeConfig a;
    a.serial = "A";
    sim::ProbeConfig b;
    b.serial = "B";
    sim::VirtualDevice& first = world.attachProbe(a);
    world.attachProbe(b);
    first.unplug();
    ASSERT_EQ(list().size(), 1u);
    first.plugIn();
    std::vector<InterfaceEntry> entries = list();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].instanceId, "USB\\VID_7A11&PID_0010\\A");
    // The path is read from the device after plugIn(), because coming back can change it.
    EXPECT_EQ(entries[1].devicePath, first.devicePath());
}

TEST_F(SimDeviceDatabase, TwoProbesWithOneSerialGetTwoPaths)
{
    sim::VirtualDevice& first = world.attachProbe(sim::ProbeConfig{});
    sim::VirtualDevice& second = world.attachProbe(sim::ProbeConfig{});
    // Both configurations are defaults and so share a serial number. The instance ID cannot tell
    // the two apart, which leaves the path as the key for opening one of them.
    EXPECT_EQ(first.instanceId(), second.instanceId());
    EXPECT_NE(first.devicePath(), second.devicePath());
}

TEST_F(SimDeviceDatabase, ListingOpensNothing)
{
    world.attachProbe(sim::ProbeConfig{});
    auto set = platform::deviceDatabase().presentInterfaces(platform::guidDevinterfaceUsbDevice);
    ASSERT_TRUE(set);
    InterfaceEntry entry;
    EXPECT_EQ(set->entry(0, entry), Status::Ok);
    // The set is still alive here and counts as one handle; the entry was read beforehand, so the
    // zeros below cover reading as well as listing.
    EXPECT_EQ(world.handles().interfaceSets, 1u);
    EXPECT_EQ(world.handles().pipeFiles, 0u);
    EXPECT_EQ(world.pipeOpenAttempts(), 0u);
}

TEST_F(SimDeviceDatabase, MoreThan127Devices)
{
    // One USB bus has addresses for 127 devices, but the listing must not stop there: 130 devices
    // fill indexes 0 to 129, and 130 is the first one past the end.
    for (int i = 0; i < 130; ++i)
        world.attachDevice(0x1234, 0x0001, "S" + std::to_string(i));
    auto set = platform::deviceDatabase().presentInterfaces(platform::guidDevinterfaceUsbDevice);
    InterfaceEntry entry;
    EXPECT_EQ(set->entry(129, entry), Status::Ok);
    EXPECT_EQ(entry.instanceId, "USB\\VID_1234&PID_0001\\S129");
    EXPECT_EQ(set->entry(130, entry), Status::NoMoreItems);
}

TEST_F(SimDeviceDatabase, Knobs)
{
    world.attachProbe(sim::ProbeConfig{});
    world.attachDevice(0x1234, 0x0001, "X");

    EXPECT_TRUE(platform::deviceDatabase().bind());
    world.setBindFails(true);
    EXPECT_FALSE(platform::deviceDatabase().bind());
    // The failed bind is counted too.
    EXPECT_EQ(world.bindCalls(), 2u);

    // A skipped entry keeps its index, so the second device stays at index 1 and a reader must go
    // on after Skipped instead of taking it for the end.
    world.skipListingIndex(0);
    auto set = platform::deviceDatabase().presentInterfaces(platform::guidDevinterfaceUsbDevice);
    InterfaceEntry entry;
    EXPECT_EQ(set->entry(0, entry), Status::Skipped);
    EXPECT_EQ(set->entry(1, entry), Status::Ok);
    EXPECT_EQ(entry.instanceId, "USB\\VID_1234&PID_0001\\X");
    set.reset();

    // A class without devices gives a set with no entries, unlike the null set that
    // setNoInterfaceSet brings about below.
    auto otherClass = platform::deviceDatabase().presentInterfaces(platform::Guid{1, 2, 3, {}});
    ASSERT_TRUE(otherClass);
    EXPECT_EQ(otherClass->entry(0, entry), Status::NoMoreItems);
    otherClass.reset();

    world.setNoInterfaceSet(true);
    EXPECT_FALSE(platform::deviceDatabase().presentInterfaces(platform::guidDevinterfaceUsbDevice));
}
