/*
 * Finds the present USB devices of one vendor and classifies each one's driver binding from its
 * registry properties. Callers reach the examiner through a process-wide atomic pointer: null
 * means the native one, and a scope object swaps in another and later puts the previous one back.
 * The examination walks the device set by index, matches the vendor in the first hardware
 * identifier, then reads the service and upper filters to choose the kind.
 */
#include "platform/AccessEvidence.h"

#include "platform/Platform.h"

#include <atomic>
#include <cstdio>

namespace platform {
namespace {

std::atomic<AccessEvidence*> replaced{nullptr};

// The texts of a property that is a list (each ended by a zero byte, the list by another).
std::vector<std::string> readTexts(UsbDeviceSet& set, std::uint32_t index, std::uint32_t property)
{
    std::vector<std::string> texts;
    const PropertyRead size = set.readProperty(index, property, nullptr, 0);
    // The size query passes no buffer, so InsufficientBuffer is the answer that goes on; a
    // property that is missing, empty or over 65536 bytes yields no texts.
    if (size.status != PropertyRead::Status::InsufficientBuffer || size.sizeNeeded == 0 || size.sizeNeeded > 65536)
        return texts;
    std::vector<std::uint8_t> buffer(size.sizeNeeded);
    if (set.readProperty(index, property, buffer.data(), size.sizeNeeded).status != PropertyRead::Status::Ok)
        return texts;
    std::string text;
    for (std::uint8_t byte : buffer) {
        if (byte != 0) {
            text.push_back(static_cast<char>(byte));
            continue;
        }
        if (text.empty())
            break;
        texts.push_back(std::move(text));
        text.clear();
    }
    // Keeps a last text that lacks its closing zero byte.
    if (!text.empty())
        texts.push_back(std::move(text));
    return texts;
}

std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

} // namespace

AccessEvidence& accessEvidence()
{
    AccessEvidence* evidence = replaced.load();
    return evidence ? *evidence : nativeAccessEvidence();
}

// The replacement must outlive the scope, and nested scopes must end in reverse order, or a stale
// pointer is restored.
ScopedAccessEvidence::ScopedAccessEvidence(AccessEvidence& replacement) : previous_(replaced.exchange(&replacement)) {}

ScopedAccessEvidence::~ScopedAccessEvidence() { replaced.store(previous_); }

std::vector<DeviceAccessEvidence> BindingEvidence::examine(std::uint16_t vendorId)
{
    std::vector<DeviceAccessEvidence> found;
    std::unique_ptr<UsbDeviceSet> set = deviceConfiguration().presentUsbDevices();
    if (!set)
        return found;
    char vendorField[16];
    std::snprintf(vendorField, sizeof vendorField, "VID_%04X&PID_", vendorId);
    // The bound of 1024 ends the walk even if device() never reports false.
    for (std::uint32_t index = 0; index < 1024 && set->device(index); ++index) {
        const std::vector<std::string> ids = readTexts(*set, index, propertyHardwareId);
        if (ids.empty())
            continue;
        const std::string id = upper(ids.front());
        const std::size_t at = id.find(vendorField);
        if (at == std::string::npos)
            continue;
        DeviceAccessEvidence device;
        device.place = ids.front();
        unsigned product = 0;
        // The field "VID_7A11&PID_" is 13 characters long, so in "USB\VID_7A11&PID_0010" the scan
        // starts at "0010" and gives 0x0010; without hex digits there, product stays 0.
        std::sscanf(id.c_str() + at + 13, "%4x", &product);
        device.productId = static_cast<std::uint16_t>(product);
        DriverBinding binding;
        const std::vector<std::string> service = readTexts(*set, index, propertyService);
        binding.service = service.empty() ? std::string() : service.front();
        binding.upperFilters = readTexts(*set, index, propertyUpperFilters);
        const std::string named = upper(binding.service);
        bool libusbFilter = false;
        for (const std::string& filter : binding.upperFilters)
            libusbFilter = libusbFilter || upper(filter) == "ZT LIBUSB0";
        // The filter outranks the service: a device with both reports LibusbFilter.
        if (libusbFilter)
            binding.kind = DriverBinding::Kind::LibusbFilter;
        else if (named.empty())
            binding.kind = DriverBinding::Kind::None;
        else if (named == "WINDRIVER6")
            binding.kind = DriverBinding::Kind::Maker;
        else if (named == "WINUSB")
            binding.kind = DriverBinding::Kind::WinUsb;
        else
            binding.kind = DriverBinding::Kind::Other;
        device.binding = std::move(binding);
        found.push_back(std::move(device));
    }
    return found;
}

} // namespace platform
