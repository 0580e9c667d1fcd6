#pragma once

#include "link/DeviceRecord.h"
#include "link/ProbeModels.h"
#include "platform/DeviceDatabase.h"

#include <memory>
#include <optional>
#include <vector>

// At most this many interface indices of one class are examined per listing.
inline constexpr std::uint32_t maxInterfaceIndices = 127;

// Binds the system's device database once for the life of the process; a failed binding is
// tried again at the next call. True when it is in place.
bool bindSetupApi();

// The raw interface entries of a class, in the system's order; empty when unbound or no set.
std::vector<InterfaceEntry> listInterfaces(const platform::Guid& interfaceClass);

// Turns one raw entry into a record. An entry with the identity's fields gives them as they are;
// otherwise its instance identifier is read, and gives none when it has no usable shape (empty,
// or fewer than three backslash-separated segments).
std::optional<DeviceRecord> deviceRecordFrom(InterfaceEntry entry);

// Every present device of a class as a record, in listing order. Never raises; opens nothing.
// With a vendor hint the listing may leave out the devices of other vendors, so that a selection
// of that vendor is the same, made for less.
std::vector<DeviceRecord> listUsbDevices(const platform::Guid& interfaceClass,
                                         std::optional<std::uint16_t> vendorHint = std::nullopt);
std::vector<DeviceRecord> listAttachedUsbDevices(std::optional<std::uint16_t> vendorHint = std::nullopt);

// The records matching vendor and product; a negative value matches any. A list handed over is
// filtered in place instead of copied.
std::vector<DeviceRecord> selectDevices(const std::vector<DeviceRecord>& records, std::int32_t vendor,
                                        std::int32_t product);
std::vector<DeviceRecord> selectDevices(std::vector<DeviceRecord>&& records, std::int32_t vendor,
                                        std::int32_t product);
