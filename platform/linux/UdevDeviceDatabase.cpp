#include "platform/linux/UdevDeviceDatabase.h"

#include <libudev.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace platform::linux_backend {
namespace {

// The longest instance identifier an entry may carry.
constexpr std::size_t maxInstanceId = 99;

struct UnrefDevice {
    void operator()(udev_device* device) const { udev_device_unref(device); }
};
struct UnrefEnumerate {
    void operator()(udev_enumerate* enumerate) const { udev_enumerate_unref(enumerate); }
};
using DevicePtr = std::unique_ptr<udev_device, UnrefDevice>;
using EnumeratePtr = std::unique_ptr<udev_enumerate, UnrefEnumerate>;

std::string_view text(const char* value) { return value ? std::string_view(value) : std::string_view(); }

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
    if (!udev_)
        udev_ = udev_new();
    return udev_ != nullptr;
}

std::unique_ptr<InterfaceSet> UdevDeviceDatabase::presentInterfaces(const Guid& interfaceClass)
{
    if (interfaceClass != guidDevinterfaceUsbDevice || !udev_)
        return nullptr;
    EnumeratePtr enumerate(udev_enumerate_new(udev_));
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "usb") < 0 ||
        udev_enumerate_add_match_property(enumerate.get(), "DEVTYPE", "usb_device") < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0)
        return nullptr;

    std::vector<std::string> paths;
    udev_list_entry* item = nullptr;
    udev_list_entry_foreach(item, udev_enumerate_get_list_entry(enumerate.get()))
        paths.emplace_back(udev_list_entry_get_name(item));
    // Sysfs order: a hub's devices by port, the same from one listing to the next.
    std::sort(paths.begin(), paths.end());

    std::vector<std::optional<InterfaceEntry>> entries;
    for (const std::string& path : paths) {
        DevicePtr device(udev_device_new_from_syspath(udev_, path.c_str()));
        entries.push_back(device ? entryFor(device.get()) : std::nullopt);
    }
    return std::make_unique<UdevInterfaceSet>(std::move(entries));
}

} // namespace platform::linux_backend
