#include "platform/linux/UdevDeviceConfiguration.h"

#include <libudev.h>

#include <algorithm>
#include <map>
#include <memory>

namespace platform::linux_backend {
namespace {

struct UnrefUdev {
    void operator()(udev* context) const { udev_unref(context); }
};
struct UnrefDevice {
    void operator()(udev_device* device) const { udev_device_unref(device); }
};
struct UnrefEnumerate {
    void operator()(udev_enumerate* enumerate) const { udev_enumerate_unref(enumerate); }
};

std::string_view text(const char* value) { return value ? std::string_view(value) : std::string_view(); }

std::string upper(std::string_view digits)
{
    std::string out(digits);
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
    if (!vendor.empty() && !product.empty())
        properties[propertyHardwareId] =
            usbHardwareIds(vendor, product, text(udev_device_get_sysattr_value(device, "bcdDevice")));
    std::string_view driver = text(udev_device_get_driver(device));
    if (!driver.empty()) {
        std::vector<std::uint8_t> service;
        appendText(service, std::string(driver));
        properties[propertyService] = std::move(service);
    }
    return properties;
}

} // namespace

std::vector<std::uint8_t> usbHardwareIds(std::string_view vendor, std::string_view product, std::string_view revision)
{
    const std::string device = "USB\\VID_" + upper(vendor) + "&PID_" + upper(product);
    std::vector<std::uint8_t> list;
    appendText(list, device + "&REV_" + upper(revision));
    appendText(list, device);
    list.push_back(0);
    return list;
}

std::unique_ptr<UsbDeviceSet> UdevDeviceConfiguration::presentUsbDevices()
{
    std::unique_ptr<udev, UnrefUdev> context(udev_new());
    if (!context)
        return nullptr;
    std::unique_ptr<udev_enumerate, UnrefEnumerate> enumerate(udev_enumerate_new(context.get()));
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "usb") < 0 ||
        udev_enumerate_add_match_property(enumerate.get(), "DEVTYPE", "usb_device") < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0)
        return nullptr;

    std::vector<std::string> paths;
    udev_list_entry* item = nullptr;
    udev_list_entry_foreach(item, udev_enumerate_get_list_entry(enumerate.get()))
        paths.emplace_back(udev_list_entry_get_name(item));
    std::sort(paths.begin(), paths.end());

    std::vector<Properties> devices;
    for (const std::string& path : paths) {
        std::unique_ptr<udev_device, UnrefDevice> device(udev_device_new_from_syspath(context.get(), path.c_str()));
        if (device)
            devices.push_back(propertiesOf(device.get()));
    }
    return std::make_unique<UdevUsbDeviceSet>(std::move(devices));
}

} // namespace platform::linux_backend
