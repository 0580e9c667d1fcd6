#include "link/LibusbBinding.h"

#include "link/HException.h"
#include "platform/Platform.h"
#include "platform/UsbCapture.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// The cast is unchecked: Function must match the exported signature, calling convention included.
// A null address stays null, which the wrappers below test for.
template <typename Function>
Function resolved(platform::DynamicLibrary& library, const char* name)
{
    return reinterpret_cast<Function>(library.resolve(name));
}

// Closes an opened device unless it was handed on.
class OpenedDevice {
public:
    // Keeps only a reference to the binding, which must therefore outlive this object. A null
    // handle is accepted and means there is nothing to close.
    OpenedDevice(const LibusbBinding& binding, libusb0::usb_dev_handle* handle) : binding_(binding), handle_(handle) {}
    ~OpenedDevice()
    {
        if (handle_)
            binding_.close(handle_);
    }
    OpenedDevice(const OpenedDevice&) = delete;
    OpenedDevice& operator=(const OpenedDevice&) = delete;

    libusb0::usb_dev_handle* get() const { return handle_; }
    // Leaves null behind, so the destructor does not close a handle that now has another owner.
    libusb0::usb_dev_handle* release() { return std::exchange(handle_, nullptr); }

private:
    const LibusbBinding& binding_;
    libusb0::usb_dev_handle* handle_;
};

// The initial values are the fallback addresses, used for a direction the descriptors do not
// supply.
struct Endpoints {
    int in = 0x81;
    int out = 0x02;
};

// The first IN and the first OUT address of the first setting of the first interface, in
// descriptor order; the transfer type is not looked at.
Endpoints chooseEndpoints(const libusb0::usb_config_descriptor& config)
{
    // Each early return below hands back the fallback pair unchanged.
    Endpoints chosen;
    if (config.bNumInterfaces == 0 || !config.interfaces)
        return chosen;
    const libusb0::usb_interface& interface = config.interfaces[0];
    if (interface.num_altsetting <= 0 || !interface.altsetting)
        return chosen;
    const libusb0::usb_interface_descriptor& setting = interface.altsetting[0];
    if (!setting.endpoint)
        return chosen;
    bool haveIn = false;
    bool haveOut = false;
    for (std::uint8_t i = 0; i < setting.bNumEndpoints; ++i) {
        const std::uint8_t address = setting.endpoint[i].bEndpointAddress;
        // Bit 7 of a USB endpoint address gives the direction, set for IN. Addresses 0x82, 0x83,
        // 0x04 yield in 0x82 and out 0x04; a lone 0x83 yields in 0x83 and leaves out at 0x02.
        if (address & 0x80) {
            if (!haveIn)
                chosen.in = address;
            haveIn = true;
        } else {
            if (!haveOut)
                chosen.out = address;
            haveOut = true;
        }
    }
    return chosen;
}

} // namespace

LibusbBinding::LibusbBinding(std::unique_ptr<platform::DynamicLibrary> library) : library_(std::move(library))
{
    // Without a library the entry points keep their null initial values, which makes this the same
    // as a default-constructed binding.
    if (!library_)
        return;
    platform::DynamicLibrary& l = *library_;
    // Each name is resolved independently, so a missing export disables just its own wrapper and
    // the binding still counts as loaded.
    open_ = resolved<libusb0::usb_open_t>(l, "usb_open");
    close_ = resolved<libusb0::usb_close_t>(l, "usb_close");
    getStringSimple_ = resolved<libusb0::usb_get_string_simple_t>(l, "usb_get_string_simple");
    bulkWrite_ = resolved<libusb0::usb_bulk_write_t>(l, "usb_bulk_write");
    bulkRead_ = resolved<libusb0::usb_bulk_read_t>(l, "usb_bulk_read");
    setConfiguration_ = resolved<libusb0::usb_set_configuration_t>(l, "usb_set_configuration");
    claimInterface_ = resolved<libusb0::usb_claim_interface_t>(l, "usb_claim_interface");
    releaseInterface_ = resolved<libusb0::usb_release_interface_t>(l, "usb_release_interface");
    reset_ = resolved<libusb0::usb_reset_t>(l, "usb_reset");
    init_ = resolved<libusb0::usb_init_t>(l, "usb_init");
    findBusses_ = resolved<libusb0::usb_find_busses_t>(l, "usb_find_busses");
    findDevices_ = resolved<libusb0::usb_find_devices_t>(l, "usb_find_devices");
    getBusses_ = resolved<libusb0::usb_get_busses_t>(l, "usb_get_busses");
}

LibusbBinding::~LibusbBinding() = default;

libusb0::usb_dev_handle* LibusbBinding::open(libusb0::usb_device* device) const
{
    return open_ ? open_(device) : nullptr;
}

// unresolvedResult is negative, so a caller testing for a result below 0 treats a missing entry
// point like a failed call.
int LibusbBinding::close(libusb0::usb_dev_handle* handle) const { return close_ ? close_(handle) : unresolvedResult; }

int LibusbBinding::getStringSimple(libusb0::usb_dev_handle* handle, int index, char* buffer, std::size_t length) const
{
    return getStringSimple_ ? getStringSimple_(handle, index, buffer, length) : unresolvedResult;
}

int LibusbBinding::bulkWrite(libusb0::usb_dev_handle* handle, int endpoint, const char* bytes, int size, int timeoutMs) const
{
    return bulkWrite_ ? bulkWrite_(handle, endpoint, bytes, size, timeoutMs) : unresolvedResult;
}

int LibusbBinding::bulkRead(libusb0::usb_dev_handle* handle, int endpoint, char* bytes, int size, int timeoutMs) const
{
    return bulkRead_ ? bulkRead_(handle, endpoint, bytes, size, timeoutMs) : unresolvedResult;
}

int LibusbBinding::setConfiguration(libusb0::usb_dev_handle* handle, int configuration) const
{
    return setConfiguration_ ? setConfiguration_(handle, configuration) : unresolvedResult;
}

int LibusbBinding::claimInterface(libusb0::usb_dev_handle* handle, int interface) const
{
    return claimInterface_ ? claimInterface_(handle, interface) : unresolvedResult;
}

int LibusbBinding::releaseInterface(libusb0::usb_dev_handle* handle, int interface) const
{
    return releaseInterface_ ? releaseInterface_(handle, interface) : unresolvedResult;
}

int LibusbBinding::reset(libusb0::usb_dev_handle* handle) const { return reset_ ? reset_(handle) : unresolvedResult; }

bool LibusbBinding::init() const
{
    // usb_init returns nothing, so the result can only tell whether there was a function to call.
    if (!init_)
        return false;
    init_();
    return true;
}

int LibusbBinding::findBusses() const { return findBusses_ ? findBusses_() : unresolvedResult; }

int LibusbBinding::findDevices() const { return findDevices_ ? findDevices_() : unresolvedResult; }

libusb0::usb_bus* LibusbBinding::getBusses() const { return getBusses_ ? getBusses_() : nullptr; }

std::shared_ptr<const LibusbBinding> bindLibusb()
{
    // The last binding made; the library stays loaded only while a link holds it.
    static std::weak_ptr<const LibusbBinding> last;
    std::unique_ptr<platform::DynamicLibrary> library = platform::dynamicLibraries().load(platform::libusb0LibraryName);
    if (!library) {
        // lock() yields a strong reference or null in one step, so the earlier binding cannot
        // vanish between the test and the return.
        if (std::shared_ptr<const LibusbBinding> earlier = last.lock())
            return earlier;
        return std::make_shared<const LibusbBinding>();
    }
    auto binding = std::make_shared<const LibusbBinding>(std::move(library));
    // libusb 0.1 requires usb_init before its other calls, so it runs before the binding is handed
    // out.
    binding->init();
    last = binding;
    return binding;
}

LibusbConnection::LibusbConnection(std::shared_ptr<const LibusbBinding> binding, libusb0::usb_dev_handle* deviceHandle,
                                   int inEndpoint, int outEndpoint)
    : binding_(std::move(binding)), deviceHandle_(deviceHandle), inEndpoint_(inEndpoint), outEndpoint_(outEndpoint)
{
}

LibusbConnection::~LibusbConnection()
{
    if (deviceHandle_) {
        // The interface must be released while the handle is still open. Both calls run before the
        // members are destroyed, so binding_ still holds the library loaded here.
        binding_->releaseInterface(deviceHandle_, 0);
        binding_->close(deviceHandle_);
    }
}

std::string readSerialText(const LibusbBinding& binding, libusb0::usb_dev_handle* handle, std::uint8_t serialIndex)
{
    // Index 0 is how a USB descriptor says that it has no such string, so the device is not asked.
    if (serialIndex == 0)
        return {};
    std::array<char, 256> buffer{};
    // A failed read gives the same empty text as a missing string, so the device cannot match a
    // record that has a serial number.
    if (binding.getStringSimple(handle, serialIndex, buffer.data(), buffer.size()) < 0)
        return {};
    // The library ends the text with a zero byte; never read past the buffer if it did not.
    return std::string(buffer.begin(), std::find(buffer.begin(), buffer.end(), '\0'));
}

std::unique_ptr<LibusbConnection> findLibusbProbe(const std::shared_ptr<const LibusbBinding>& binding,
                                                  const DeviceRecord& record)
{
    binding->findBusses();
    binding->findDevices();
    for (libusb0::usb_bus* bus = binding->getBusses(); bus; bus = bus->next) {
        for (libusb0::usb_device* device = bus->devices; device; device = device->next) {
            OpenedDevice handle(*binding, binding->open(device));
            if (!handle.get())
                continue;
            const libusb0::usb_device_descriptor& descriptor = device->descriptor;
            if (descriptor.idVendor != record.vendorId || descriptor.idProduct != record.productId ||
                readSerialText(*binding, handle.get(), descriptor.iSerialNumber) != record.serialNumber)
                continue;

            if (!device->config || descriptor.bNumConfigurations == 0)
                throw HException("cannot get USB descriptors");
            const libusb0::usb_config_descriptor& config = device->config[0];
            // On the wire a standard SET_CONFIGURATION request, which the session's capture shows.
            const std::array<std::uint8_t, 8> setup = platform::setConfigurationSetup(config.bConfigurationValue);
            if (platform::capturedCall(record.devicePath, pcapng::UsbTransferType::Control, 0x00, setup.data(), nullptr,
                                       nullptr, 0, [&] {
                                           return binding->setConfiguration(handle.get(), config.bConfigurationValue);
                                       }) < 0)
                throw HException("cannot set USB configuration");
            if (binding->claimInterface(handle.get(), 0) < 0)
                throw HException("cannot claim USB interface");
            const Endpoints endpoints = chooseEndpoints(config);
            auto connection = std::make_unique<LibusbConnection>(binding, handle.get(), endpoints.in, endpoints.out);
            handle.release();
            return connection;
        }
    }
    return nullptr;
}
