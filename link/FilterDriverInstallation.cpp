#include "link/FilterDriverInstallation.h"

#include "link/AsciiText.h"
#include "link/HException.h"
#include "platform/Platform.h"

#include <algorithm>

namespace {

// The first text of a list or a text value: up to its zero byte or the end of the bytes.
std::string firstText(std::span<const std::uint8_t> bytes)
{
    auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return std::string(bytes.begin(), end);
}

// Four characters as a hexadecimal number: codes from 'a' up count as code - 87, any other as
// code - 48, so anything but a digit gives a number that matches no probe.
std::uint32_t fourDigits(const std::string& text, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const auto code = static_cast<std::uint32_t>(static_cast<unsigned char>(text[i]));
        value = value * 16 + (code >= 97 ? code - 87 : code - 48);
    }
    return value;
}

// The field after the first `longPrefix`, else after the first `shortPrefix`; 0 when neither
// is there or fewer than four characters follow it.
std::uint32_t hardwareField(const std::string& id, const char* longPrefix, const char* shortPrefix)
{
    std::size_t at = id.find(longPrefix);
    std::size_t digits = at + 4;
    if (at == std::string::npos) {
        at = id.find(shortPrefix);
        digits = at + 3;
    }
    if (at == std::string::npos || id.size() < digits + 4)
        return 0;
    return fourDigits(id, digits);
}

// A property as the two calls find it: absent, read, or there but not readable (it changed
// between the size query and the read).
enum class PropertyState { Absent, Read, Unreadable };

struct Property {
    PropertyState state = PropertyState::Absent;
    std::vector<std::uint8_t> value;
};

Property readProperty(platform::UsbDeviceSet& set, std::uint32_t device, std::uint32_t property)
{
    platform::PropertyRead query = set.readProperty(device, property, nullptr, 0);
    if (query.status == platform::PropertyRead::Status::Failed || query.sizeNeeded == 0)
        return {};
    std::vector<std::uint8_t> value(query.sizeNeeded);
    platform::PropertyRead read = set.readProperty(device, property, value.data(), query.sizeNeeded);
    if (read.status != platform::PropertyRead::Status::Ok)
        return {PropertyState::Unreadable, {}};
    value.resize(std::min(read.sizeNeeded, query.sizeNeeded));
    return {PropertyState::Read, std::move(value)};
}

} // namespace

bool isAdministrator()
{
    platform::Rights& rights = platform::rights();
    if (rights.versionPlatformId() == platform::platformWin32Windows)
        return true;
    return rights.userIsAdministrator();
}

std::optional<std::vector<std::uint8_t>> readDeviceProperty(platform::UsbDeviceSet& set, std::uint32_t device,
                                                            std::uint32_t property)
{
    Property read = readProperty(set, device, property);
    if (read.state != PropertyState::Read)
        return std::nullopt;
    return std::move(read.value);
}

std::uint32_t hardwareVendorProduct(std::span<const std::uint8_t> hardwareIds)
{
    const std::string id = toLowerAscii(firstText(hardwareIds));
    if (id.find("&mi_") != std::string::npos)
        return 0;
    return hardwareField(id, "vid_", "vid") * 65536 + hardwareField(id, "pid_", "pid");
}

std::uint32_t hardwareVendorProduct(platform::UsbDeviceSet& set, std::uint32_t device)
{
    std::optional<std::vector<std::uint8_t>> ids = readDeviceProperty(set, device, platform::propertyHardwareId);
    return ids ? hardwareVendorProduct(*ids) : 0;
}

bool hasService(platform::UsbDeviceSet& set, std::uint32_t device, const std::string& name)
{
    std::optional<std::vector<std::uint8_t>> service = readDeviceProperty(set, device, platform::propertyService);
    return service && toLowerAscii(firstText(*service)) == name;
}

std::vector<std::string> listEntries(std::span<const std::uint8_t> list)
{
    std::vector<std::string> entries;
    auto at = list.begin();
    while (at != list.end() && *at != 0) {
        auto end = std::find(at, list.end(), std::uint8_t{0});
        entries.emplace_back(at, end);
        at = end == list.end() ? end : end + 1;
    }
    return entries;
}

std::uint32_t countListEntries(std::span<const std::uint8_t> list, const std::string& name)
{
    const std::vector<std::string> entries = listEntries(list);
    return static_cast<std::uint32_t>(std::count(entries.begin(), entries.end(), name));
}

std::vector<std::uint8_t> appendListEntry(const std::string& name, const std::optional<std::vector<std::uint8_t>>& list)
{
    std::vector<std::string> entries;
    if (list)
        entries = listEntries(*list);
    entries.push_back(name);
    std::vector<std::uint8_t> out;
    for (const std::string& entry : entries) {
        out.insert(out.end(), entry.begin(), entry.end());
        out.push_back(0);
    }
    out.push_back(0);
    return out;
}

void installFilterDriver(const std::string& filterService, std::uint32_t vendorProduct,
                         const std::string& functionService)
{
    if (!isAdministrator())
        throw HException("Cannot install filter device driver - you must be logged in as an Administrator to do this");
    std::unique_ptr<platform::UsbDeviceSet> set = platform::deviceConfiguration().presentUsbDevices();
    if (!set)
        throw HException("Cannot get USB device info list");

    for (std::uint32_t device = 0; set->device(device); ++device) {
        if (hardwareVendorProduct(*set, device) != vendorProduct)
            continue;
        if (!hasService(*set, device, functionService))
            continue;

        Property upper = readProperty(*set, device, platform::propertyUpperFilters);
        // A list that is there but cannot be read is neither overwritten (its filters would be
        // lost) nor passed over: the next match may be another probe the user never meant.
        if (upper.state == PropertyState::Unreadable)
            throw HException("SetupDiSetDeviceRegistryProperty() failed");
        std::optional<std::vector<std::uint8_t>> filters;
        if (upper.state == PropertyState::Read)
            filters = std::move(upper.value);

        if (!filters || countListEntries(*filters, filterService) == 0) {
            std::vector<std::uint8_t> extended = appendListEntry(filterService, filters);
            if (!set->writeProperty(device, platform::propertyUpperFilters, extended.data(),
                                    static_cast<std::uint32_t>(extended.size())))
                throw HException("SetupDiSetDeviceRegistryProperty() failed");
        }
        if (!set->setClassInstallParams(device, platform::PropertyChangeRequest{}))
            throw HException("SetupDiSetClassInstallParams() failed");
        if (!set->callClassInstaller(platform::installFunctionPropertyChange, device))
            throw HException("SetupDiCallClassInstaller() failed");
        return;
    }
}
