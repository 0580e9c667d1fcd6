#pragma once

#include "UsbfsEmulator.h"

#include <deque>
#include <mutex>
#include <vector>

namespace usbfs_test {

// A device that keeps what the host sends and answers from a queue the test fills; with `echo`
// set, what comes in goes back out. Nothing queued: IN transfers wait.
class ScriptedFarEnd final : public sim::usbfs::UsbFarEnd {
public:
    struct Out {
        std::uint8_t endpoint;
        std::vector<std::uint8_t> bytes;
    };
    struct Vendor {
        std::uint8_t request;
        std::uint16_t value;
        std::uint16_t index;
        friend bool operator==(const Vendor&, const Vendor&) = default;
    };

    void queue(std::vector<std::uint8_t> reply);
    void setEcho(bool echo);
    void setStallOut(bool stall);
    void setRefuseVendor(bool refuse);

    std::vector<Out> received() const;
    std::vector<std::uint8_t> inEndpointsAsked() const;
    std::vector<Vendor> vendorRequests() const;

    bool bulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> bytes) override;
    std::optional<std::vector<std::uint8_t>> bulkIn(std::uint8_t endpoint, std::size_t capacity,
                                                    std::chrono::steady_clock::duration waited) override;
    bool vendorOut(std::uint8_t request, std::uint16_t value, std::uint16_t index) override;

private:
    mutable std::mutex mutex_;
    std::deque<std::vector<std::uint8_t>> replies_;
    bool echo_ = false;
    bool stallOut_ = false;
    bool refuseVendor_ = false;
    std::vector<Out> received_;
    std::vector<std::uint8_t> inAsked_;
    std::vector<Vendor> vendor_;
};

} // namespace usbfs_test
