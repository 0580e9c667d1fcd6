/*
 * Lists USB devices through one udev context that bind creates and the database owns. Both public
 * listing calls go through present, which enumerates paths, with or without a vendor, and wraps
 * them in a set. The set opens a device only when its entry is requested, and fillUsbEntry decides
 * whether it qualifies. Hence bind must succeed before a listing can, and the database must
 * outlive its sets.
 */
#include "platform/linux/UdevDeviceDatabase.h"

#include "platform/linux/UdevUsbDevices.h"

#include <charconv>
#include <vector>

namespace platform::linux_backend {
namespace {

std::string_view text(const char* value) { return udevText(value); }

std::optional<std::uint16_t> hexNumber(std::string_view digits)
{
    // Four hexadecimal digits reach at most 0xffff, so the narrowing cast below loses nothing.
    if (digits.empty() || digits.size() > 4)
        return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    // Parsing stops at the first character that is no digit: "12g4" yields 0x12 with `end` at the
    // g, and is refused because the whole text must be used up.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// The devices of one enumeration, each read when its entry is asked for: a device that has gone
// since the enumeration is skipped in place.
class UdevInterfaceSet final : public InterfaceSet {
public:
    UdevInterfaceSet(udev* context, UsbDeviceEnumeration listing) : udev_(context), listing_(std::move(listing)) {}

    Status entry(std::uint32_t index, InterfaceEntry& entry) override
    {
        // Only an index past the end finishes the listing; after Skipped, the caller can go on to
        // the next index.
        if (index >= listing_.sysPaths.size())
            return Status::NoMoreItems;
        UdevDevicePtr device(udev_device_new_from_syspath(udev_, listing_.sysPaths[index]));
        if (!device || !fillUsbEntry(device.get(), entry))
            return Status::Skipped;
        return Status::Ok;
    }

private:
    udev* udev_; // the database's, which outlives every set it makes
    // Keeps the enumeration alive with its paths, which are pointers to names held in the
    // enumeration's list.
    UsbDeviceEnumeration listing_;
};

} // namespace

std::optional<UsbIdentity> usbIdentity(std::string_view vendor, std::string_view product, std::string_view serial)
{
    std::optional<std::uint16_t> vendorId = hexNumber(vendor);
    std::optional<std::uint16_t> productId = hexNumber(product);
    if (!vendorId || !productId)
        return std::nullopt;
    return UsbIdentity{*vendorId, *productId, std::string(serial)};
}

bool fillUsbEntry(udev_device* device, InterfaceEntry& entry)
{
    // A listing by vendor matches on idVendor alone, so the type is still to be checked here.
    if (text(udev_device_get_devtype(device)) != "usb_device")
        return false;
    std::string_view node = text(udev_device_get_devnode(device));
    if (node.empty())
        return false;
    // Written before the outcome is known: on failure `entry.usb` is empty, while the other fields
    // keep what they held before.
    entry.usb = usbIdentity(text(udev_device_get_sysattr_value(device, "idVendor")),
                            text(udev_device_get_sysattr_value(device, "idProduct")),
                            text(udev_device_get_sysattr_value(device, "serial")));
    if (!entry.usb)
        return false;
    entry.instanceId.clear();
    entry.devicePath.assign(node);
    entry.driverKey.assign(text(udev_device_get_property_value(device, "DRIVER")));
    return true;
}

UdevDeviceDatabase::UdevDeviceDatabase() = default;

UdevDeviceDatabase::~UdevDeviceDatabase()
{
    if (udev_)
        udev_unref(udev_);
}

bool UdevDeviceDatabase::bind()
{
    // A repeated call keeps the existing context, which earlier sets still point to; after a
    // failure it tries again.
    if (!udev_)
        udev_ = udev_new();
    return udev_ != nullptr;
}

std::unique_ptr<InterfaceSet> UdevDeviceDatabase::presentInterfaces(const Guid& interfaceClass)
{
    return present(interfaceClass, std::nullopt);
}

std::unique_ptr<InterfaceSet> UdevDeviceDatabase::presentInterfacesOfVendor(const Guid& interfaceClass,
                                                                             std::uint16_t vendorHint)
{
    return present(interfaceClass, vendorHint);
}

std::unique_ptr<InterfaceSet> UdevDeviceDatabase::present(const Guid& interfaceClass, std::optional<std::uint16_t> vendor)
{
    // Null means another interface class, no bind yet or a failed enumeration. With no devices
    // attached the result is a set whose entry 0 already gives NoMoreItems.
    if (interfaceClass != guidDevinterfaceUsbDevice || !udev_)
        return nullptr;
    std::optional<UsbDeviceEnumeration> listing = enumerateUsbDevices(udev_, vendor);
    if (!listing)
        return nullptr;
    return std::make_unique<UdevInterfaceSet>(udev_, std::move(*listing));
}

} // namespace platform::linux_backend
