#include "UsbTestbed.h"

#include "platform/ByteOrder.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace sim::usbfs {
namespace {

// Throws, as std::stoul does, when the text does not begin with a hex number; a value above 16
// bits is cut to its low 16.
std::uint16_t hexValue(const std::string& text) { return static_cast<std::uint16_t>(std::stoul(text, nullptr, 16)); }

std::string hex(const std::vector<std::uint8_t>& bytes)
{
    std::string out;
    char digits[3];
    for (std::uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", byte);
        out += digits;
    }
    return out;
}

} // namespace

std::string idText(std::uint16_t value)
{
    char text[5];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

std::vector<std::uint8_t> usbDescriptors(std::uint16_t vendor, std::uint16_t product,
                                         const std::vector<FakeEndpoint>& endpoints)
{
    std::vector<std::uint8_t> out{18, 1, 0x00, 0x02, 0xFF, 0x00, 0x00, 64};
    appendLe16(out, vendor);
    appendLe16(out, product);
    appendLe16(out, 0x0100);
    out.insert(out.end(), {1, 2, 3, 1});

    // The total covers the configuration, interface and endpoint descriptors but not the 18-byte
    // device descriptor: two endpoints give 9 + 9 + 14 = 32, and 50 bytes are returned in all.
    const auto total = static_cast<std::uint16_t>(9 + 9 + 7 * endpoints.size());
    out.insert(out.end(), {9, 2});
    appendLe16(out, total);
    out.insert(out.end(), {1, 1, 0, 0x80, 50});
    out.insert(out.end(), {9, 4, 0, 0, static_cast<std::uint8_t>(endpoints.size()), 0xFF, 0xFF, 0xFF, 0});
    for (const FakeEndpoint& endpoint : endpoints) {
        out.insert(out.end(), {7, 5, endpoint.address, endpoint.attributes});
        appendLe16(out, endpoint.maxPacket);
        out.push_back(endpoint.attributes == 3 ? 1 : 0);
    }
    return out;
}

std::vector<FakeEndpoint> probeEndpoints() { return {{0x81}, {0x02}}; }

std::string usbfsNode(unsigned bus, unsigned address)
{
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", bus, address);
    return node;
}

UsbTestbed::UsbTestbed() : testbed_(umockdev_testbed_new())
{
    // The destructor does not run when a constructor throws, so the testbed is released here by
    // hand.
    if (!umockdev_in_mock_environment()) {
        g_object_unref(testbed_);
        throw std::runtime_error("not under umockdev-wrapper: the testbed would not be seen");
    }
}

UsbTestbed::~UsbTestbed() { g_object_unref(testbed_); }

// Counts the entries of /proc/self/fd that link to the node's file under the testbed's root. A
// link that cannot be read is not counted, and if the directory cannot be opened the result is 0.
std::size_t UsbTestbed::openDescriptors(const std::string& node) const
{
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    const std::filesystem::path target = std::string(root) + node;
    g_free(root);
    std::size_t count = 0;
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(fd.path(), unreadable) == target)
            ++count;
    }
    return count;
}

std::vector<std::uint8_t> UsbTestbed::descriptorsOf(const FakeUsbDevice& device)
{
    return usbDescriptors(hexValue(device.vendor), hexValue(device.product), device.endpoints);
}

std::string UsbTestbed::sysPath(const FakeUsbDevice& device)
{
    return "/sys/devices/pci0000:00/0000:00:14.0/usb" + std::to_string(device.bus) + "/" + device.sysName;
}

std::string UsbTestbed::interfaceSysPath(const FakeUsbDevice& device)
{
    // Named after the device itself, not the hubs before it: 1-4.2:1.0.
    const std::size_t slash = device.sysName.rfind('/');
    return sysPath(device) + "/" + device.sysName.substr(slash == std::string::npos ? 0 : slash + 1) + ":1.0";
}

void UsbTestbed::remove(const FakeUsbDevice& device)
{
    // The interface first, so that nothing of it is left to stand in the way of a plug-in again.
    umockdev_testbed_remove_device(testbed_, interfaceSysPath(device).c_str());
    umockdev_testbed_remove_device(testbed_, sysPath(device).c_str());
}

std::string UsbTestbed::add(const FakeUsbDevice& device)
{
    const std::string node = usbfsNode(device.bus, device.address);
    const std::string hexDescriptors = hex(descriptorsOf(device));
    std::string text = "P: " + sysPath(device).substr(4) + "\n";
    // The node holds the descriptors, as a read of a usbfs node gives them.
    text += "N: " + node.substr(5) + "=" + hexDescriptors + "\n";
    text += "E: DEVNAME=" + node + "\n";
    text += "E: DEVTYPE=usb_device\n";
    text += "E: SUBSYSTEM=usb\n";
    if (!device.driver.empty())
        text += "E: DRIVER=" + device.driver + "\n";
    text += "A: idVendor=" + device.vendor + "\n";
    text += "A: idProduct=" + device.product + "\n";
    // Written as bytes: a serial number may hold anything the record format would read as syntax.
    if (device.serial)
        text += "H: serial=" + hex({device.serial->begin(), device.serial->end()}) + "\n";
    text += "A: busnum=" + std::to_string(device.bus) + "\n";
    text += "A: devnum=" + std::to_string(device.address) + "\n";
    text += "A: dev=189:" + std::to_string((device.bus - 1) * 128 + device.address - 1) + "\n";
    text += "H: descriptors=" + hexDescriptors + "\n";
    // Its interface 0, as the kernel lists each interface of the configuration, with the link to
    // its driver where one is bound.
    text += "\nP: " + interfaceSysPath(device).substr(4) + "\n";
    text += "E: DEVTYPE=usb_interface\n";
    text += "E: SUBSYSTEM=usb\n";
    if (!device.interfaceDriver.empty()) {
        text += "E: DRIVER=" + device.interfaceDriver + "\n";
        text += "L: driver=../../../../../../bus/usb/drivers/" + device.interfaceDriver + "\n";
    }
    text += "A: bInterfaceNumber=00\n";
    text += "A: bInterfaceClass=" + device.interfaceClass + "\n";
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed_, text.c_str(), &error)) {
        std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("cannot add " + device.sysName + " to the testbed: " + message);
    }
    return node;
}

} // namespace sim::usbfs
