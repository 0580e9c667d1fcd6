#include "platform/linux/UdevDeviceDatabase.h"

#include "platform/linux/UdevUsbDevices.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace platform::linux_backend {
namespace {

// The longest instance identifier an entry may carry.
constexpr std::size_t maxInstanceId = 99;

std::string_view text(const char* value) { return udevText(value); }

// What one device contributes to a listing; none when it cannot be reached or named.
std::optional<InterfaceEntry> entryFor(udev_device* device)
{
    if (text(udev_device_get_devtype(device)) != "usb_device")
        return std::nullopt;
    std::string_view vendor = text(udev_device_get_sysattr_value(device, "idVendor"));
    std::string_view product = text(udev_device_get_sysattr_value(device, "idProduct"));
    std::string_view node = text(udev_device_get_devnode(device));
    if (vendor.empty() || product.empty() || node.empty())
        return std::nullopt;
    InterfaceEntry entry;
    entry.instanceId = usbInstanceId(vendor, product, text(udev_device_get_sysattr_value(device, "serial")),
                                     text(udev_device_get_sysname(device)));
    if (entry.instanceId.size() > maxInstanceId)
        return std::nullopt;
    entry.devicePath = std::string(node);
    entry.driverKey = std::string(text(udev_device_get_property_value(device, "DRIVER")));
    return entry;
}

// A snapshot taken when the set is made; entries that could not be read are skipped in place.
class UdevInterfaceSet final : public InterfaceSet {
public:
    explicit UdevInterfaceSet(std::vector<std::optional<InterfaceEntry>> entries) : entries_(std::move(entries)) {}

    Status entry(std::uint32_t index, InterfaceEntry& entry) override
    {
        if (index >= entries_.size())
            return Status::NoMoreItems;
        if (!entries_[index])
            return Status::Skipped;
        entry = *entries_[index];
        return Status::Ok;
    }

private:
    std::vector<std::optional<InterfaceEntry>> entries_;
};

} // namespace

std::string usbInstanceId(std::string_view vendor, std::string_view product, std::string_view serial,
                          std::string_view sysName)
{
    std::string id = "USB\\VID_";
    id += vendor;
    id += "&PID_";
    id += product;
    id += '\\';
    if (serial.empty()) {
        id += "5&";
        id += sysName;
    } else {
        id += serial;
    }
    return id;
}

UdevDeviceDatabase::UdevDeviceDatabase() = default;

UdevDeviceDatabase::~UdevDeviceDatabase()
{
    if (udev_)
        udev_unref(udev_);
}

bool UdevDeviceDatabase::bind()
{
    const std::lock_guard<std::mutex> guard(mutex_);
    if (!udev_)
        udev_ = udev_new();
    return udev_ != nullptr;
}

std::unique_ptr<InterfaceSet> UdevDeviceDatabase::presentInterfaces(const Guid& interfaceClass)
{
    const std::lock_guard<std::mutex> guard(mutex_);
    if (interfaceClass != guidDevinterfaceUsbDevice || !udev_)
        return nullptr;
    std::optional<std::vector<std::string>> paths = usbDeviceSysPaths(udev_);
    if (!paths)
        return nullptr;

    std::vector<std::optional<InterfaceEntry>> entries;
    ports_.clear();
    for (const std::string& path : *paths) {
        UdevDevicePtr device(udev_device_new_from_syspath(udev_, path.c_str()));
        entries.push_back(device ? entryFor(device.get()) : std::nullopt);
        if (entries.back())
            ports_[entries.back()->devicePath] = std::string(text(udev_device_get_sysname(device.get())));
    }
    return std::make_unique<UdevInterfaceSet>(std::move(entries));
}

std::string UdevDeviceDatabase::usbPath(const std::string& devicePath)
{
    const std::lock_guard<std::mutex> guard(mutex_);
    auto port = ports_.find(devicePath);
    return port != ports_.end() && !port->second.empty() ? port->second : devicePath;
}

} // namespace platform::linux_backend
