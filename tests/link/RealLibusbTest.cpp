// The libusb link against the real libusb 0.1 of this machine (Debian's libusb-0.1-4) and the
// Linux backend's services under it.

#include "link/FilterDriverInstallation.h"
#include "link/HException.h"
#include "link/LibusbBinding.h"
#include "link/UsbQuorvexLibusbDataLink.h"
#include "platform/Platform.h"
#include "platform/linux/UdevDeviceConfiguration.h"
#include "tests/support/Raised.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <usb.h>

#include <cstddef>
#include <string>

// The structures the link walks must be laid out as the library's own header has them.
#define QV_SAME_LAYOUT(type, member)                                                                                   \
    static_assert(offsetof(libusb0::type, member) == offsetof(struct ::type, member), #type "::" #member)
// Sizes are checked as well as offsets: an offset decides where a field is read, while the size
// decides the step from one array element to the next. A mismatch stops the build instead of
// making the link read wrong memory at run time.
static_assert(sizeof(libusb0::usb_device) == sizeof(struct ::usb_device));
static_assert(sizeof(libusb0::usb_bus) == sizeof(struct ::usb_bus));
static_assert(sizeof(libusb0::usb_config_descriptor) == sizeof(struct ::usb_config_descriptor));
static_assert(sizeof(libusb0::usb_interface) == sizeof(struct ::usb_interface));
static_assert(sizeof(libusb0::usb_interface_descriptor) == sizeof(struct ::usb_interface_descriptor));
static_assert(sizeof(libusb0::usb_endpoint_descriptor) == sizeof(struct ::usb_endpoint_descriptor));
static_assert(sizeof(libusb0::usb_device_descriptor) == sizeof(struct ::usb_device_descriptor));
QV_SAME_LAYOUT(usb_bus, next);
QV_SAME_LAYOUT(usb_bus, devices);
QV_SAME_LAYOUT(usb_device, next);
QV_SAME_LAYOUT(usb_device, descriptor);
QV_SAME_LAYOUT(usb_device, config);
QV_SAME_LAYOUT(usb_device_descriptor, idVendor);
QV_SAME_LAYOUT(usb_device_descriptor, idProduct);
QV_SAME_LAYOUT(usb_device_descriptor, iSerialNumber);
QV_SAME_LAYOUT(usb_device_descriptor, bNumConfigurations);
QV_SAME_LAYOUT(usb_config_descriptor, bNumInterfaces);
QV_SAME_LAYOUT(usb_config_descriptor, bConfigurationValue);
// Written out because the member is called interfaces on one side and interface on the other, and
// the macro uses one name for both.
static_assert(offsetof(libusb0::usb_config_descriptor, interfaces) == offsetof(struct ::usb_config_descriptor, interface));
QV_SAME_LAYOUT(usb_interface, altsetting);
QV_SAME_LAYOUT(usb_interface, num_altsetting);
QV_SAME_LAYOUT(usb_interface_descriptor, bNumEndpoints);
QV_SAME_LAYOUT(usb_interface_descriptor, endpoint);
QV_SAME_LAYOUT(usb_endpoint_descriptor, bEndpointAddress);

namespace {

// A record that no attached device is expected to match, so that searches and constructions with
// it must end without a probe.
const DeviceRecord absentProbe{0x7A11, 16, "QV-ABSENT-PROBE", "", "", ""};

TEST(RealLibusb0, BindsAndFindsNoProbe)
{
    std::shared_ptr<const LibusbBinding> binding = bindLibusb();
    // Fatal on purpose: the search below needs a loaded library, and its null result would prove
    // nothing without one.
    ASSERT_TRUE(binding->loaded()) << platform::libusb0LibraryName << " did not load (Debian package libusb-0.1-4)";
    EXPECT_EQ(findLibusbProbe(binding, absentProbe), nullptr);
}

// The outcome depends on who runs the test. An effective user id of 0 passes the administrator
// check and gets as far as the failing open; other users are stopped at the installation step,
// with its message.
TEST(RealLibusb0, TheConstructionEndsAsForAProbeLibusbDoesNotSee)
{
    if (geteuid() == 0) {
        // The filter installation finds no "windriver6" device on Linux and changes nothing.
        EXPECT_EQ(testsupport::messageOfMaking<UsbQuorvexLibusbDataLink>(absentProbe),
                  "cannot open LibUsb driver - try re-connecting the USB device");
    } else {
        EXPECT_EQ(testsupport::messageOfMaking<UsbQuorvexLibusbDataLink>(absentProbe),
                  "Cannot install filter device driver - you must be logged in as an Administrator to do this");
    }
}

// The administrator right must follow the effective user id, not the real one, so the result is
// the same geteuid() test on both sides.
TEST(LinuxServices, RightsAreTheEffectiveUsersAndThereIsNoVersionQuery)
{
    EXPECT_EQ(platform::rights().userIsAdministrator(), geteuid() == 0);
    EXPECT_EQ(platform::rights().versionPlatformId(), std::nullopt);
}

// Writes and installer calls must report failure, and the upper filters property must read as
// absent, for the devices this machine happens to have. With none attached the loop body never
// runs and only the set itself is checked.
TEST(LinuxServices, TheDeviceConfigurationChangesNothing)
{
    std::unique_ptr<platform::UsbDeviceSet> set = platform::deviceConfiguration().presentUsbDevices();
    ASSERT_NE(set, nullptr);
    // A well-formed list of strings: "x", its terminator, and the extra zero that ends the list.
    // The refusal below is therefore not due to malformed data.
    const std::uint8_t list[] = {'x', 0, 0};
    for (std::uint32_t device = 0; set->device(device); ++device) {
        EXPECT_FALSE(hasService(*set, device, "windriver6"));
        EXPECT_EQ(readDeviceProperty(*set, device, platform::propertyUpperFilters), std::nullopt);
        EXPECT_FALSE(set->writeProperty(device, platform::propertyUpperFilters, list, sizeof list));
        EXPECT_FALSE(set->setClassInstallParams(device, {}));
        EXPECT_FALSE(set->callClassInstaller(platform::installFunctionPropertyChange, device));
    }
}

// The list puts the id with the revision first, then the one without it.
TEST(LinuxServices, HardwareIdsAreBuiltFromTheSysfsDigits)
{
    std::vector<std::uint8_t> ids = platform::linux_backend::usbHardwareIds("7a11", "0010", "0100");
    // The explicit length is needed because the text has embedded zeros, at which a plain C string
    // would stop. It adds up as 30 characters and a zero, 21 characters and a zero, then the
    // closing zero: 54.
    EXPECT_EQ(std::string(ids.begin(), ids.end()), std::string("USB\\VID_7A11&PID_0010&REV_0100\0USB\\VID_7A11&PID_0010\0\0", 54));
    // The vendor goes in the high 16 bits and the product in the low 16, both read as hexadecimal:
    // 0x7A11 and 0x0010 give 0x7A110010.
    EXPECT_EQ(hardwareVendorProduct(ids), 0x7A110010u);
}

TEST(LinuxServices, AGenericUsbOpenOfAMissingNodeFailsAtTheDevice)
{
    platform::GenericUsbOpenResult opened = platform::genericUsb().open("/dev/bus/usb/999/999");
    EXPECT_EQ(opened.device, nullptr);
    // Tells a node that cannot be opened apart from an interface that fails to initialise, which
    // is a separate failure value.
    EXPECT_EQ(opened.failure, platform::GenericUsbFailure::Device);
}

// Both kinds of miss come back as null, not as an exception: an unknown entry in a loaded library,
// and a library that does not exist.
TEST(LinuxServices, LibrariesLoadAndResolveByName)
{
    std::unique_ptr<platform::DynamicLibrary> library = platform::dynamicLibraries().load(platform::libusb0LibraryName);
    ASSERT_NE(library, nullptr);
    EXPECT_NE(library->resolve("usb_init"), nullptr);
    EXPECT_EQ(library->resolve("usb_no_such_entry"), nullptr);
    EXPECT_EQ(platform::dynamicLibraries().load("libqv-no-such-library.so"), nullptr);
}

} // namespace
