#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// A USB device's identity as a backend reads it from its own database, field by field.
struct UsbIdentity {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string serialNumber; // byte for byte as the device reports it; empty when it has none
};

// One raw entry of a device-interface listing. A backend that knows the identity's fields sets
// `usb` and leaves `instanceId` empty: the record is built from the fields, so no text of the
// device has to survive the identifier's syntax.
struct InterfaceEntry {
    std::string instanceId; // e.g. USB\VID_vvvv&PID_pppp\SERIAL; at most 99 characters
    std::string devicePath; // the path the links open files under
    std::string driverKey;  // the system's name of the device's driver key; may be empty
    std::optional<UsbIdentity> usb = std::nullopt;
};

namespace platform {

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    friend bool operator==(const Guid&, const Guid&) = default;
};

// {A5DCBF10-6530-11D2-901F-00C04FB951ED}: the USB devices attached to the system's hubs.
inline constexpr Guid guidDevinterfaceUsbDevice{
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

// A snapshot of the present interfaces of one class, released when destroyed.
class InterfaceSet {
public:
    enum class Status {
        Ok,          // `entry` filled
        NoMoreItems, // the index is past the last interface: the listing ends
        Skipped,     // this index could not be read (enumeration, detail or identifier failed)
    };

    virtual ~InterfaceSet() = default;
    virtual Status entry(std::uint32_t index, InterfaceEntry& entry) = 0;
};

// The system's device database. Listing it opens nothing on any device.
class DeviceDatabase {
public:
    virtual ~DeviceDatabase() = default;

    // Makes the binding to the system's database service; true when it is in place. Cheap once
    // bound; a failed binding is tried again at the next call.
    virtual bool bind() = 0;
    // The present interfaces of `interfaceClass`, or none when no set can be obtained.
    // Only called after bind() returned true.
    virtual std::unique_ptr<InterfaceSet> presentInterfaces(const Guid& interfaceClass) = 0;
    // The same set, where the backend may leave out the devices of every vendor but `vendorHint`
    // (a cheaper listing when the caller keeps one vendor only). By default the full set.
    virtual std::unique_ptr<InterfaceSet> presentInterfacesOfVendor(const Guid& interfaceClass,
                                                                    std::uint16_t vendorHint)
    {
        static_cast<void>(vendorHint);
        return presentInterfaces(interfaceClass);
    }
    // Where the device listed under `devicePath` is plugged in, as the system names the place:
    // a name that stays when the device re-enumerates under another path ("1-4.2", bus and ports,
    // on Linux). By default, and for a path no listing gave, the device path itself (the
    // device-interface path on Windows). Answers from the last listing.
    virtual std::string usbPath(const std::string& devicePath) { return devicePath; }
};

} // namespace platform
