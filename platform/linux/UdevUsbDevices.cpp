#include "platform/linux/UdevUsbDevices.h"

#include <algorithm>

namespace platform::linux_backend {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view sysName(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Texts compared with every run of digits taken as one number. Negative, zero or positive.
int compareNumbering(std::string_view a, std::string_view b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Leading zeros carry no value; then the longer run is the larger number.
            while (i < a.size() && a[i] == '0')
                ++i;
            while (j < b.size() && b[j] == '0')
                ++j;
            std::size_t endA = i;
            std::size_t endB = j;
            while (endA < a.size() && isDigit(a[endA]))
                ++endA;
            while (endB < b.size() && isDigit(b[endB]))
                ++endB;
            if (endA - i != endB - j)
                return endA - i < endB - j ? -1 : 1;
            if (int order = a.substr(i, endA - i).compare(b.substr(j, endB - j)); order != 0)
                return order;
            i = endA;
            j = endB;
            continue;
        }
        // A digit against another character: the digits sit together in the character set, so
        // any one of them stands for all.
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

} // namespace

bool inPortOrder(std::string_view a, std::string_view b)
{
    if (int order = compareNumbering(sysName(a), sysName(b)); order != 0)
        return order < 0;
    if (int order = compareNumbering(a, b); order != 0)
        return order < 0;
    return a < b;
}

std::string vendorPattern(std::uint16_t vendor)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string pattern;
    for (int shift = 12; shift >= 0; shift -= 4) {
        const char digit = digits[(vendor >> shift) & 0xF];
        if (isDigit(digit)) {
            pattern += digit;
        } else {
            pattern += '[';
            pattern += digit;
            pattern += static_cast<char>(digit - 'a' + 'A');
            pattern += ']';
        }
    }
    return pattern;
}

std::optional<UsbDeviceEnumeration> enumerateUsbDevices(udev* context, std::optional<std::uint16_t> vendor)
{
    UsbDeviceEnumeration listing{UdevEnumeratePtr(udev_enumerate_new(context)), {}};
    udev_enumerate* enumerate = listing.enumerate.get();
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate, "usb") < 0)
        return std::nullopt;
    // Only devices have idVendor, interfaces have not: with a vendor the attribute alone tells
    // them apart, and no entry's properties are read for the match. The device type is checked
    // again where an entry is read.
    const int match = vendor ? udev_enumerate_add_match_sysattr(enumerate, "idVendor", vendorPattern(*vendor).c_str())
                             : udev_enumerate_add_match_property(enumerate, "DEVTYPE", "usb_device");
    if (match < 0 || udev_enumerate_scan_devices(enumerate) < 0)
        return std::nullopt;

    udev_list_entry* item = nullptr;
    udev_list_entry_foreach(item, udev_enumerate_get_list_entry(enumerate))
        listing.sysPaths.push_back(udev_list_entry_get_name(item));
    std::sort(listing.sysPaths.begin(), listing.sysPaths.end(),
              [](const char* a, const char* b) { return inPortOrder(a, b); });
    return listing;
}

std::optional<std::vector<std::string>> usbDeviceSysPaths(udev* context)
{
    std::optional<UsbDeviceEnumeration> listing = enumerateUsbDevices(context, std::nullopt);
    if (!listing)
        return std::nullopt;
    return std::vector<std::string>(listing->sysPaths.begin(), listing->sysPaths.end());
}

} // namespace platform::linux_backend
