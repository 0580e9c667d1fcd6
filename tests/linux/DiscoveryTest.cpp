#include "UsbTestbed.h"
#include "UsbfsEmulator.h"

#include "link/Discovery.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

using namespace usbfs_test;

namespace {

class UdevDiscovery : public ::testing::Test {
protected:
    UsbTestbed testbed;
};

// Answers nothing: a listing must not reach it.
class DeafFarEnd final : public UsbFarEnd {
public:
    bool bulkOut(std::uint8_t, std::span<const std::uint8_t>) override { return false; }
    std::optional<std::vector<std::uint8_t>> bulkIn(std::uint8_t, std::size_t, std::chrono::steady_clock::duration) override
    {
        return std::nullopt;
    }
    bool vendorOut(std::uint8_t, std::uint16_t, std::uint16_t) override { return false; }
};

} // namespace

TEST_F(UdevDiscovery, NoUsbDeviceListsNothing)
{
    EXPECT_TRUE(listInterfaces(platform::guidDevinterfaceUsbDevice).empty());
    std::vector<DeviceRecord> records = listAttachedUsbDevices();
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(selectDevices(records, quorvexVendorId, -1).empty());
}

TEST_F(UdevDiscovery, EveryUsbDeviceBecomesAnEntryInSysfsOrder)
{
    // Added out of order: the listing follows the devices' sysfs paths.
    testbed.add({.sysName = "2-1", .vendor = "7a11", .product = "0005", .serial = "X", .bus = 2, .address = 3, .driver = ""});
    testbed.add({.sysName = "1-3", .vendor = "7a11", .product = "0003", .serial = std::nullopt, .address = 4});
    testbed.add({.sysName = "1-1", .vendor = "7a11", .product = "0010", .serial = "HERON001", .address = 2});
    testbed.add({.sysName = "1-4", .vendor = "046d", .product = "c52b", .serial = "ABC", .address = 5});
    testbed.add({.sysName = "1-2", .vendor = "7A11", .product = "0004", .serial = "04020001", .address = 6});

    struct Expected {
        std::string instanceId;
        std::string devicePath;
        std::string driverKey;
        DeviceRecord record;
    };
    const std::vector<Expected> expected{
        {"USB\\VID_7a11&PID_0010\\HERON001", "/dev/bus/usb/001/002", "usb",
         {0x7A11, 0x0010, "HERON001", "", "/dev/bus/usb/001/002", "usb"}},
        {"USB\\VID_7A11&PID_0004\\04020001", "/dev/bus/usb/001/006", "usb",
         {0x7A11, 0x0004, "04020001", "", "/dev/bus/usb/001/006", "usb"}},
        {"USB\\VID_7a11&PID_0003\\5&1-3", "/dev/bus/usb/001/004", "usb",
         {0x7A11, 0x0003, "", "", "/dev/bus/usb/001/004", "usb"}},
        {"USB\\VID_046d&PID_c52b\\ABC", "/dev/bus/usb/001/005", "usb",
         {0x046D, 0xC52B, "ABC", "", "/dev/bus/usb/001/005", "usb"}},
        {"USB\\VID_7a11&PID_0005\\X", "/dev/bus/usb/002/003", "", {0x7A11, 0x0005, "X", "", "/dev/bus/usb/002/003", ""}},
    };

    std::vector<InterfaceEntry> entries = listInterfaces(platform::guidDevinterfaceUsbDevice);
    std::vector<DeviceRecord> records = listAttachedUsbDevices();
    ASSERT_EQ(entries.size(), expected.size());
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].instanceId);
        EXPECT_EQ(entries[i].instanceId, expected[i].instanceId);
        EXPECT_EQ(entries[i].devicePath, expected[i].devicePath);
        EXPECT_EQ(entries[i].driverKey, expected[i].driverKey);
        EXPECT_EQ(records[i], expected[i].record);
    }
    EXPECT_EQ(selectDevices(records, quorvexVendorId, -1).size(), 4u);
}

TEST_F(UdevDiscovery, OnlyUsbDevicesWithANodeAndAnIdentityAreListed)
{
    testbed.add({.sysName = "1-1", .serial = "KEPT", .address = 2});
    // An interface of that device, a device without a node and one without identity: none listed.
    GError* error = nullptr;
    ASSERT_TRUE(umockdev_testbed_add_from_string(testbed.get(),
                                                 "P: /devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0\n"
                                                 "E: DEVTYPE=usb_interface\nE: SUBSYSTEM=usb\n"
                                                 "A: bInterfaceNumber=00\n\n"
                                                 "P: /devices/pci0000:00/0000:00:14.0/usb1/1-5\n"
                                                 "E: DEVTYPE=usb_device\nE: SUBSYSTEM=usb\n"
                                                 "A: idVendor=7a11\nA: idProduct=0010\nA: serial=NONODE\n\n"
                                                 "P: /devices/pci0000:00/0000:00:14.0/usb1/1-6\n"
                                                 "N: bus/usb/001/009=00\n"
                                                 "E: DEVNAME=/dev/bus/usb/001/009\nE: DEVTYPE=usb_device\nE: SUBSYSTEM=usb\n"
                                                 "A: dev=189:8\n",
                                                 &error));
    // A serial so long that the identifier would pass 99 characters.
    testbed.add({.sysName = "1-7", .serial = std::string(80, 'S'), .address = 10});
    // Exactly 99 characters still fit.
    const std::string longest(99 - std::string("USB\\VID_7a11&PID_0010\\").size(), 'L');
    testbed.add({.sysName = "1-8", .serial = longest, .address = 11});

    std::vector<DeviceRecord> records = listAttachedUsbDevices();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].serialNumber, "KEPT");
    EXPECT_EQ(records[1].serialNumber, longest);
}

TEST_F(UdevDiscovery, OtherInterfaceClassesHaveNoSet)
{
    testbed.add({.sysName = "1-1", .serial = "A", .address = 2});
    const platform::Guid otherClass{0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
    EXPECT_TRUE(listUsbDevices(otherClass).empty());
    EXPECT_EQ(listAttachedUsbDevices().size(), 1u);
}

TEST_F(UdevDiscovery, ListingOpensNoDevice)
{
    const FakeUsbDevice probe{.sysName = "1-1", .serial = "HERON001", .address = 2};
    const std::string node = testbed.add(probe);
    DeafFarEnd farEnd;
    UsbfsEmulator usbfs(testbed.get(), node, UsbTestbed::descriptorsOf(probe), farEnd);

    for (int poll = 0; poll < 3; ++poll)
        ASSERT_EQ(listAttachedUsbDevices().size(), 1u);
    EXPECT_EQ(usbfs.opens(), 0u);
    EXPECT_EQ(testbed.openDescriptors(node), 0u);
    EXPECT_TRUE(usbfs.controlTransfers().empty());
}
