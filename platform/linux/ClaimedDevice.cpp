/*
 * Opens a usbfs node, wraps it in a libusb handle, looks up the endpoints and claims interface 0,
 * in that order. The object exists before libusb is called, so an early return drops its last
 * reference and the destructor undoes just the steps that were reached, judged by handle_ and
 * claimed_.
 */
#include "platform/linux/ClaimedDevice.h"

#include <fcntl.h>
#include <libusb.h>
#include <sys/stat.h>

namespace platform::linux_backend {

ClaimedDevice::OpenResult ClaimedDevice::open(std::shared_ptr<UsbContext> context, const std::string& node)
{
    UniqueFd fd(::open(node.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd.valid())
        return {nullptr, OpenFailure::Other};
    // Read before the move, after which fd no longer owns the descriptor.
    const int raw = fd.get();
    std::shared_ptr<ClaimedDevice> device(new ClaimedDevice(std::move(context), std::move(fd)));

    if (libusb_wrap_sys_device(device->context_->get(), static_cast<intptr_t>(raw), &device->handle_) != LIBUSB_SUCCESS) {
        device->handle_ = nullptr;
        return {nullptr, OpenFailure::Other};
    }
    if (!device->findEndpoints())
        return {nullptr, OpenFailure::Other};
    // A kernel driver bound on the interface (a serial driver on the bridge products) gives way
    // while we hold it and is bound again when we release it. Only another program's claim is
    // still refused as busy.
    libusb_set_auto_detach_kernel_driver(device->handle_, 1);
    int rc = libusb_claim_interface(device->handle_, 0);
    if (rc == LIBUSB_ERROR_BUSY)
        return {nullptr, OpenFailure::Busy};
    if (rc != LIBUSB_SUCCESS)
        return {nullptr, OpenFailure::Other};
    device->claimed_ = true;
    return {std::move(device), OpenFailure::None};
}

bool ClaimedDevice::isAt(const std::string& node) const
{
    // An equal path proves nothing, as a node made anew keeps its name. The open descriptor keeps
    // the old inode in use, so a new file cannot match both numbers.
    struct stat held {};
    struct stat named {};
    return ::fstat(node_.get(), &held) == 0 && ::stat(node.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

ClaimedDevice::~ClaimedDevice()
{
    // Releasing needs a live handle, so it comes before the close. libusb does not close a wrapped
    // descriptor; node_ does, after this body.
    if (claimed_)
        libusb_release_interface(handle_, 0);
    if (handle_)
        libusb_close(handle_);
}

bool ClaimedDevice::findEndpoints()
{
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(libusb_get_device(handle_), &config) != LIBUSB_SUCCESS)
        return false;
    for (std::uint8_t i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& interface = config->interface[i];
        if (interface.num_altsetting < 1 || interface.altsetting[0].bInterfaceNumber != 0)
            continue;
        const libusb_interface_descriptor& setting = interface.altsetting[0];
        for (std::uint8_t e = 0; e < setting.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& ep = setting.endpoint[e];
            if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK)
                continue;
            Pipe pipe = (ep.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN ? Pipe::In : Pipe::Out;
            // The first match wins: bulk IN endpoints 0x81 and then 0x83 leave 0x81 in the slot.
            if (!endpoints_[index(pipe)])
                endpoints_[index(pipe)] = ep.bEndpointAddress;
        }
    }
    libusb_free_config_descriptor(config);
    // True even when no bulk endpoint was found; endpoint() then gives none for that pipe.
    return true;
}

} // namespace platform::linux_backend
