#pragma once

#include "platform/PipeFiles.h"
#include "platform/linux/ClaimedDevice.h"
#include "platform/linux/UsbContext.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace platform::linux_backend {

// The pipe files of a probe on Linux, served through libusb-1.0 on the probe's usbfs node.
// "<node>\PIPE00" and "<node>\PIPE01" are the two pipes of the device at <node>
// (e.g. /dev/bus/usb/001/005); both share one claimed handle. Links on several threads may open
// pipes at once.
class UsbfsPipeFiles final : public PipeFiles {
public:
    PipeOpenResult open(const std::string& name) override;

    // The time-out of a driver control request sent as a USB control transfer.
    static constexpr unsigned controlTimeoutMs = 1000;

private:
    // The device already opened at `node` by another pipe file, or a newly opened one.
    ClaimedDevice::OpenResult device(const std::string& node);

    std::mutex mutex_; // over the two below
    std::shared_ptr<UsbContext> context_; // made at the first open; kept while devices use it
    std::map<std::string, std::weak_ptr<ClaimedDevice>> devices_;
};

} // namespace platform::linux_backend
