#pragma once

#include "platform/PipeFiles.h"
#include "platform/linux/ClaimedDevice.h"

#include <cstdint>
#include <memory>

struct libusb_transfer;

namespace platform::linux_backend {

// A pipe's request block: one libusb bulk transfer, allocated once and reused for every transfer
// of its direction, with the memory libusb reads or writes. Completion is seen by running
// libusb's event handling while waiting.
class TransferRequest final : public PipeRequest {
public:
    // None when libusb cannot allocate the transfer.
    static std::unique_ptr<TransferRequest> create(std::shared_ptr<ClaimedDevice> device, Pipe pipe);
    ~TransferRequest() override;
    TransferRequest(const TransferRequest&) = delete;
    TransferRequest& operator=(const TransferRequest&) = delete;

    bool submitRead(std::uint8_t* buffer, std::uint32_t length) override;
    bool submitWrite(const std::uint8_t* buffer, std::uint32_t length) override;
    WaitOutcome wait(std::uint32_t timeoutMs) override;
    std::optional<std::uint32_t> result() override;
    void cancel() override;

    // How long cancel() waits for libusb to hand a cancelled transfer back.
    static constexpr std::uint32_t cancelBoundMs = 1000;

private:
    // The transfer, its completion and its memory; outlives the request while libusb holds it.
    struct Block;

    TransferRequest(std::shared_ptr<ClaimedDevice> device, Pipe pipe, std::unique_ptr<Block> block);
    bool submit(Pipe direction, const std::uint8_t* bytes, std::uint32_t length);
    bool inFlight() const;
    static void onCompleted(libusb_transfer* transfer);

    std::shared_ptr<ClaimedDevice> device_;
    Pipe pipe_;
    std::unique_ptr<Block> block_;
    std::uint8_t* readInto_ = nullptr; // the caller's buffer of the read under way, until result()
    std::uint32_t length_ = 0;
    bool submitted_ = false;
    bool reported_ = false; // result() has reported the transfer's count
    bool givenUp_ = false;  // cancelled before it was reported: it reports nothing
};

} // namespace platform::linux_backend
