#pragma once

#include "platform/PipeFiles.h"
#include "platform/linux/UniqueFd.h"
#include "platform/linux/UsbContext.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct libusb_device_handle;

namespace platform::linux_backend {

// The two pipes a probe serves: PIPE00 reads from its first bulk IN endpoint of interface 0,
// PIPE01 writes to the first bulk OUT endpoint.
enum class Pipe { In = 0, Out = 1 };

// One probe opened through its usbfs node: the node's descriptor, the libusb handle wrapped
// around it and interface 0 claimed, a kernel driver on it detached. Both pipe files of a probe
// share it; the last one to go releases the interface (the kernel driver binds again) and closes
// the node.
class ClaimedDevice {
public:
    struct OpenResult {
        std::shared_ptr<ClaimedDevice> device; // set exactly when failure is None
        OpenFailure failure = OpenFailure::Other;
    };

    static OpenResult open(std::shared_ptr<UsbContext> context, const std::string& node);

    ~ClaimedDevice();
    ClaimedDevice(const ClaimedDevice&) = delete;
    ClaimedDevice& operator=(const ClaimedDevice&) = delete;

    UsbContext& context() const { return *context_; }
    libusb_device_handle* handle() const { return handle_; }
    // True while `node` is still the file this device was opened through. The kernel gives a
    // device number to another device once the one that had it has left, and the node is made
    // anew for that device, while the one that left may still be held here.
    bool isAt(const std::string& node) const;
    // The endpoint address behind a pipe, or none when interface 0 has no such endpoint.
    std::optional<std::uint8_t> endpoint(Pipe pipe) const { return endpoints_[index(pipe)]; }

    // A pipe file is open at most once at a time, as with the maker's driver: a second open of
    // the same pipe (another link to the same probe) is refused as busy.
    // Links on other threads may share the device, so the pipes are taken atomically.
    bool takePipe(Pipe pipe) { return !pipeTaken_[index(pipe)].exchange(true); }
    void givePipe(Pipe pipe) { pipeTaken_[index(pipe)] = false; }

private:
    ClaimedDevice(std::shared_ptr<UsbContext> context, UniqueFd node)
        : context_(std::move(context)), node_(std::move(node))
    {
    }
    static std::size_t index(Pipe pipe) { return static_cast<std::size_t>(pipe); }
    bool findEndpoints();

    std::shared_ptr<UsbContext> context_;
    UniqueFd node_; // outlives the handle wrapped around it
    libusb_device_handle* handle_ = nullptr;
    bool claimed_ = false;
    std::array<std::optional<std::uint8_t>, 2> endpoints_{};
    std::array<std::atomic<bool>, 2> pipeTaken_{};
};

} // namespace platform::linux_backend
