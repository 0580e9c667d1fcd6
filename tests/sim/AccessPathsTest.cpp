// The world's generic USB driver, virtual libusb 0.1, libraries and device configuration,
// driven through the seam.

#include "SimHarness.h"

#include "sim/SimDynamicLibraries.h"
#include "sim/VirtualLibusb.h"

#include <gtest/gtest.h>

namespace {

using namespace simtest;
using namespace std::chrono_literals;

// The virtual libusb loaded through the seam, its entry points by name.
struct Libusb0 {
    // Keeps the library loaded; entry points and device lists taken from it are used while this
    // object lives.
    std::unique_ptr<platform::DynamicLibrary> library;

    // The cast is unchecked, so the function type given must be the one that belongs to the name.
    // A missing entry is reported with EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    template <typename Function>
    Function entry(const char* name)
    {
        platform::EntryPoint address = library->resolve(name);
        EXPECT_NE(address, nullptr) << name;
        return reinterpret_cast<Function>(address);
    }
    // The order matters: libusb 0.1 builds its list in the two find calls, and the last call just
    // returns it.
    libusb0::usb_bus* busses()
    {
        entry<libusb0::usb_find_busses_t>("usb_find_busses")();
        entry<libusb0::usb_find_devices_t>("usb_find_devices")();
        return entry<libusb0::usb_get_busses_t>("usb_get_busses")();
    }
};

class SimAccessPaths : public WorldTest {
protected:
    Libusb0 loadLibusb()
    {
        Libusb0 l{platform::dynamicLibraries().load(platform::libusb0LibraryName)};
        EXPECT_NE(l.library, nullptr);
        return l;
    }
    // An attached probe is not listed by libusb until its visible flag is set. The reference
    // returned is to a device held by the world.
    sim::VirtualDevice& visibleProbe(const std::string& serial, std::uint8_t bus = 1)
    {
        sim::VirtualDevice& device = world.attachProbe(sim::modelProbe(16, serial, false));
        device.access().libusb.visible = true;
        device.access().libusb.bus = bus;
        return device;
    }
};

// The probes are attached in the order bus 2, hidden, bus 1, so a list in order of attachment
// would fail. The hidden one must not turn up on either bus.
TEST_F(SimAccessPaths, LibusbListsTheVisibleDevicesBusByBusWithTheirDescriptors)
{
    visibleProbe("B", 2);
    world.attachProbe(sim::modelProbe(16, "hidden", false));
    visibleProbe("A", 1);
    Libusb0 l = loadLibusb();
    libusb0::usb_bus* bus = l.busses();
    ASSERT_NE(bus, nullptr);
    EXPECT_STREQ(bus->dirname, "001");
    ASSERT_NE(bus->devices, nullptr);
    EXPECT_EQ(bus->devices->next, nullptr);
    const libusb0::usb_device& a = *bus->devices;
    EXPECT_EQ(a.bus, bus);
    EXPECT_EQ(a.descriptor.idVendor, 0x7A11);
    EXPECT_EQ(a.descriptor.idProduct, 16);
    EXPECT_EQ(a.descriptor.iSerialNumber, 3);
    ASSERT_NE(a.config, nullptr);
    EXPECT_EQ(a.config[0].bConfigurationValue, 1);
    ASSERT_EQ(a.config[0].bNumInterfaces, 1);
    // Bit 7 of an endpoint address gives the direction: 0x81 is read from and 0x02 is written to.
    const libusb0::usb_interface_descriptor& setting = a.config[0].interfaces[0].altsetting[0];
    ASSERT_EQ(setting.bNumEndpoints, 2);
    EXPECT_EQ(setting.endpoint[0].bEndpointAddress, 0x81);
    EXPECT_EQ(setting.endpoint[1].bEndpointAddress, 0x02);
    ASSERT_NE(bus->next, nullptr);
    EXPECT_STREQ(bus->next->dirname, "002");
    EXPECT_EQ(bus->next->prev, bus);
    EXPECT_EQ(bus->next->next, nullptr);

    auto open = l.entry<libusb0::usb_open_t>("usb_open");
    auto close = l.entry<libusb0::usb_close_t>("usb_close");
    auto string = l.entry<libusb0::usb_get_string_simple_t>("usb_get_string_simple");
    libusb0::usb_dev_handle* handle = open(bus->devices);
    ASSERT_NE(handle, nullptr);
    char text[4];
    // Returns the length without the terminating zero, so one character gives 1.
    EXPECT_EQ(string(handle, 3, text, sizeof text), 1);
    EXPECT_STREQ(text, "A");
    EXPECT_LT(string(handle, 1, text, sizeof text), 0) << "only the serial string is there";
    EXPECT_EQ(close(handle), 0);
}

TEST_F(SimAccessPaths, LibusbClaimsAreExclusiveAndEndWithTheHandle)
{
    visibleProbe("A");
    Libusb0 l = loadLibusb();
    libusb0::usb_device* device = l.busses()->devices;
    auto open = l.entry<libusb0::usb_open_t>("usb_open");
    auto close = l.entry<libusb0::usb_close_t>("usb_close");
    auto claim = l.entry<libusb0::usb_claim_interface_t>("usb_claim_interface");
    // Opening the same device twice is allowed; the claim on the interface is what excludes the
    // other handle.
    libusb0::usb_dev_handle* first = open(device);
    libusb0::usb_dev_handle* second = open(device);
    EXPECT_EQ(world.handles().libusbHandles, 2u);
    EXPECT_EQ(claim(first, 0), 0);
    EXPECT_EQ(claim(second, 0), -16);
    // The claim is never released explicitly. Closing its handle must free it, or the next claim
    // would still be refused.
    close(first);
    EXPECT_EQ(claim(second, 0), 0);
    close(second);
}

TEST_F(SimAccessPaths, ALibusbReadWithNothingComingWaitsItsTimeoutOnTheClock)
{
    visibleProbe("A");
    Libusb0 l = loadLibusb();
    libusb0::usb_device* device = l.busses()->devices;
    libusb0::usb_dev_handle* handle = l.entry<libusb0::usb_open_t>("usb_open")(device);
    auto read = l.entry<libusb0::usb_bulk_read_t>("usb_bulk_read");
    auto write = l.entry<libusb0::usb_bulk_write_t>("usb_bulk_write");
    char buffer[80];
    // No request has been written yet, so nothing can arrive and the full timeout passes, on the
    // world's clock rather than in real time.
    EXPECT_EQ(read(handle, 0x81, buffer, 80, 2500), -110);
    EXPECT_EQ(elapsed(), 2500ms);
    EXPECT_EQ(read(handle, 0x82, buffer, 80, 2500), -22) << "no such endpoint";

    Bytes info = request(loaderTagGetInfo);
    // Five bytes are the tag and the key. This request is what gives the next read something to
    // return.
    EXPECT_EQ(write(handle, 0x02, reinterpret_cast<const char*>(info.data()), 5, 1000), 5);
    // The buffer is larger than the reply, and the result is the size of the reply rather than the
    // 80 bytes asked for.
    EXPECT_EQ(read(handle, 0x81, buffer, 80, 1000), loaderInfoReplySize);
    // Plain char may be signed, so a tag above 0x7F would compare as a negative number without the
    // cast.
    EXPECT_EQ(static_cast<std::uint8_t>(buffer[0]), loaderReplyTag(loaderTagGetInfo));
    l.entry<libusb0::usb_close_t>("usb_close")(handle);
}

TEST_F(SimAccessPaths, LibrariesLoadOnlyUnderTheirNamesAndLackWhatIsRemoved)
{
    EXPECT_EQ(platform::dynamicLibraries().load("winusb.dll"), nullptr);
    world.libraries().removeEntryPoint("usb_open");
    {
        // Held in its own block so that the library is unloaded before the next step.
        std::unique_ptr<platform::DynamicLibrary> library = platform::dynamicLibraries().load("libusb0.dll");
        ASSERT_NE(library, nullptr);
        EXPECT_EQ(world.handles().libraries, 1u);
        // A removed entry point and an unknown name both resolve to null, while the rest of the
        // library keeps working.
        EXPECT_EQ(library->resolve("usb_open"), nullptr);
        EXPECT_NE(library->resolve("usb_close"), nullptr);
        EXPECT_EQ(library->resolve("usb_no_such_entry"), nullptr);
    }
    world.libraries().setLibusbMissing(true);
    EXPECT_EQ(platform::dynamicLibraries().load("libusb-0.1.so.4"), nullptr);
}

TEST_F(SimAccessPaths, TheGenericDriverTakesOneOpenAndEndsWithTheBus)
{
    sim::VirtualDevice& probe = world.attachProbe(sim::modelProbe(16, "A", false));
    // This device stays open while the second open is tried, which is why that one fails.
    platform::GenericUsbOpenResult first = platform::genericUsb().open(probe.devicePath());
    ASSERT_NE(first.device, nullptr);
    EXPECT_EQ(platform::genericUsb().open(probe.devicePath()).failure, platform::GenericUsbFailure::Device);
    EXPECT_EQ(first.device->endpointCount(), 2);
    Bytes info = request(loaderTagGetInfo);
    EXPECT_TRUE(first.device->writePipe(0x02, info.data(), 5).ok);
    // The request was accepted before the unplug, yet the read after it fails with a count of
    // zero. The open device object outlives the hardware and reports failure through its result.
    probe.unplug();
    std::uint8_t reply[80];
    platform::UsbPipeTransfer read = first.device->readPipe(0x81, reply, 80);
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.count, 0u);
}

TEST_F(SimAccessPaths, ARestartWithTheLibusbFilterMakesTheDeviceVisibleToLibusb)
{
    sim::VirtualDevice& probe = world.attachProbe(sim::modelProbe(16, "A", false));
    std::unique_ptr<platform::UsbDeviceSet> set = platform::deviceConfiguration().presentUsbDevices();
    // One probe is attached, so index 0 exists and index 1 marks the end of the set.
    ASSERT_TRUE(set->device(0));
    EXPECT_FALSE(set->device(1));

    std::uint8_t ids[64];
    // The first call passes no buffer and learns the size needed; the second one fetches the data
    // with that size.
    platform::PropertyRead size = set->readProperty(0, platform::propertyHardwareId, nullptr, 0);
    ASSERT_EQ(size.status, platform::PropertyRead::Status::InsufficientBuffer);
    ASSERT_EQ(set->readProperty(0, platform::propertyHardwareId, ids, size.sizeNeeded).status,
              platform::PropertyRead::Status::Ok);
    // The string stops at the first zero byte, so just the first ID of the property is compared.
    // Product 16 appears as hexadecimal 0010.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ids)), "USB\\VID_7A11&PID_0010&REV_0100");
    // A property that is not set fails outright instead of asking for a larger buffer.
    EXPECT_EQ(set->readProperty(0, platform::propertyUpperFilters, nullptr, 0).status, platform::PropertyRead::Status::Failed);

    // The explicit length keeps the two closing zeros: ten characters plus two make 12. Without it
    // the string would end at the first zero and the list would lack its terminator.
    const std::string filters("ZT libusb0\0\0", 12);
    ASSERT_TRUE(set->writeProperty(0, platform::propertyUpperFilters, reinterpret_cast<const std::uint8_t*>(filters.data()),
                                   static_cast<std::uint32_t>(filters.size())));
    // The call reports success but restarts nothing, so the filter just written has no effect yet.
    EXPECT_TRUE(set->callClassInstaller(platform::installFunctionPropertyChange, 0));
    EXPECT_FALSE(probe.access().libusb.visible) << "no property-change request was set";
    ASSERT_TRUE(set->setClassInstallParams(0, {}));
    EXPECT_TRUE(set->callClassInstaller(platform::installFunctionPropertyChange, 0));
    EXPECT_TRUE(probe.access().libusb.visible);
    // Two installer calls were made, and just the one that followed the parameters counts as a
    // restart.
    EXPECT_EQ(probe.access().configuration.restarts, 1u);
    EXPECT_EQ(world.handles().usbDeviceSets, 1u);
}

} // namespace
