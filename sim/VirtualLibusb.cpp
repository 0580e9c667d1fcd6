#include "sim/VirtualLibusb.h"

#include "sim/VirtualWorld.h"

#include <algorithm>
#include <cstdio>

namespace sim {
namespace {

// Gives the configurations set for the device or, with none set, a single one of value 1 that has
// one interface with one alternate setting holding the device's endpoints.
std::vector<UsbConfiguration> configurationsOf(const DeviceAccess& access)
{
    if (access.libusb.configurations)
        return *access.libusb.configurations;
    return {UsbConfiguration{1, {{access.endpoints}}}};
}

// An index set explicitly wins, even over an empty serial. Otherwise a device with a serial gets 3
// and one without gets 0, which in a USB descriptor means that there is no such string.
std::uint8_t serialIndexOf(const DeviceAccess& access)
{
    return access.libusb.serialIndex.value_or(access.serial.empty() ? 0 : 3);
}

} // namespace

// The library's entry points: plain functions acting on the current library.
struct Entry {
    static Libusb0Library* current() { return Libusb0Library::current_; }

    static libusb0::usb_dev_handle* open(libusb0::usb_device* device) { return current() ? current()->open(device) : nullptr; }
    static int close(libusb0::usb_dev_handle* handle)
    {
        return current() ? current()->close(handle) : Libusb0Library::errorInvalid;
    }
    static int getStringSimple(libusb0::usb_dev_handle* handle, int index, char* buffer, std::size_t length)
    {
        return current() ? current()->getStringSimple(handle, index, buffer, length) : Libusb0Library::errorInvalid;
    }
    static int bulkWrite(libusb0::usb_dev_handle* handle, int endpoint, const char* bytes, int size, int timeoutMs)
    {
        return current() ? current()->bulkWrite(handle, endpoint, bytes, size, timeoutMs) : Libusb0Library::errorInvalid;
    }
    static int bulkRead(libusb0::usb_dev_handle* handle, int endpoint, char* bytes, int size, int timeoutMs)
    {
        return current() ? current()->bulkRead(handle, endpoint, bytes, size, timeoutMs) : Libusb0Library::errorInvalid;
    }
    static int setConfiguration(libusb0::usb_dev_handle* handle, int configuration)
    {
        return current() ? current()->setConfiguration(handle, configuration) : Libusb0Library::errorInvalid;
    }
    static int claimInterface(libusb0::usb_dev_handle* handle, int interface)
    {
        return current() ? current()->claimInterface(handle, interface) : Libusb0Library::errorInvalid;
    }
    static int releaseInterface(libusb0::usb_dev_handle* handle, int interface)
    {
        return current() ? current()->releaseInterface(handle, interface) : Libusb0Library::errorInvalid;
    }
    static int reset(libusb0::usb_dev_handle* handle)
    {
        return current() ? current()->reset(handle) : Libusb0Library::errorInvalid;
    }
    static void init()
    {
        if (current())
            current()->init();
    }
    static int findBusses() { return current() ? current()->findBusses() : 0; }
    static int findDevices() { return current() ? current()->findDevices() : 0; }
    static libusb0::usb_bus* getBusses() { return current() ? current()->busses() : nullptr; }
};

Libusb0Library* Libusb0Library::current_ = nullptr;

Libusb0Library::~Libusb0Library()
{
    if (current_ == this)
        current_ = nullptr;
}

platform::EntryPoint Libusb0Library::entryPoint(const std::string& name)
{
    using platform::EntryPoint;
    static const std::map<std::string, EntryPoint> table = {
        {"usb_open", reinterpret_cast<EntryPoint>(&Entry::open)},
        {"usb_close", reinterpret_cast<EntryPoint>(&Entry::close)},
        {"usb_get_string_simple", reinterpret_cast<EntryPoint>(&Entry::getStringSimple)},
        {"usb_bulk_write", reinterpret_cast<EntryPoint>(&Entry::bulkWrite)},
        {"usb_bulk_read", reinterpret_cast<EntryPoint>(&Entry::bulkRead)},
        {"usb_set_configuration", reinterpret_cast<EntryPoint>(&Entry::setConfiguration)},
        {"usb_claim_interface", reinterpret_cast<EntryPoint>(&Entry::claimInterface)},
        {"usb_release_interface", reinterpret_cast<EntryPoint>(&Entry::releaseInterface)},
        {"usb_reset", reinterpret_cast<EntryPoint>(&Entry::reset)},
        {"usb_init", reinterpret_cast<EntryPoint>(&Entry::init)},
        {"usb_find_busses", reinterpret_cast<EntryPoint>(&Entry::findBusses)},
        {"usb_find_devices", reinterpret_cast<EntryPoint>(&Entry::findDevices)},
        {"usb_get_busses", reinterpret_cast<EntryPoint>(&Entry::getBusses)},
    };
    auto found = table.find(name);
    return found == table.end() ? nullptr : found->second;
}

struct LibusbBusList::DeviceNode {
    libusb0::usb_device device{};
    std::size_t index = 0; // in the listing
    // The descriptor arrays the device's pointers lead to; an inner vector keeps its storage
    // when the outer one grows.
    std::vector<libusb0::usb_config_descriptor> configs;
    std::vector<std::vector<libusb0::usb_interface>> interfaces;
    std::vector<std::vector<libusb0::usb_interface_descriptor>> settings;
    std::vector<std::vector<libusb0::usb_endpoint_descriptor>> endpoints;
};

struct LibusbBusList::BusNode {
    libusb0::usb_bus bus{};
};

LibusbBusList::LibusbBusList() = default;
LibusbBusList::~LibusbBusList() = default;

void LibusbBusList::rebuild(const std::vector<LibusbListing>& listing)
{
    std::map<std::uint8_t, std::vector<std::size_t>> byBus;
    for (std::size_t i = 0; i < listing.size(); ++i)
        byBus[listing[i].bus].push_back(i);

    buses_.clear();
    devices_.clear();
    for (auto& [number, members] : byBus) {
        auto bus = std::make_unique<BusNode>();
        std::snprintf(bus->bus.dirname, sizeof bus->bus.dirname, "%03u", unsigned{number});
        bus->bus.location = number;
        libusb0::usb_device* previous = nullptr;
        std::uint8_t devnum = 0;
        for (std::size_t index : members) {
            const LibusbListing& listed = listing[index];
            auto node = std::make_unique<DeviceNode>();
            node->index = index;
            libusb0::usb_device& device = node->device;
            device.bus = &bus->bus;
            device.devnum = ++devnum;
            std::snprintf(device.filename, sizeof device.filename, "%03u", unsigned{devnum});
            device.descriptor = {18, 1, 0x0200, 0, 0, 0, 64, listed.vendorId, listed.productId, 0x0100, 1, 2,
                                 listed.serialIndex, 0};

            const std::vector<UsbConfiguration>& configurations = listed.configurations;
            device.descriptor.bNumConfigurations = static_cast<std::uint8_t>(configurations.size());
            if (listed.descriptorsReadable) {
                for (const UsbConfiguration& configuration : configurations) {
                    std::vector<libusb0::usb_interface> interfaces;
                    for (std::size_t i = 0; i < configuration.interfaces.size(); ++i) {
                        std::vector<libusb0::usb_interface_descriptor> settings;
                        for (std::size_t s = 0; s < configuration.interfaces[i].size(); ++s) {
                            std::vector<libusb0::usb_endpoint_descriptor> endpoints;
                            for (const Endpoint& e : configuration.interfaces[i][s])
                                endpoints.push_back({7, 5, e.address, static_cast<std::uint8_t>(e.type), 64, 0, 0, 0,
                                                     nullptr, 0});
                            node->endpoints.push_back(std::move(endpoints));
                            libusb0::usb_interface_descriptor setting{};
                            setting.bLength = 9;
                            setting.bDescriptorType = 4;
                            setting.bInterfaceNumber = static_cast<std::uint8_t>(i);
                            setting.bAlternateSetting = static_cast<std::uint8_t>(s);
                            setting.bNumEndpoints = static_cast<std::uint8_t>(node->endpoints.back().size());
                            setting.bInterfaceClass = 0xFF;
                            setting.endpoint = node->endpoints.back().data();
                            settings.push_back(setting);
                        }
                        node->settings.push_back(std::move(settings));
                        interfaces.push_back({node->settings.back().data(),
                                              static_cast<int>(node->settings.back().size())});
                    }
                    node->interfaces.push_back(std::move(interfaces));
                    libusb0::usb_config_descriptor config{};
                    config.bLength = 9;
                    config.bDescriptorType = 2;
                    config.bNumInterfaces = static_cast<std::uint8_t>(node->interfaces.back().size());
                    config.bConfigurationValue = configuration.value;
                    config.bmAttributes = 0x80;
                    config.MaxPower = 50;
                    config.interfaces = node->interfaces.back().data();
                    node->configs.push_back(config);
                }
                device.config = node->configs.empty() ? nullptr : node->configs.data();
            }

            device.prev = previous;
            if (previous)
                previous->next = &device;
            else
                bus->bus.devices = &device;
            previous = &device;
            devices_.push_back(std::move(node));
        }
        if (!buses_.empty()) {
            bus->bus.prev = &buses_.back()->bus;
            buses_.back()->bus.next = &bus->bus;
        }
        buses_.push_back(std::move(bus));
    }
}

libusb0::usb_bus* LibusbBusList::busses() { return buses_.empty() ? nullptr : &buses_.front()->bus; }

std::optional<std::size_t> LibusbBusList::indexOf(const libusb0::usb_device* device) const
{
    auto node = std::find_if(devices_.begin(), devices_.end(), [&](const auto& n) { return &n->device == device; });
    if (node == devices_.end())
        return std::nullopt;
    return (*node)->index;
}

// What a handle of the world's library is.
struct VirtualLibusb::Handle final : libusb0::usb_dev_handle {
    Handle(VirtualDevice* d, std::uint64_t s) : device(d), session(s) {}
    VirtualDevice* device;
    std::uint64_t session;
    bool claimed = false;
};

VirtualLibusb::VirtualLibusb(VirtualWorld& world) : world_(world) {}

VirtualLibusb::~VirtualLibusb() = default;

void VirtualLibusb::rebuild()
{
    std::vector<LibusbListing> listing;
    listed_.clear();
    for (VirtualDevice* device : world_.presentDevices()) {
        const DeviceAccess& access = device->access_;
        if (!access.libusb.visible)
            continue;
        listing.push_back({access.libusb.bus, access.vendorId, access.productId, serialIndexOf(access),
                           configurationsOf(access), !access.libusb.descriptorsUnreadable});
        listed_.push_back(device);
    }
    list_.rebuild(listing);
}

int VirtualLibusb::findBusses()
{
    rebuild();
    return static_cast<int>(list_.busCount());
}

int VirtualLibusb::findDevices()
{
    rebuild();
    return static_cast<int>(list_.deviceCount());
}

VirtualLibusb::Handle* VirtualLibusb::handleOf(libusb0::usb_dev_handle* handle)
{
    auto found = handles_.find(handle);
    return found == handles_.end() ? nullptr : found->second.get();
}

VirtualDevice* VirtualLibusb::deviceOf(libusb0::usb_dev_handle* handle)
{
    world_.settle();
    Handle* own = handleOf(handle);
    if (!own || !own->device->alive(own->session))
        return nullptr;
    return own->device;
}

bool VirtualLibusb::servesEndpoint(const VirtualDevice& device, int address, bool in)
{
    // Bit 7 of an endpoint address is the direction: 0x81 goes to the host, 0x01 to the device. A
    // read on 0x01 is turned down here before any endpoint is looked at.
    if (((address & 0x80) != 0) != in)
        return false;
    const std::vector<Endpoint>& endpoints = device.access_.endpoints;
    return std::any_of(endpoints.begin(), endpoints.end(), [&](const Endpoint& e) {
        // Interrupt endpoints are accepted too, so the bulk calls also work on a device that
        // declares its data pipes that way.
        return e.address == address && (e.type == platform::UsbPipeType::Bulk || e.type == platform::UsbPipeType::Interrupt);
    });
}

libusb0::usb_dev_handle* VirtualLibusb::open(libusb0::usb_device* device)
{
    world_.settle();
    const std::optional<std::size_t> index = list_.indexOf(device);
    if (!index)
        return nullptr;
    VirtualDevice& source = *listed_.at(*index);
    if (!source.attached_ || !source.access_.libusb.visible || source.access_.libusb.openFails)
        return nullptr;
    auto handle = std::make_unique<Handle>(&source, source.session_);
    libusb0::usb_dev_handle* raw = handle.get();
    handles_.emplace(raw, std::move(handle));
    ++world_.handles_.libusbHandles;
    return raw;
}

int VirtualLibusb::close(libusb0::usb_dev_handle* handle)
{
    Handle* own = handleOf(handle);
    if (!own)
        return errorInvalid;
    if (own->claimed)
        own->device->access_.libusb.claimed = false;
    handles_.erase(handle);
    --world_.handles_.libusbHandles;
    return 0;
}

// Copies the serial as a terminated string and returns its length without the terminator. Too long
// a text is cut: "12345" into a buffer of 4 gives "123" and 3.
int VirtualLibusb::getStringSimple(libusb0::usb_dev_handle* handle, int index, char* buffer, std::size_t length)
{
    VirtualDevice* device = deviceOf(handle);
    if (!device || length == 0)
        return errorInvalid;
    const DeviceAccess& access = device->access_;
    const std::uint8_t serialIndex = serialIndexOf(access);
    // Index 0 is refused by itself, since it would otherwise match a device that has no serial.
    if (index == 0 || index != serialIndex || access.libusb.serialReadFails)
        return errorPipe;
    const std::string text = access.libusb.serialString.value_or(access.serial);
    const std::size_t count = std::min(text.size(), length - 1);
    std::copy_n(text.begin(), count, buffer);
    buffer[count] = '\0';
    return static_cast<int>(count);
}

int VirtualLibusb::recordTransfer(VirtualDevice* device, int endpoint, int size, int timeoutMs, int result)
{
    // A dead handle has no device to record against, so such a call leaves no trace. A negative
    // size is noted as 0.
    if (device)
        device->access_.libusb.transfers.push_back(
            {static_cast<std::uint8_t>(endpoint), static_cast<std::uint32_t>(std::max(size, 0)), timeoutMs, result});
    return result;
}

int VirtualLibusb::bulkWrite(libusb0::usb_dev_handle* handle, int endpoint, const char* bytes, int size, int timeoutMs)
{
    VirtualDevice* device = deviceOf(handle);
    auto finish = [&](int result) { return recordTransfer(device, endpoint, size, timeoutMs, result); };
    if (!device || size < 0 || !servesEndpoint(*device, endpoint, false))
        return finish(errorInvalid);
    const Nanos deadline = timeoutMs > 0 ? world_.now() + std::chrono::milliseconds(timeoutMs) : never;
    switch (device->takeWriteFate()) {
    case VirtualDevice::WriteFate::Stall:
        if (deadline != never)
            world_.scheduler_.runUntil(deadline, nullptr);
        return finish(errorTimedOut);
    case VirtualDevice::WriteFate::Fail:
        return finish(errorIo);
    case VirtualDevice::WriteFate::Complete:
        break;
    }
    const auto length = static_cast<std::uint32_t>(size);
    world_.scheduler_.runUntil(world_.now() + device->wire().transferTime(length), nullptr);
    if (!device->alive(handleOf(handle)->session))
        return finish(errorIo);
    device->fromHost({reinterpret_cast<const std::uint8_t*>(bytes), length}, world_.now());
    return finish(size + device->access_.libusb.overReport);
}

int VirtualLibusb::bulkRead(libusb0::usb_dev_handle* handle, int endpoint, char* bytes, int size, int timeoutMs)
{
    VirtualDevice* device = deviceOf(handle);
    auto finish = [&](int result) { return recordTransfer(device, endpoint, size, timeoutMs, result); };
    if (!device || size < 0 || !servesEndpoint(*device, endpoint, true))
        return finish(errorInvalid);
    if (size == 0)
        return finish(0);
    const auto length = static_cast<std::uint32_t>(size);
    const Nanos deadline = timeoutMs > 0 ? world_.now() + std::chrono::milliseconds(timeoutMs) : never;
    const Nanos ready = device->readReadyTime(world_.now(), length);
    if (ready > deadline || ready == never) {
        // Nothing would come in time; with no time-out it would never come: fail at once.
        if (deadline != never)
            world_.scheduler_.runUntil(deadline, nullptr);
        return finish(errorTimedOut);
    }
    world_.scheduler_.runUntil(ready, nullptr);
    if (!device->alive(handleOf(handle)->session))
        return finish(errorIo);
    std::vector<std::uint8_t> received = device->takeForHost(length, world_.now());
    std::copy(received.begin(), received.end(), reinterpret_cast<std::uint8_t*>(bytes));
    return finish(static_cast<int>(received.size()) + device->access_.libusb.overReport);
}

int VirtualLibusb::setConfiguration(libusb0::usb_dev_handle* handle, int configuration)
{
    VirtualDevice* device = deviceOf(handle);
    if (!device)
        return errorInvalid;
    // Noted before the outcome is decided, so a failing call shows in the record too. The value is
    // not compared with the device's configurations.
    device->access_.libusb.configurationsSet.push_back(configuration);
    return device->access_.libusb.setConfigurationFails ? errorIo : 0;
}

int VirtualLibusb::claimInterface(libusb0::usb_dev_handle* handle, int interface)
{
    VirtualDevice* device = deviceOf(handle);
    if (!device || interface != 0)
        return errorInvalid;
    LibusbFace& face = device->access_.libusb;
    if (face.claimed || takeTurn(face.claimRefusals))
        return errorBusy;
    face.claimed = true;
    handleOf(handle)->claimed = true;
    ++face.claims;
    return 0;
}

int VirtualLibusb::releaseInterface(libusb0::usb_dev_handle* handle, int interface)
{
    Handle* own = handleOf(handle);
    if (!own || interface != 0 || !own->claimed)
        return errorInvalid;
    own->claimed = false;
    LibusbFace& face = own->device->access_.libusb;
    face.claimed = false;
    ++face.releases;
    return 0;
}

int VirtualLibusb::reset(libusb0::usb_dev_handle* handle)
{
    VirtualDevice* device = deviceOf(handle);
    if (!device)
        return errorInvalid;
    // A reset is only counted: the session goes on, and the handle and its claim remain valid.
    ++device->access_.libusb.resets;
    return 0;
}

} // namespace sim
