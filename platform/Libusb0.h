#pragma once

// The libusb 0.1 programming interface as the links bind it at run time: the library's file
// name on this system, and the structures its bus list is made of. Only the members the links
// read are named; the layout is the library's and must not change. The Windows library packs
// every one of these structures to single bytes; elsewhere members keep their natural alignment.

#include <cstddef>
#include <cstdint>

namespace platform {

#ifdef _WIN32
inline constexpr const char* libusb0LibraryName = "libusb0.dll";
// The Windows library keeps device and bus names in buffers of a fixed size.
inline constexpr std::size_t libusb0PathBufferSize = 512;
#else
inline constexpr const char* libusb0LibraryName = "libusb-0.1.so.4";
// The library's PATH_MAX (4096) and a terminator.
inline constexpr std::size_t libusb0PathBufferSize = 4097;
#endif

} // namespace platform

namespace libusb0 {

#ifdef _WIN32
#pragma pack(push, 1)
#endif

struct usb_endpoint_descriptor {
    std::uint8_t bLength;
    std::uint8_t bDescriptorType;
    std::uint8_t bEndpointAddress;
    std::uint8_t bmAttributes;
    std::uint16_t wMaxPacketSize;
    std::uint8_t bInterval;
    std::uint8_t bRefresh;
    std::uint8_t bSynchAddress;
    unsigned char* extra;
    int extralen;
};

struct usb_interface_descriptor {
    std::uint8_t bLength;
    std::uint8_t bDescriptorType;
    std::uint8_t bInterfaceNumber;
    std::uint8_t bAlternateSetting;
    std::uint8_t bNumEndpoints;
    std::uint8_t bInterfaceClass;
    std::uint8_t bInterfaceSubClass;
    std::uint8_t bInterfaceProtocol;
    std::uint8_t iInterface;
    usb_endpoint_descriptor* endpoint;
    unsigned char* extra;
    int extralen;
};

struct usb_interface {
    usb_interface_descriptor* altsetting;
    int num_altsetting;
};

struct usb_config_descriptor {
    std::uint8_t bLength;
    std::uint8_t bDescriptorType;
    std::uint16_t wTotalLength;
    std::uint8_t bNumInterfaces;
    std::uint8_t bConfigurationValue;
    std::uint8_t iConfiguration;
    std::uint8_t bmAttributes;
    std::uint8_t MaxPower;
    usb_interface* interfaces; // "interface" in the library's header, a macro on some systems
    unsigned char* extra;
    int extralen;
};

// 18 bytes: every member falls at its natural alignment, packed or not.
struct usb_device_descriptor {
    std::uint8_t bLength;
    std::uint8_t bDescriptorType;
    std::uint16_t bcdUSB;
    std::uint8_t bDeviceClass;
    std::uint8_t bDeviceSubClass;
    std::uint8_t bDeviceProtocol;
    std::uint8_t bMaxPacketSize0;
    std::uint16_t idVendor;
    std::uint16_t idProduct;
    std::uint16_t bcdDevice;
    std::uint8_t iManufacturer;
    std::uint8_t iProduct;
    std::uint8_t iSerialNumber;
    std::uint8_t bNumConfigurations;
};
static_assert(sizeof(usb_device_descriptor) == 18);

struct usb_bus;

struct usb_device {
    usb_device* next;
    usb_device* prev;
    char filename[platform::libusb0PathBufferSize];
    usb_bus* bus;
    usb_device_descriptor descriptor;
    usb_config_descriptor* config; // bNumConfigurations of them; none when they could not be read
    void* dev;
    std::uint8_t devnum;
    unsigned char num_children;
    usb_device** children;
};

struct usb_bus {
    usb_bus* next;
    usb_bus* prev;
    char dirname[platform::libusb0PathBufferSize];
    usb_device* devices;
    std::uint32_t location;
    usb_device* root_dev;
};

#ifdef _WIN32
#pragma pack(pop)
#endif

// Opaque to its users.
struct usb_dev_handle;

// The entry points the links call, by their types.
using usb_open_t = usb_dev_handle* (*)(usb_device*);
using usb_close_t = int (*)(usb_dev_handle*);
using usb_get_string_simple_t = int (*)(usb_dev_handle*, int index, char* buffer, std::size_t length);
using usb_bulk_write_t = int (*)(usb_dev_handle*, int endpoint, const char* bytes, int size, int timeoutMs);
using usb_bulk_read_t = int (*)(usb_dev_handle*, int endpoint, char* bytes, int size, int timeoutMs);
using usb_set_configuration_t = int (*)(usb_dev_handle*, int configuration);
using usb_claim_interface_t = int (*)(usb_dev_handle*, int interface);
using usb_release_interface_t = int (*)(usb_dev_handle*, int interface);
using usb_reset_t = int (*)(usb_dev_handle*);
using usb_init_t = void (*)();
using usb_find_busses_t = int (*)();
using usb_find_devices_t = int (*)();
using usb_get_busses_t = usb_bus* (*)();

} // namespace libusb0
