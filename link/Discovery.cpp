#include "link/Discovery.h"

#include "link/AsciiText.h"
#include "platform/Platform.h"

#include <charconv>
#include <string_view>

namespace {

// The segments are views into `text`, which must outlive them. Empty segments are kept, so n
// backslashes always give n + 1 segments.
std::vector<std::string_view> splitAtBackslash(std::string_view text)
{
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find('\\', start);
        segments.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            return segments;
        start = at + 1;
    }
}

// The four characters after `prefix`, read as hexadecimal up to the first non-digit; 0 when the
// prefix is missing or fewer than eight characters remain from it.
std::uint16_t hexField(std::string_view segment, std::string_view prefix)
{
    // The search is case-sensitive, so the caller passes the segment already in lower case.
    std::size_t at = segment.find(prefix);
    if (at == std::string_view::npos || segment.size() - at < 8)
        return 0;
    std::string_view digits = segment.substr(at + prefix.size(), 4);
    unsigned value = 0;
    // Parsing stops at the first non-digit, so "12g4" gives 0x12; with no leading digit `value`
    // keeps its initial 0.
    std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    return static_cast<std::uint16_t>(value);
}

} // namespace

bool bindSetupApi() { return platform::deviceDatabase().bind(); }

namespace {

// Walks the present interfaces of a class, handing each readable entry to `take` in order.
template <typename Take>
void forEachEntry(const platform::Guid& interfaceClass, std::optional<std::uint16_t> vendorHint, Take take)
{
    if (!bindSetupApi())
        return;
    platform::DeviceDatabase& database = platform::deviceDatabase();
    std::unique_ptr<platform::InterfaceSet> set = vendorHint
                                                      ? database.presentInterfacesOfVendor(interfaceClass, *vendorHint)
                                                      : database.presentInterfaces(interfaceClass);
    if (!set)
        return;
    // An entry with any status other than Ok or NoMoreItems is skipped but still uses up an index,
    // so one unreadable device does not hide those after it.
    for (std::uint32_t index = 0; index < maxInterfaceIndices; ++index) {
        // A new entry for each index, because `take` may move the strings out of it.
        InterfaceEntry entry;
        platform::InterfaceSet::Status status = set->entry(index, entry);
        if (status == platform::InterfaceSet::Status::NoMoreItems)
            break;
        if (status == platform::InterfaceSet::Status::Ok)
            take(std::move(entry));
    }
}

// The 16-bit identifiers widen to int before comparing, so a filter above 65535 matches nothing
// instead of wrapping round.
bool matches(const DeviceRecord& record, std::int32_t vendor, std::int32_t product)
{
    return (vendor < 0 || record.vendorId == vendor) && (product < 0 || record.productId == product);
}

} // namespace

std::vector<InterfaceEntry> listInterfaces(const platform::Guid& interfaceClass)
{
    std::vector<InterfaceEntry> entries;
    forEachEntry(interfaceClass, std::nullopt, [&entries](InterfaceEntry&& entry) { entries.push_back(std::move(entry)); });
    return entries;
}

std::optional<DeviceRecord> deviceRecordFrom(InterfaceEntry entry)
{
    DeviceRecord record;
    // The identity's fields win when present, and the instance identifier is then not looked at,
    // even if it is malformed.
    if (entry.usb) {
        record.vendorId = entry.usb->vendorId;
        record.productId = entry.usb->productId;
        record.serialNumber = std::move(entry.usb->serialNumber);
    } else {
        if (entry.instanceId.empty())
            return std::nullopt;
        // These views point into entry.instanceId, so that string must not be moved or changed
        // while they are in use.
        std::vector<std::string_view> segments = splitAtBackslash(entry.instanceId);
        if (segments.size() < 3)
            return std::nullopt;

        // Only this copy is lowered, so "VID_" and "vid_" both match; the serial number below
        // comes from the original text and keeps its case.
        std::string hardware = toLowerAscii(segments[1]);
        record.vendorId = hexField(hardware, "vid_");
        record.productId = hexField(hardware, "pid_");
        std::string_view serial = segments[2];
        // A system-generated instance text ("5&2b3c...") stands where the device has no serial.
        if (!(serial.size() >= 2 && serial[1] == '&'))
            record.serialNumber = std::string(serial);
    }
    record.devicePath = std::move(entry.devicePath);
    record.driverKey = std::move(entry.driverKey);
    return record;
}

std::vector<DeviceRecord> listUsbDevices(const platform::Guid& interfaceClass, std::optional<std::uint16_t> vendorHint)
{
    std::vector<DeviceRecord> records;
    forEachEntry(interfaceClass, vendorHint, [&records](InterfaceEntry&& entry) {
        if (std::optional<DeviceRecord> record = deviceRecordFrom(std::move(entry)))
            records.push_back(std::move(*record));
    });
    return records;
}

std::vector<DeviceRecord> listAttachedUsbDevices(std::optional<std::uint16_t> vendorHint)
{
    return listUsbDevices(platform::guidDevinterfaceUsbDevice, vendorHint);
}

std::vector<DeviceRecord> selectDevices(const std::vector<DeviceRecord>& records, std::int32_t vendor,
                                        std::int32_t product)
{
    std::vector<DeviceRecord> selected;
    for (const DeviceRecord& record : records)
        if (matches(record, vendor, product))
            selected.push_back(record);
    return selected;
}

std::vector<DeviceRecord> selectDevices(std::vector<DeviceRecord>&& records, std::int32_t vendor, std::int32_t product)
{
    // The remaining records keep their listing order, as in the copying overload.
    std::erase_if(records, [vendor, product](const DeviceRecord& record) { return !matches(record, vendor, product); });
    return records; // moved: a parameter taken by rvalue reference
}

