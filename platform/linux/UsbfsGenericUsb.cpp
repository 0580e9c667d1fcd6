#include "platform/linux/UsbfsGenericUsb.h"

#include "platform/linux/UniqueFd.h"

#include <fcntl.h>
#include <libusb.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace platform::linux_backend {
namespace {

// libusb's "no time-out".
constexpr unsigned unlimited = 0;

class UsbfsGenericUsbDevice final : public GenericUsbDevice {
public:
    UsbfsGenericUsbDevice(std::shared_ptr<UsbContext> context, UniqueFd node)
        : context_(std::move(context)), node_(std::move(node))
    {
    }

    // Also cleans up after an initialise() that stopped halfway: claimed_ and handle_ tell which
    // steps were reached. The interface has to be released while the handle is still open.
    ~UsbfsGenericUsbDevice() override
    {
        if (claimed_)
            libusb_release_interface(handle_, interfaceNumber_);
        if (handle_)
            libusb_close(handle_);
    }

    UsbfsGenericUsbDevice(const UsbfsGenericUsbDevice&) = delete;
    UsbfsGenericUsbDevice& operator=(const UsbfsGenericUsbDevice&) = delete;

    // Wraps the node, learns the first interface's setting 0 and claims that interface.
    bool initialise()
    {
        if (libusb_wrap_sys_device(context_->get(), static_cast<intptr_t>(node_.get()), &handle_) != LIBUSB_SUCCESS) {
            handle_ = nullptr;
            return false;
        }
        libusb_config_descriptor* config = nullptr;
        if (libusb_get_active_config_descriptor(libusb_get_device(handle_), &config) != LIBUSB_SUCCESS)
            return false;
        // Stays false when the configuration has no interface or the first one has no setting; the
        // descriptor is still freed below before that counts as a failure.
        bool found = false;
        if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
            const libusb_interface_descriptor& setting = config->interface[0].altsetting[0];
            interfaceNumber_ = setting.bInterfaceNumber;
            // The low bits of bmAttributes hold the transfer type; the mask drops the rest, so
            // 0x03 is recorded as an interrupt pipe.
            for (std::uint8_t e = 0; e < setting.bNumEndpoints; ++e)
                pipes_.push_back({static_cast<UsbPipeType>(setting.endpoint[e].bmAttributes & LIBUSB_TRANSFER_TYPE_MASK),
                                  setting.endpoint[e].bEndpointAddress});
            found = true;
        }
        libusb_free_config_descriptor(config);
        // A kernel driver on the interface gives way while we hold it, and comes back after.
        libusb_set_auto_detach_kernel_driver(handle_, 1);
        // Auto-detach has to be switched on before this call, because libusb detaches the kernel
        // driver as part of the claim.
        if (!found || libusb_claim_interface(handle_, interfaceNumber_) != LIBUSB_SUCCESS)
            return false;
        claimed_ = true;
        return true;
    }

    std::optional<std::uint8_t> endpointCount() override { return static_cast<std::uint8_t>(pipes_.size()); }

    // The index is a position in pipes_, not an endpoint address: index 0 may well be the pipe
    // with address 0x81. An index past the end gives none.
    std::optional<UsbPipeInformation> queryPipe(std::uint8_t pipeIndex) override
    {
        if (pipeIndex >= pipes_.size())
            return std::nullopt;
        return pipes_[pipeIndex];
    }

    UsbPipeTransfer readPipe(std::uint8_t pipeId, std::uint8_t* buffer, std::uint32_t length) override
    {
        return transfer(pipeId, buffer, length);
    }

    UsbPipeTransfer writePipe(std::uint8_t pipeId, const std::uint8_t* buffer, std::uint32_t length) override
    {
        // libusb takes one buffer type for both directions; an OUT transfer only reads it.
        return transfer(pipeId, const_cast<std::uint8_t*>(buffer), length);
    }

private:
    UsbPipeTransfer transfer(std::uint8_t pipeId, std::uint8_t* buffer, std::uint32_t length)
    {
        const int size = static_cast<int>(std::min<std::uint32_t>(length, INT_MAX));
        int moved = 0;
        auto pipe = std::find_if(pipes_.begin(), pipes_.end(), [&](const UsbPipeInformation& p) { return p.pipeId == pipeId; });
        const bool interrupt = pipe != pipes_.end() && pipe->type == UsbPipeType::Interrupt;
        int rc = interrupt ? libusb_interrupt_transfer(handle_, pipeId, buffer, size, &moved, unlimited)
                           : libusb_bulk_transfer(handle_, pipeId, buffer, size, &moved, unlimited);
        const TransferStatus failure = rc == LIBUSB_SUCCESS         ? TransferStatus::Completed
                                       : rc == LIBUSB_ERROR_NO_DEVICE ? TransferStatus::DeviceGone
                                       : rc == LIBUSB_ERROR_PIPE      ? TransferStatus::Stalled
                                                                      : TransferStatus::Failed;
        return {rc == LIBUSB_SUCCESS, static_cast<std::uint32_t>(std::clamp(moved, 0, size)), failure};
    }

    // Members are destroyed in reverse order, so the node closes before this reference to the
    // context is dropped, and both outlast the handle closed in the destructor.
    std::shared_ptr<UsbContext> context_;
    UniqueFd node_; // outlives the handle wrapped around it
    libusb_device_handle* handle_ = nullptr;
    int interfaceNumber_ = 0;
    bool claimed_ = false;
    std::vector<UsbPipeInformation> pipes_;
};

} // namespace

GenericUsbOpenResult UsbfsGenericUsb::open(const std::string& devicePath)
{
    UniqueFd node(::open(devicePath.c_str(), O_RDWR | O_CLOEXEC));
    if (!node.valid())
        return {nullptr, GenericUsbFailure::Device};
    std::shared_ptr<UsbContext> context;
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        if (!context_)
            context_ = UsbContext::shared();
        context = context_;
    }
    if (!context)
        return {nullptr, GenericUsbFailure::Initialise};
    auto device = std::make_unique<UsbfsGenericUsbDevice>(std::move(context), std::move(node));
    if (!device->initialise())
        return {nullptr, GenericUsbFailure::Initialise};
    return {std::move(device), GenericUsbFailure::None};
}

} // namespace platform::linux_backend
