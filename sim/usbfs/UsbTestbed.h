#pragma once

#include "link/ProbeModels.h"

#include <umockdev.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim::usbfs {

struct FakeEndpoint {
    std::uint8_t address;         // bit 7 set: IN
    std::uint8_t attributes = 2;  // transfer type: 2 bulk, 3 interrupt
    std::uint16_t maxPacket = 64;
};

// Device, configuration, one interface (number 0) and its endpoints, as usbfs reads them.
std::vector<std::uint8_t> usbDescriptors(std::uint16_t vendor, std::uint16_t product,
                                         const std::vector<FakeEndpoint>& endpoints);

// A probe's interface: bulk IN 0x81, bulk OUT 0x02.
std::vector<FakeEndpoint> probeEndpoints();

// A vendor or product number as sysfs shows it: four lower-case hexadecimal digits.
std::string idText(std::uint16_t value);

// A USB device as sysfs and udev show it.
struct FakeUsbDevice {
    std::string sysName;                 // "1-2": bus 1, port 2
    std::string vendor = idText(quorvexVendorId); // idVendor, as it is to appear
    std::string product = "0010";        // idProduct
    std::optional<std::string> serial;   // no serial attribute when none
    std::string interfaceClass = "ff";   // bInterfaceClass of interface 0, vendor-specific
    std::string interfaceDriver = {};    // the kernel driver bound to interface 0; empty: none
    unsigned bus = 1;
    unsigned address = 2;
    std::string driver = "usb";          // the DRIVER property; empty: none
    std::vector<FakeEndpoint> endpoints = probeEndpoints();
};

// A umockdev testbed for the life of the object: the process sees its sysfs, its udev database
// and its device nodes instead of the machine's. Needs the umockdev preload library.
class UsbTestbed {
public:
    UsbTestbed();
    ~UsbTestbed();
    UsbTestbed(const UsbTestbed&) = delete;
    UsbTestbed& operator=(const UsbTestbed&) = delete;

    UMockdevTestbed* get() const { return testbed_; }

    // Adds the device and its usbfs node; returns the node's path.
    std::string add(const FakeUsbDevice& device);
    // Takes the device and its node out again, as at an unplug.
    void remove(const FakeUsbDevice& device);
    static std::string sysPath(const FakeUsbDevice& device);
    // The sysfs path of its interface 0, which add() gives every device.
    static std::string interfaceSysPath(const FakeUsbDevice& device);
    // Descriptors this process holds open on `node`.
    std::size_t openDescriptors(const std::string& node) const;
    // The descriptors the device was given.
    static std::vector<std::uint8_t> descriptorsOf(const FakeUsbDevice& device);

private:
    UMockdevTestbed* testbed_;
};

std::string usbfsNode(unsigned bus, unsigned address);

} // namespace sim::usbfs
