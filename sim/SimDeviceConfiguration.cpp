/*
 * Plays the system's device configuration over the virtual world's devices. A set fixes which
 * devices it lists, but property values are read from and written to each device's live
 * ConfigurationFace. A filter change takes effect in order: writeProperty stores the list,
 * setClassInstallParams leaves a request, and callClassInstaller uses it up, counts a restart and
 * may make the device visible to libusb. Switches in the face make single steps fail, and attempts
 * on a listed device are recorded even then.
 */
#include "sim/SimDeviceConfiguration.h"

#include "sim/VirtualWorld.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace sim {
namespace {

// The closing zero belongs to the value and counts in its size: "ab" gives three bytes.
std::vector<std::uint8_t> textValue(const std::string& text)
{
    std::vector<std::uint8_t> value(text.begin(), text.end());
    value.push_back(0);
    return value;
}

// Builds a list of texts, the more specific one with the revision first. Each text ends in its own
// zero, and one more zero ends the list.
std::vector<std::uint8_t> defaultHardwareIds(const DeviceAccess& access)
{
    char first[64];
    char second[64];
    std::snprintf(first, sizeof first, "USB\\VID_%04X&PID_%04X&REV_0100", unsigned{access.vendorId},
                  unsigned{access.productId});
    std::snprintf(second, sizeof second, "USB\\VID_%04X&PID_%04X", unsigned{access.vendorId}, unsigned{access.productId});
    std::vector<std::uint8_t> list = textValue(first);
    std::vector<std::uint8_t> rest = textValue(second);
    list.insert(list.end(), rest.begin(), rest.end());
    list.push_back(0);
    return list;
}

// Whether the list holds `name` among its texts.
bool listHolds(const std::vector<std::uint8_t>& list, const std::string& name)
{
    auto at = list.begin();
    // An empty text ends the list, and so does the end of the bytes, so a list without its closing
    // zeros is still searched in full.
    while (at != list.end() && *at != 0) {
        auto end = std::find(at, list.end(), std::uint8_t{0});
        if (std::string(at, end) == name)
            return true;
        at = end == list.end() ? end : end + 1;
    }
    return false;
}

} // namespace

std::unique_ptr<platform::UsbDeviceSet> SimDeviceConfiguration::presentUsbDevices()
{
    if (world_.noUsbDeviceSet_)
        return nullptr;
    return std::make_unique<SimUsbDeviceSet>(world_, world_.presentDevices());
}

SimUsbDeviceSet::SimUsbDeviceSet(VirtualWorld& world, std::vector<VirtualDevice*> devices)
    : world_(world), devices_(std::move(devices))
{
    // Counts the open sets; the destructor takes the count back, and copying is deleted so that
    // the two stay paired.
    ++world_.handles_.usbDeviceSets;
}

SimUsbDeviceSet::~SimUsbDeviceSet() { --world_.handles_.usbDeviceSets; }

bool SimUsbDeviceSet::device(std::uint32_t index) { return at(index) != nullptr; }

std::optional<std::vector<std::uint8_t>> SimUsbDeviceSet::propertyOf(VirtualDevice& device, std::uint32_t property)
{
    const DeviceAccess& access = device.access();
    const ConfigurationFace& face = access.configuration;
    switch (property) {
    case platform::propertyHardwareId:
        // A value set in the face goes before the default, which only an identified device has.
        if (face.hardwareIds)
            return face.hardwareIds;
        if (access.identified)
            return defaultHardwareIds(access);
        return std::nullopt;
    case platform::propertyService:
        // This switch wins even when a service name is set as well.
        if (face.noService)
            return std::nullopt;
        if (face.service)
            return textValue(*face.service);
        if (device.probe())
            return textValue("windriver6");
        return std::nullopt;
    case platform::propertyUpperFilters:
        return face.upperFilters;
    default:
        return std::nullopt;
    }
}

platform::PropertyRead SimUsbDeviceSet::readProperty(std::uint32_t index, std::uint32_t property, std::uint8_t* buffer,
                                                     std::uint32_t bufferSize)
{
    VirtualDevice* device = at(index);
    if (!device)
        return {};
    std::optional<std::vector<std::uint8_t>> value = propertyOf(*device, property);
    if (!value)
        return {};
    const auto size = static_cast<std::uint32_t>(value->size());
    // A caller may ask with no buffer to learn the size, then call again with one that is large
    // enough.
    if (!buffer || bufferSize < size)
        return {platform::PropertyRead::Status::InsufficientBuffer, size};
    // This comes after the size check, so asking for the size of an unreadable property still
    // works and only the read with a sufficient buffer fails.
    if (device->access().configuration.unreadable.contains(property))
        return {};
    std::copy(value->begin(), value->end(), buffer);
    return {platform::PropertyRead::Status::Ok, size};
}

bool SimUsbDeviceSet::writeProperty(std::uint32_t index, std::uint32_t property, const std::uint8_t* value,
                                    std::uint32_t size)
{
    VirtualDevice* device = at(index);
    if (!device)
        return false;
    ConfigurationFace& face = device->access().configuration;
    std::vector<std::uint8_t> bytes(value, value + size);
    const bool accepted = !face.writeFails && property == platform::propertyUpperFilters;
    // The record takes its own copy of the bytes, so moving them into the filters below leaves it
    // intact. Refused writes are recorded too.
    face.writes.push_back({property, bytes, accepted});
    if (accepted)
        face.upperFilters = std::move(bytes);
    return accepted;
}

bool SimUsbDeviceSet::setClassInstallParams(std::uint32_t index, const platform::PropertyChangeRequest& request)
{
    VirtualDevice* device = at(index);
    if (!device)
        return false;
    ConfigurationFace& face = device->access().configuration;
    face.installParams.push_back(request);
    // A failure here leaves any earlier pending request in place; a success replaces it.
    if (face.installParamsFail)
        return false;
    face.pendingRequest = request;
    return true;
}

bool SimUsbDeviceSet::callClassInstaller(std::uint32_t installFunction, std::uint32_t index)
{
    VirtualDevice* device = at(index);
    if (!device)
        return false;
    DeviceAccess& access = device->access();
    ConfigurationFace& face = access.configuration;
    face.installerCalls.push_back(installFunction);
    if (face.classInstallerFails)
        return false;
    // Other install functions, or a call with no matching request pending, succeed without
    // restarting anything.
    if (installFunction == platform::installFunctionPropertyChange && face.pendingRequest &&
        face.pendingRequest->stateChange == platform::stateChangePropertyChange) {
        // The request serves one restart; another needs setClassInstallParams again.
        face.pendingRequest.reset();
        ++face.restarts;
        // The filter list is looked at only on a restart, so writing the filter alone does not
        // make the device visible. Nothing here hides it again when the filter is gone.
        if (face.upperFilters && listHolds(*face.upperFilters, libusbFilterService))
            access.libusb.visible = true;
    }
    return true;
}

} // namespace sim
