/*
 * Answers property reads about USB devices from memory. presentUsbDevices does all the udev work
 * at once, under the udev lock: it lists the sysfs paths, opens each device and turns it into a
 * map from property number to bytes already encoded as the reader expects them. The set it returns
 * owns those maps, so later reads need neither udev nor the lock and don't notice devices coming
 * or going.
 */
#include "platform/linux/UdevDeviceConfiguration.h"

#include "platform/linux/UdevLock.h"
#include "platform/linux/UdevUsbDevices.h"

#include <algorithm>
#include <map>
#include <memory>

namespace platform::linux_backend {
namespace {

std::string_view text(const char* value) { return udevText(value); }

std::string upper(std::string_view digits)
{
    std::string out(digits);
    // Only a to f matter here, so "046d" becomes "046D"; plain ASCII arithmetic keeps the result
    // independent of the locale.
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

using Properties = std::map<std::uint32_t, std::vector<std::uint8_t>>;

// A snapshot taken when the set is made.
class UdevUsbDeviceSet final : public UsbDeviceSet {
public:
    explicit UdevUsbDeviceSet(std::vector<Properties> devices) : devices_(std::move(devices)) {}

    bool device(std::uint32_t index) override { return index < devices_.size(); }

    PropertyRead readProperty(std::uint32_t index, std::uint32_t property, std::uint8_t* buffer,
                              std::uint32_t bufferSize) override
    {
        if (index >= devices_.size())
            return {};
        auto found = devices_[index].find(property);
        if (found == devices_[index].end())
            return {};
        const std::vector<std::uint8_t>& value = found->second;
        const auto size = static_cast<std::uint32_t>(value.size());
        // A null or short buffer is left untouched and the needed size reported, so a caller can
        // ask for the size first, then read with a buffer that fits.
        if (!buffer || bufferSize < size)
            return {PropertyRead::Status::InsufficientBuffer, size};
        std::copy(value.begin(), value.end(), buffer);
        return {PropertyRead::Status::Ok, size};
    }

    bool writeProperty(std::uint32_t, std::uint32_t, const std::uint8_t*, std::uint32_t) override { return false; }
    bool setClassInstallParams(std::uint32_t, const PropertyChangeRequest&) override { return false; }
    bool callClassInstaller(std::uint32_t, std::uint32_t) override { return false; }

private:
    std::vector<Properties> devices_;
};

void appendText(std::vector<std::uint8_t>& list, const std::string& value)
{
    list.insert(list.end(), value.begin(), value.end());
    list.push_back(0);
}

Properties propertiesOf(udev_device* device)
{
    Properties properties;
    std::string_view vendor = text(udev_device_get_sysattr_value(device, "idVendor"));
    std::string_view product = text(udev_device_get_sysattr_value(device, "idProduct"));
    // Without both numbers the property is left out, and a read of it ends like one for an unknown
    // property.
    if (!vendor.empty() && !product.empty())
        properties[propertyHardwareId] =
            usbHardwareIds(vendor, product, text(udev_device_get_sysattr_value(device, "bcdDevice")));
    std::string_view driver = text(udev_device_get_driver(device));
    if (!driver.empty()) {
        // A single text with one closing zero, not a list, so no second zero follows.
        std::vector<std::uint8_t> service;
        appendText(service, std::string(driver));
        properties[propertyService] = std::move(service);
    }
    return properties;
}

} // namespace

std::vector<std::uint8_t> usbHardwareIds(std::string_view vendor, std::string_view product, std::string_view revision)
{
    // For "1d6b", "0002" and "0510" the list is "USB\VID_1D6B&PID_0002&REV_0510" and a zero,
    // "USB\VID_1D6B&PID_0002" and a zero, then the list's own zero: 54 bytes.
    const std::string device = "USB\\VID_" + upper(vendor) + "&PID_" + upper(product);
    std::vector<std::uint8_t> list;
    appendText(list, device + "&REV_" + upper(revision));
    appendText(list, device);
    list.push_back(0);
    return list;
}

std::unique_ptr<UsbDeviceSet> UdevDeviceConfiguration::presentUsbDevices()
{
    // Declared before the context so that it is destroyed after it: releasing the context is a
    // libudev call too and must happen under the lock.
    const std::lock_guard<std::mutex> guard(udevMutex());
    UdevPtr context(udev_new());
    if (!context)
        return nullptr;
    std::optional<std::vector<std::string>> paths = usbDeviceSysPaths(context.get());
    if (!paths)
        return nullptr;

    std::vector<Properties> devices;
    for (const std::string& path : *paths) {
        UdevDevicePtr device(udev_device_new_from_syspath(context.get(), path.c_str()));
        // A device unplugged since the listing is dropped here, so indexes into the set have no
        // gaps.
        if (device)
            devices.push_back(propertiesOf(device.get()));
    }
    return std::make_unique<UdevUsbDeviceSet>(std::move(devices));
}

} // namespace platform::linux_backend
