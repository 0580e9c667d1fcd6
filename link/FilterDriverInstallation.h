#pragma once

#include "platform/DeviceConfiguration.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The installation of a filter driver into a USB device's upper-filter list, through the
// system's device configuration. Lists of texts (multi-strings) are handled within the bytes
// given: a text ends at its zero byte or at the end of the bytes, the list at its first empty
// text or at the end of the bytes.

// The Windows 95 family counts every user as one; elsewhere the shell decides.
bool isAdministrator();

// A device property as a new buffer of the size the system gives; none when the property is
// absent (the size query fails with anything but an insufficient buffer, or the size is 0) or
// cannot be read after its size was learnt.
std::optional<std::vector<std::uint8_t>> readDeviceProperty(platform::UsbDeviceSet& set, std::uint32_t device,
                                                            std::uint32_t property);

// Vendor × 65536 + product from the first hardware identifier of the device; 0 for an interface
// of a composite device ("&mi_") or a device without hardware identifiers.
std::uint32_t hardwareVendorProduct(platform::UsbDeviceSet& set, std::uint32_t device);
// The same, from the first text of a hardware identifier list.
std::uint32_t hardwareVendorProduct(std::span<const std::uint8_t> hardwareIds);

// True when the device's service name, in lower case, is exactly `name`.
bool hasService(platform::UsbDeviceSet& set, std::uint32_t device, const std::string& name);

// The texts of a list, in order.
std::vector<std::string> listEntries(std::span<const std::uint8_t> list);
// How many texts of the list equal `name` exactly (case-sensitive).
std::uint32_t countListEntries(std::span<const std::uint8_t> list, const std::string& name);
// The list with `name` appended after its texts, properly ended; `name` alone for no list.
std::vector<std::uint8_t> appendListEntry(const std::string& name, const std::optional<std::vector<std::uint8_t>>& list);

// Adds `filterService` to the upper filters of the first present USB device with the vendor and
// product `vendorProduct` whose service is `functionService`, and has the system restart it.
// Finding no such device changes nothing and is no error. Raises HException when the user is not
// an administrator, the device set cannot be had, or a step of the change fails; a matching
// device whose upper-filter list cannot be read fails as its write would, with nothing changed.
void installFilterDriver(const std::string& filterService, std::uint32_t vendorProduct,
                         const std::string& functionService);
