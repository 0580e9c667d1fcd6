#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// What the system shows of a USB device node and of who may open it (Linux).
struct NodeEvidence {
    std::string node;                 // "/dev/bus/usb/001/007"
    bool exists = false;
    bool userMayOpen = false;         // read and write, as this process's user
    std::string modeText;             // "crw-rw-r-- root:root"
    bool ruleInstalled = false;       // the package's udev rule is on disk
    std::string ruleFile;             // where it was found
    bool uaccessTagged = false;       // udev tagged the device for the seat's user
    std::optional<bool> aclGivesUser; // the node's ACL names this user; none: no ACL on it
    std::string interfaceDriver;      // the kernel driver bound to interface 0; empty: none
    std::vector<std::string> holders; // processes with the node open: "1234 (openocd)"
};

// What the system's device database says the device is bound to (Windows).
struct DriverBinding {
    enum class Kind { Maker, WinUsb, LibusbFilter, None, Other };
    Kind kind = Kind::None;
    std::string service;                   // the function driver's service name
    std::vector<std::string> upperFilters; // the device's upper filter services
};

// One present USB device of the vendor asked for, with the evidence of its access.
struct DeviceAccessEvidence {
    std::uint16_t productId = 0;
    std::string serialNumber;
    std::string place; // its sysfs name ("1-4.2") or hardware identifier
    std::optional<NodeEvidence> node;
    std::optional<DriverBinding> binding;
};

// Why a device may not be reachable, as the system tells it. Reads only: opens no device for
// transfers, changes nothing.
class AccessEvidence {
public:
    virtual ~AccessEvidence() = default;
    // Every present USB device of `vendorId`, in the system's order.
    virtual std::vector<DeviceAccessEvidence> examine(std::uint16_t vendorId) = 0;
};

// The process-wide evidence service: the native backend's, unless a scope has put another in
// its place.
AccessEvidence& accessEvidence();
AccessEvidence& nativeAccessEvidence();

class ScopedAccessEvidence {
public:
    explicit ScopedAccessEvidence(AccessEvidence& replacement);
    ~ScopedAccessEvidence();
    ScopedAccessEvidence(const ScopedAccessEvidence&) = delete;
    ScopedAccessEvidence& operator=(const ScopedAccessEvidence&) = delete;

private:
    AccessEvidence* previous_;
};

// The binding of each device of the vendor as a device configuration (platform::DeviceConfiguration)
// reports it: its hardware identifiers, service and upper filters. The evidence of a system
// whose device database keeps drivers and filters per device.
class BindingEvidence final : public AccessEvidence {
public:
    std::vector<DeviceAccessEvidence> examine(std::uint16_t vendorId) override;
};

} // namespace platform
