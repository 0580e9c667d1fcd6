#include "ReplugBus.h"

namespace sim::usbfs {

ReplugBus::ReplugBus(const sim::ProbeConfig& config)
    : config_(config), farEnd_(config_),
      device_{.sysName = "1-1", .product = idText(config.productId), .serial = config.serial, .address = 7}
{
    plugIn();
}

ReplugBus::~ReplugBus() = default;

void ReplugBus::plugIn()
{
    node_ = testbed_.add(device_);
    usbfs_ = std::make_unique<UsbfsEmulator>(testbed_.get(), node_, UsbTestbed::descriptorsOf(device_), farEnd_);
    ++enumerations_;
}

std::chrono::nanoseconds ReplugBus::now() const { return std::chrono::steady_clock::now() - start_ + slept_; }

void ReplugBus::sleep(std::uint32_t ms)
{
    // Without the first settle, leftAt_ would be stamped after the pause and none of it would
    // count: with a 300 ms delay, sleep(500) brings a returning device back in this call.
    ++sleeps_;
    settle(); // the device left before this pause began
    slept_ += std::chrono::milliseconds(ms);
    settle();
}

std::uint32_t ReplugBus::tickCount()
{
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now()).count());
}

std::optional<std::chrono::nanoseconds> ReplugBus::highResolutionNow() { return now(); }

void ReplugBus::settle()
{
    if (usbfs_ && usbfs_->gone() && testbed_.openDescriptors(node_) == 0) {
        leftAt_ = now();
        shutDownOnLeaving_ += usbfs_->urbsShutDown();
        // The emulator detaches from the node, so it goes before the node does.
        usbfs_.reset();
        testbed_.remove(device_);
    }
    if (!usbfs_ && farEnd_.returning() &&
        now() - leftAt_ >= std::chrono::milliseconds(config_.reenumerationDelayMs)) {
        ++device_.address;
        farEnd_.comeBack();
        plugIn();
    }
}

} // namespace sim::usbfs
