// The device configuration of the Win32 backend on wine's device database, and the libusb link
// over the real Win32 services: no "libusb0.dll" to be had, so its construction goes through the
// filter installation.
#include "link/FilterDriverInstallation.h"
#include "link/HException.h"
#include "link/LibusbBinding.h"
#include "link/UsbQuorvexLibusbDataLink.h"
#include "platform/Libusb0.h"
#include "platform/Platform.h"
#include "platform/win32/Win32Api.h"
#include "tests/support/Raised.h"

#include <setupapi.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// The Windows library's structures are packed to single bytes around 512-byte name buffers.
constexpr std::size_t P = sizeof(void*);
static_assert(platform::libusb0PathBufferSize == 512);
static_assert(offsetof(libusb0::usb_endpoint_descriptor, extra) == 9);
static_assert(sizeof(libusb0::usb_endpoint_descriptor) == 13 + P);
static_assert(offsetof(libusb0::usb_interface_descriptor, endpoint) == 9);
static_assert(sizeof(libusb0::usb_interface_descriptor) == 13 + 2 * P);
static_assert(offsetof(libusb0::usb_interface, num_altsetting) == P);
static_assert(sizeof(libusb0::usb_interface) == P + 4);
static_assert(offsetof(libusb0::usb_config_descriptor, interfaces) == 9);
static_assert(sizeof(libusb0::usb_config_descriptor) == 13 + 2 * P);
static_assert(offsetof(libusb0::usb_device, filename) == 2 * P);
static_assert(offsetof(libusb0::usb_device, bus) == 2 * P + 512);
static_assert(offsetof(libusb0::usb_device, descriptor) == 3 * P + 512);
static_assert(offsetof(libusb0::usb_device, config) == 3 * P + 530);
static_assert(offsetof(libusb0::usb_device, devnum) == 5 * P + 530);
static_assert(offsetof(libusb0::usb_device, children) == 5 * P + 532);
static_assert(offsetof(libusb0::usb_bus, devices) == 2 * P + 512);
static_assert(offsetof(libusb0::usb_bus, location) == 3 * P + 512);
static_assert(offsetof(libusb0::usb_bus, root_dev) == 3 * P + 516);
static_assert(sizeof(libusb0::usb_bus) == 4 * P + 516);

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A product number of this process's own, so test processes side by side never meet.
std::uint16_t ownProductId() { return static_cast<std::uint16_t>(0x8000 | (GetCurrentProcessId() & 0x7FFF)); }

// A device of the USB enumerator registered in the device database for one test, with hardware
// identifiers for 0x7A11 and `productId` and the function driver service "WinDriver6", and
// removed again at the end. Wine counts a registered device as present.
class RegisteredUsbDevice {
public:
    explicit RegisteredUsbDevice(std::uint16_t productId)
    {
        const GUID deviceClass{0x88BAE032, 0x5A81, 0x49F0, {0xBC, 0x3D, 0xA4, 0xFF, 0x13, 0x82, 0x16, 0xD6}};
        char product[5];
        std::snprintf(product, sizeof product, "%04X", unsigned{productId});
        const std::string device = std::string("USB\\VID_7A11&PID_") + product;
        hardwareIds_ = bytesOf(device + "&REV_0100" + '\0' + device + '\0' + '\0');
        const std::string instanceId = device + "\\QVCONF" + std::to_string(GetCurrentProcessId());
        set_ = SetupDiCreateDeviceInfoList(&deviceClass, nullptr);
        device_.cbSize = sizeof(device_);
        created_ = SetupDiCreateDeviceInfoA(set_, instanceId.c_str(), &deviceClass, nullptr, nullptr, 0, &device_);
        const std::string service = "WinDriver6";
        ready_ = created_ && SetupDiRegisterDeviceInfo(set_, &device_, 0, nullptr, nullptr, nullptr) &&
                 SetupDiSetDeviceRegistryPropertyA(set_, &device_, SPDRP_HARDWAREID, hardwareIds_.data(),
                                                   static_cast<DWORD>(hardwareIds_.size())) &&
                 SetupDiSetDeviceRegistryPropertyA(set_, &device_, SPDRP_SERVICE,
                                                   reinterpret_cast<const BYTE*>(service.c_str()),
                                                   static_cast<DWORD>(service.size() + 1));
    }
    ~RegisteredUsbDevice()
    {
        if (created_)
            SetupDiRemoveDevice(set_, &device_);
        SetupDiDestroyDeviceInfoList(set_);
    }
    RegisteredUsbDevice(const RegisteredUsbDevice&) = delete;
    RegisteredUsbDevice& operator=(const RegisteredUsbDevice&) = delete;

    bool ready() const { return ready_; }
    const Bytes& hardwareIds() const { return hardwareIds_; }

    // The upper filters as the database has them now; empty when there are none.
    Bytes upperFilters()
    {
        BYTE value[256] = {};
        DWORD size = 0;
        if (!SetupDiGetDeviceRegistryPropertyA(set_, &device_, SPDRP_UPPERFILTERS,
                                               nullptr, value, sizeof value, &size))
            return {};
        return Bytes(value, value + size);
    }

private:
    HDEVINFO set_ = INVALID_HANDLE_VALUE;
    SP_DEVINFO_DATA device_{};
    bool created_ = false;
    bool ready_ = false;
    Bytes hardwareIds_;
};

// The index of the first device of the set with these numbers; none past the last.
std::optional<std::uint32_t> findDevice(platform::UsbDeviceSet& set, std::uint32_t vendorProduct)
{
    for (std::uint32_t device = 0; set.device(device); ++device)
        if (hardwareVendorProduct(set, device) == vendorProduct)
            return device;
    return std::nullopt;
}

TEST(WineDeviceConfiguration, ListsThePresentUsbDevicesAndReadsTheirPropertiesAsTheSizeQuerySays)
{
    std::unique_ptr<platform::UsbDeviceSet> set = platform::deviceConfiguration().presentUsbDevices();
    ASSERT_NE(set, nullptr);
    std::uint32_t devices = 0;
    for (; set->device(devices) && devices < 10000; ++devices) {
        for (std::uint32_t property : {platform::propertyHardwareId, platform::propertyService,
                                       platform::propertyUpperFilters}) {
            const platform::PropertyRead query = set->readProperty(devices, property, nullptr, 0);
            if (query.status != platform::PropertyRead::Status::InsufficientBuffer)
                continue;
            Bytes value(query.sizeNeeded);
            const platform::PropertyRead read = set->readProperty(devices, property, value.data(), query.sizeNeeded);
            EXPECT_EQ(read.status, platform::PropertyRead::Status::Ok) << "device " << devices << " property " << property;
            EXPECT_EQ(read.sizeNeeded, query.sizeNeeded);
            EXPECT_EQ(value.back(), 0) << "texts and lists of texts end with a zero byte";
        }
    }
    EXPECT_LT(devices, 10000u);
    RecordProperty("presentUsbDevices", static_cast<int>(devices));
}

TEST(RegisteredUsbDeviceConfiguration, PropertyReadsWritesAndTheClassInstallerReportAsTheSystemDoes)
{
    RegisteredUsbDevice registered(ownProductId());
    ASSERT_TRUE(registered.ready());
    std::unique_ptr<platform::UsbDeviceSet> set = platform::deviceConfiguration().presentUsbDevices();
    ASSERT_NE(set, nullptr);
    const std::optional<std::uint32_t> device = findDevice(*set, 0x7A110000u + ownProductId());
    ASSERT_TRUE(device);
    EXPECT_TRUE(hasService(*set, *device, "windriver6"));

    const Bytes& ids = registered.hardwareIds();
    const auto idsSize = static_cast<std::uint32_t>(ids.size());
    platform::PropertyRead query = set->readProperty(*device, platform::propertyHardwareId, nullptr, 0);
    EXPECT_EQ(query.status, platform::PropertyRead::Status::InsufficientBuffer);
    EXPECT_EQ(query.sizeNeeded, idsSize);
    Bytes small(idsSize - 1, 0xAA);
    query = set->readProperty(*device, platform::propertyHardwareId, small.data(), idsSize - 1);
    EXPECT_EQ(query.status, platform::PropertyRead::Status::InsufficientBuffer);
    EXPECT_EQ(small, Bytes(idsSize - 1, 0xAA)) << "nothing is copied into a buffer that is too small";
    EXPECT_EQ(readDeviceProperty(*set, *device, platform::propertyHardwareId), ids);

    // No upper filters yet: the size query fails with something other than a short buffer.
    EXPECT_EQ(set->readProperty(*device, platform::propertyUpperFilters, nullptr, 0).status,
              platform::PropertyRead::Status::Failed);
    const Bytes filters = bytesOf(std::string("Other\0ZT libusb0\0", 18));
    ASSERT_TRUE(set->writeProperty(*device, platform::propertyUpperFilters, filters.data(),
                                   static_cast<std::uint32_t>(filters.size())));
    EXPECT_EQ(readDeviceProperty(*set, *device, platform::propertyUpperFilters), filters);
    EXPECT_EQ(registered.upperFilters(), filters);

    // Wine's setup library takes no class-install parameters and has nothing to do for a
    // property change, and says so.
    EXPECT_FALSE(set->setClassInstallParams(*device, platform::PropertyChangeRequest{}));
    EXPECT_FALSE(set->callClassInstaller(platform::installFunctionPropertyChange, *device));
}

const DeviceRecord absentProbe{0x7A11, 16, "QV-ABSENT-PROBE", "", "", ""};

TEST(LibusbLinkOnWin32, WithoutTheLibraryTheConstructionEndsAsForAProbeLibusbDoesNotSee)
{
    ASSERT_EQ(platform::dynamicLibraries().load(platform::libusb0LibraryName), nullptr);
    EXPECT_FALSE(bindLibusb()->loaded());
    // The filter installation finds no "windriver6" device with the probe's numbers, or, for a
    // user without the rights, refuses.
    const char* expected = isAdministrator()
                               ? "cannot open LibUsb driver - try re-connecting the USB device"
                               : "Cannot install filter device driver - you must be logged in as an Administrator to do this";
    EXPECT_EQ(testsupport::messageOfMaking<UsbQuorvexLibusbDataLink>(absentProbe), expected);
    RecordProperty("isAdministrator", isAdministrator() ? "true" : "false");
}

TEST(LibusbLinkOnWin32, TheFilterInstallationChangesTheProbesDeviceAndItsFailurePassesUnchanged)
{
    ASSERT_TRUE(isAdministrator()) << "wine runs programs with the rights of an administrator";
    RegisteredUsbDevice registered(ownProductId());
    ASSERT_TRUE(registered.ready());
    const DeviceRecord probe{0x7A11, ownProductId(), "QV-UNSEEN", "", "", ""};

    // The filter is listed before wine refuses the restart request; the change stays.
    EXPECT_EQ(testsupport::messageOfMaking<UsbQuorvexLibusbDataLink>(probe), "SetupDiSetClassInstallParams() failed");
    EXPECT_EQ(registered.upperFilters(), bytesOf(std::string("ZT libusb0\0", 12)));
}

} // namespace
