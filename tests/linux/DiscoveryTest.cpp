#include "UsbTestbed.h"
#include "UsbfsEmulator.h"

#include "link/Discovery.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

using namespace sim::usbfs;

// GoogleTest finds this through the record's namespace, so it stays outside the unnamed one below.
// Numbers go back to decimal after the ids, as the stream is shared.
void PrintTo(const DeviceRecord& record, std::ostream* out)
{
    *out << std::hex << record.vendorId << ":" << record.productId << std::dec << " serial \"" << record.serialNumber
         << "\" at " << record.devicePath << " (" << record.driverKey << ")";
}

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
    // An empty listing goes through the selection as well; -1 stands for any product.
    EXPECT_TRUE(selectDevices(records, quorvexVendorId, -1).empty());
}

TEST_F(UdevDiscovery, EveryUsbDeviceBecomesARecordInPortOrder)
{
    // Added out of order: the listing follows bus and ports as numbers, 1-2 before 1-10.
    testbed.add({.sysName = "2-1", .vendor = "7a11", .product = "0005", .serial = "X", .bus = 2, .address = 3, .driver = ""});
    testbed.add({.sysName = "1-10", .vendor = "7a11", .product = "0003", .serial = std::nullopt, .address = 4});
    // Compared as text, 1-1.10 would come before 1-1.2; as numbers, port 2 comes before port 10.
    testbed.add({.sysName = "1-1.10", .vendor = "7a11", .product = "0010", .serial = "HUB10", .address = 7});
    testbed.add({.sysName = "1-1.2", .vendor = "7a11", .product = "0010", .serial = "HERON001", .address = 2});
    testbed.add({.sysName = "1-3", .vendor = "046d", .product = "c52b", .serial = "ABC", .address = 5});
    testbed.add({.sysName = "1-2", .vendor = "7A11", .product = "0004", .serial = "04020001", .address = 6});

    // A device without a serial number gives an empty string, 7A11 and 7a11 give the same vendor,
    // and a device without a driver has an empty last field.
    const std::vector<DeviceRecord> expected{
        {0x7A11, 0x0010, "HERON001", "", "/dev/bus/usb/001/002", "usb"},
        {0x7A11, 0x0010, "HUB10", "", "/dev/bus/usb/001/007", "usb"},
        {0x7A11, 0x0004, "04020001", "", "/dev/bus/usb/001/006", "usb"},
        {0x046D, 0xC52B, "ABC", "", "/dev/bus/usb/001/005", "usb"},
        {0x7A11, 0x0003, "", "", "/dev/bus/usb/001/004", "usb"},
        {0x7A11, 0x0005, "X", "", "/dev/bus/usb/002/003", ""},
    };
    EXPECT_EQ(listAttachedUsbDevices(), expected);

    // The entries carry the fields themselves, not an identifier to be parsed again.
    std::vector<InterfaceEntry> entries = listInterfaces(platform::guidDevinterfaceUsbDevice);
    // Stops here on a mismatch, as the loop indexes both lists.
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].devicePath);
        EXPECT_TRUE(entries[i].instanceId.empty());
        ASSERT_TRUE(entries[i].usb);
        EXPECT_EQ(entries[i].usb->vendorId, expected[i].vendorId);
        EXPECT_EQ(entries[i].usb->serialNumber, expected[i].serialNumber);
        EXPECT_EQ(entries[i].devicePath, expected[i].devicePath);
    }
}

TEST_F(UdevDiscovery, SerialNumbersComeThroughByteForByte)
{
    // Each of these would be cut, emptied or dropped on the way through an instance identifier.
    const std::string serials[] = {
        "AB\\CD",
        "\\",
        "5&2b3c4d",
        "X&",
        "Z\xC3\xBCrich-\xC2\xB5-\xE2\x82\xAC",
        "\x01\t\x1b[31mRED\x7f",
        std::string(200, 'S'),
        "USB\\VID_046D&PID_C52B\\FAKE",
    };
    // The address is also the port number, so the eight devices sit on ports 2 to 9 and are listed
    // in the order they were added; the comparison by index below relies on that.
    unsigned address = 2;
    for (const std::string& serial : serials) {
        testbed.add({.sysName = "1-" + std::to_string(address), .serial = serial, .address = address});
        ++address;
    }

    std::vector<DeviceRecord> records = listAttachedUsbDevices();
    ASSERT_EQ(records.size(), std::size(serials));
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].serialNumber, serials[i]) << "device " << i;
        EXPECT_EQ(records[i].vendorId, quorvexVendorId);
        EXPECT_EQ(records[i].productId, 0x0010);
    }
}

TEST_F(UdevDiscovery, AVendorHintLeavesTheSelectionAsItIs)
{
    testbed.add({.sysName = "1-1", .vendor = "7a11", .product = "0010", .serial = "A", .address = 2});
    testbed.add({.sysName = "1-2", .vendor = "046d", .product = "c52b", .serial = "B", .address = 3});
    testbed.add({.sysName = "1-3", .vendor = "7A11", .product = "0003", .serial = "C", .address = 4});
    testbed.add({.sysName = "1-4", .vendor = "1d6b", .product = "0002", .serial = std::nullopt, .address = 5});
    // One off from the probe's vendor number, to catch a match that is too loose.
    testbed.add({.sysName = "1-5", .vendor = "7a12", .product = "0010", .serial = "D", .address = 6});

    const std::vector<DeviceRecord> all = listAttachedUsbDevices();
    ASSERT_EQ(all.size(), 5u);
    // The four hints should list 2, 1, 1 and 0 devices; the 2 includes the one written 7A11 in
    // capitals.
    for (std::uint16_t vendor : {quorvexVendorId, std::uint16_t{0x046D}, std::uint16_t{0x1D6B}, std::uint16_t{0x1234}}) {
        SCOPED_TRACE(vendor);
        const std::vector<DeviceRecord> hinted = listAttachedUsbDevices(vendor);
        EXPECT_EQ(selectDevices(hinted, vendor, -1), selectDevices(all, vendor, -1));
        // udev left the other vendors out: that is what makes the hinted listing cheap.
        EXPECT_EQ(hinted.size(), selectDevices(all, vendor, -1).size());
    }
}

TEST_F(UdevDiscovery, OnlyUsbDevicesWithANodeAndAnIdentityAreListed)
{
    testbed.add({.sysName = "1-1", .serial = "KEPT", .address = 2});
    // Its interface (the testbed gives every device one), a device without a node, one without
    // identity and one whose vendor number is no number: none listed.
    GError* error = nullptr;
    ASSERT_TRUE(umockdev_testbed_add_from_string(testbed.get(),
                                                 "P: /devices/pci0000:00/0000:00:14.0/usb1/1-5\n"
                                                 "E: DEVTYPE=usb_device\nE: SUBSYSTEM=usb\n"
                                                 "A: idVendor=7a11\nA: idProduct=0010\nA: serial=NONODE\n\n"
                                                 "P: /devices/pci0000:00/0000:00:14.0/usb1/1-6\n"
                                                 "N: bus/usb/001/009=00\n"
                                                 "E: DEVNAME=/dev/bus/usb/001/009\nE: DEVTYPE=usb_device\nE: SUBSYSTEM=usb\n"
                                                 "A: dev=189:8\n",
                                                 &error));
    testbed.add({.sysName = "1-7", .vendor = "7a1g", .serial = "BADVENDOR", .address = 10});
    testbed.add({.sysName = "1-8", .product = "10010", .serial = "BADPRODUCT", .address = 11});

    std::vector<DeviceRecord> records = listAttachedUsbDevices();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].serialNumber, "KEPT");
    // The vendor's listing matches on idVendor alone; the same entries still give no record.
    EXPECT_EQ(listAttachedUsbDevices(quorvexVendorId), records);
}

TEST_F(UdevDiscovery, OtherInterfaceClassesHaveNoSet)
{
    testbed.add({.sysName = "1-1", .serial = "A", .address = 2});
    const platform::Guid otherClass{0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
    EXPECT_TRUE(listUsbDevices(otherClass).empty());
    // Shows that the device was there to be found, so the empty list above comes from the class
    // alone.
    EXPECT_EQ(listAttachedUsbDevices().size(), 1u);
}

TEST_F(UdevDiscovery, ListingOpensNoDevice)
{
    const FakeUsbDevice probe{.sysName = "1-1", .serial = "HERON001", .address = 2};
    const std::string node = testbed.add(probe);
    DeafFarEnd farEnd;
    // Serves the node and counts its opens; the far end it is given has to outlive it, hence the
    // order.
    UsbfsEmulator usbfs(testbed.get(), node, UsbTestbed::descriptorsOf(probe), farEnd);

    // Repeats the listing as a caller that polls would; a single open in three rounds would show
    // in the counts.
    for (int poll = 0; poll < 3; ++poll)
        ASSERT_EQ(listAttachedUsbDevices().size(), 1u);
    EXPECT_EQ(usbfs.opens(), 0u);
    // The count above covers opens already closed again, this one the descriptors still held.
    EXPECT_EQ(testbed.openDescriptors(node), 0u);
    EXPECT_TRUE(usbfs.controlTransfers().empty());
}
